// "grid": S over a two-dimensional grid of two parameters, one line per point.
#pragma once

#include "driver/run.hpp"

namespace dez {

void cmd_grid(run& r, const char* line, const char* args);

}  // namespace dez
