// The agreement factor S: the atoms expanded by the operators, the intensity of every
// reflection from a 1000-entry cosine table, scaled to the observed total, and the squared
// differences weighted by the overlaps of each reflection with itself and its four successors.
#pragma once

#include "driver/run.hpp"

namespace dez {

// Fills the cosine table: entry i = cos(2 pi i / 1000).
void costabstuff(run& r);
// S of the atoms that putatoms() left; leaves the scaled intensities in icalc.
float rfactor(run& r);
// The plain reference implementation, line by line as the method is written.
float rfactor_plain(run& r);

}  // namespace dez
