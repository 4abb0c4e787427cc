// Molecule placement: "putmol" converts the work copy to fractional coordinates and appends it
// to the asymmetric unit at a fixed point shifted by up to three signed parameters.
#pragma once

#include "core/run.hpp"

namespace dez {

// The statement as written, reading its argument text.
void putmol(run& r, const char* args, int n, const parvec& v);
// The statement read once (structure.cpp): the shift from op and v, then the atoms placed as
// place() places them, from the coordinates of the build's current entry.
// `records` says whether the table holds the records already, as this operation placed them.
void run_putmol(run& r, const putop& op, const parvec& v, bool records);
// Appends work-copy atoms 1 to n at `shift`; too many atoms for the table stop the run.
void place(run& r, const float shift[3], int n);
// Copies one atom record whole.
void atcopy(const atom& from, atom& to);

}  // namespace dez
