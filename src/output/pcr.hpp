// A complete one-phase FULLPROF control file for the current structure.
#pragma once

#include "driver/run.hpp"

namespace dez {

void cmd_fullprofpcr(run& r, const char* line, const char* args);
void ortep3_file(run& r, const char* name);

}  // namespace dez
