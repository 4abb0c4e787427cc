// "grid": S over a two-dimensional grid of two parameters, one line per point. The running
// values advance by repeated single-precision addition of the step, so rounding decides
// whether an end value is reached. The current vector is left at the last point.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_grid(run& r, const char* line, const char* args);

}  // namespace dez
