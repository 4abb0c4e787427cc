// "molecule": one rigid molecule in cartesian coordinates, its atoms typed by element across
// the run, and each new type's scattering factor filled in for every reflection loaded.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_molecule(run& r, const char* line, const char* args);
// Start values: no atomic number has a scattering-factor column yet.
void init_molecules(run& r);

}  // namespace dez
