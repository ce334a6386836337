// The build number printed in the version tag: a version string without its leading "0.0.".
#pragma once

#include <string>
#include <string_view>

namespace velkrin {

std::string build_num(std::string_view version);

} // namespace velkrin
