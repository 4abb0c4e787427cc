// X-ray scattering factors from the four-Gaussian approximation, divided by the square root
// of sin(theta) sin(2 theta), so that squared structure factors carry the powder Lorentz factor.
#pragma once

#include "core/run.hpp"

namespace dez {

// Coefficients a1 b1 a2 b2 a3 b3 a4 b4 c by atomic number; a row with a1 == 0 is absent.
extern const float ac[NATNUMBER][9];

// Scattering factor of atomic number z at 2theta (degrees), at the run's wavelength.
float fflp(const run& r, int z, float twotheta);

}  // namespace dez
