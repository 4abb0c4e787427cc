// The unit cell and the wavelength: "lattice" sets the cell and builds the
// cartesian-to-fractional matrix (x along a, y in the a-b plane), "lambda" the wavelength.
#pragma once

#include "core/run.hpp"

namespace dez {

// The edge vectors of a cell in the cartesian frame, b = (bx, by, 0) and c = (cx, cy, cz), and
// its volume, each in single precision as "lattice" holds them (edges in Angstrom, angles in
// degrees).
struct cell_frame {
    float bx = 0, by = 0, cx = 0, cy = 0, cz = 0, volume = 0;
};
cell_frame frame_of(double a, double b, double c, double alpha, double beta, double gama);
// Whether the volume is a positive finite number: edges and angles that close a cell.
bool has_volume(const cell_frame& f);

// Refuses a cell without volume (after the lines that show its values).
void cmd_lattice(run& r, const char* line, const char* args);
void cmd_lambda(run& r, const char* line, const char* args);
// Builds cellconv and volume from the six cell values and prints the volume line.
void lattconv(run& r);

}  // namespace dez
