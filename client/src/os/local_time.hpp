// Calendar time from the operating system, for the log file's name. Local time needs the system's offset for
// the moment, which may be unavailable.
#pragma once

#include <ctime>
#include <optional>

namespace velkrin::client::os {

// The local calendar time of `t`, or nothing when the local offset cannot be determined.
std::optional<std::tm> local_time(std::time_t t);

// The UTC calendar time of `t`, or nothing when `t` is out of the system's range.
std::optional<std::tm> utc_time(std::time_t t);

} // namespace velkrin::client::os
