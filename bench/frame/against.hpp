// The frame bench's --against mode: this build's bench and another build's, run in turns, with their figures'
// ratios and the pixels their renderers' pictures of one frame differ in.
#pragma once

#include <string>
#include <vector>

namespace velkrin::bench {

// Runs both benches in turns (ABBA order) with `child_args` and prints the ratio of this build's figures to the
// other's; then draws one frame of each game scale with both builds' renderers and counts the pixels that differ.
// Returns the process's exit code.
int against(const std::string& other, int rounds, const std::string& child_args,
            const std::vector<std::string>& scales);

} // namespace velkrin::bench
