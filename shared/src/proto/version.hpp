// Version texts both ends compare or print.
#pragma once

#include <string_view>

namespace velkrin {

inline constexpr std::string_view kClientVersion = "0.0.155";
inline constexpr std::string_view kSharedVersion = "0.0.62";
inline constexpr std::string_view kProtocolVersion = "0.19.0";
inline constexpr unsigned short kDefaultPort = 25000;

} // namespace velkrin
