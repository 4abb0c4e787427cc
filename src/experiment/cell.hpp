// The unit cell and the wavelength: "lattice" sets the cell and builds the
// cartesian-to-fractional matrix (x along a, y in the a-b plane), "lambda" the wavelength.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_lattice(run& r, const char* line, const char* args);
void cmd_lambda(run& r, const char* line, const char* args);
// Builds cellconv and volume from the six cell values and prints the volume line.
void lattconv(run& r);

}  // namespace dez
