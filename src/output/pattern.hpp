// "pattern": observed against calculated intensities of the last evaluation, with the overlaps.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_pattern(run& r, const char* line, const char* args);

}  // namespace dez
