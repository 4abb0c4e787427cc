// Atom lists to paste into the refinement programs: FULLPROF atom lines and a GSAS list.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_fullprofcoords(run& r, const char* line, const char* args);
void cmd_gsas(run& r, const char* line, const char* args);
void fullprof_file(run& r, const char* name);
void gsas_file(run& r, const char* name);

}  // namespace dez
