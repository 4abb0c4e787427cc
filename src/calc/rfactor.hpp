// The agreement factor S: the atoms expanded by the operators, the intensity of every
// reflection from a 1000-entry cosine table, scaled to the observed total, and the squared
// differences weighted by the overlaps of each reflection with itself and its four successors.
// Phases are resolved to thousandths of a cycle (truncated); all arithmetic is single precision.
#pragma once

#include "driver/run.hpp"

namespace dez {

// Fills the cosine table: entry i = cos(2 pi i / 1000).
void costabstuff(run& r);
// S of the atoms that putatoms() left; leaves the scaled intensities in icalc.
float rfactor(run& r);
// The plain reference implementation, step by step as the method is written; every faster
// evaluation must return the same bits and leave the same icalc.
float rfactor_plain(run& r);

// Cosine table index of a phase phi (cycles): thousandths truncated toward zero, reduced
// with the sign of phi, so -999..999; the cosine is costab[|i|].
int phase_index(float phi);
// Table index of -sin 2pi phi for the phase index i: i + 250 wrapped into 0..999.
int sine_index(int i);

}  // namespace dez
