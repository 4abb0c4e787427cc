// The CIF file of the current structure for MERCURY and other CIF readers.
#pragma once

#include "driver/run.hpp"

namespace dez {

void cmd_cif(run& r, const char* line, const char* args);
void cif_file(run& r, const char* name);

}  // namespace dez
