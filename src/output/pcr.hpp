// A complete one-phase FULLPROF control file for the current structure: a fixed template of
// instrument, profile and refinement settings, filled with the title, the wavelength, the
// space-group symbol, the atoms (labels counted from 1) and the cell.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_fullprofpcr(run& r, const char* line, const char* args);
void ortep3_file(run& r, const char* name);

}  // namespace dez
