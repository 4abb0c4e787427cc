// The agreement factor S: the atoms expanded by the operators, the intensity of every
// reflection from a 1000-entry cosine table, scaled to the observed total, and the squared
// differences weighted by the overlaps of each reflection with itself and its four successors.
// Phases are resolved to thousandths of a cycle (truncated); all arithmetic is single precision.
#pragma once

#include <climits>
#include <cmath>

#include "core/run.hpp"

namespace dez {

// Fills the cosine table: entry i = cos(2 pi i / 1000).
void costabstuff(run& r);
// Start values of the agreement factor: the cosine table and the fast kernel's lane tables.
void init_calc(run& r);
// S of the atoms that putatoms() left; leaves the scaled intensities in icalc.
float rfactor(run& r);
// The plain reference implementation, step by step as the method is written; every faster
// evaluation must return the same bits and leave the same icalc.
float rfactor_plain(run& r);

// Cosine table index of a phase phi (cycles): thousandths truncated toward zero, reduced
// with the sign of phi, so -999..999; the cosine is costab[|i|].
inline int phase_index(float phi) {
    // % keeps the sign of the dividend, so the index lies in -999..999. The product with
    // 1000.0 is exact in double. A phase too large for an int (or not a number, from
    // coordinates of that kind) takes the value the processor's truncating conversion gives
    // it, INT_MIN, rather than undefined behaviour; its index is then -648, inside the table
    // like every other.
    const double t = static_cast<double>(phi) * 1000.0;
    const int n = std::fabs(t) < two_31 ? static_cast<int>(t) : INT_MIN;
    return n % 1000;
}
// Table index of -sin 2pi phi for the phase index i: i + 250 wrapped into 0..999, since
// cos 2pi(phi + 1/4) = -sin 2pi(phi): a quarter cycle further on in the table.
inline int sine_index(int i) {
    int j = i + 250;
    if (j < 0) j += 1000;
    if (j > 999) j -= 1000;
    return j;
}

}  // namespace dez
