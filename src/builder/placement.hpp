// Molecule placement: "putmol" converts the work copy to fractional coordinates and appends it
// to the asymmetric unit at a fixed point shifted by up to three signed parameters.
#pragma once

#include "core/run.hpp"

namespace dez {

void putmol(run& r, const char* args, int n, const parvec& v);
// Copies one atom record whole.
void atcopy(const atom& from, atom& to);

}  // namespace dez
