// The agreement factor evaluated across reflections at once: each vector lane is one
// reflection, which keeps its own order of sums over atoms and operators, so every icalc and S
// are the very floats of the step-by-step evaluation. Phases are looked up in a cosine table
// extended over negative indices; no trigonometric call, nothing allocated.
#pragma once

#include <cstdint>

#include "core/run.hpp"

namespace dez {

enum class rf_kernel {
    generic,  // any x86-64 processor: one reflection at a time through the laid-out tables
    avx2,     // eight reflections per vector (AVX2 and BMI1), the tables read lane by lane
};

// Whether this processor can run kernel k.
bool kernel_available(rf_kernel k);
// The fastest kernel this processor runs, checked at run time.
rf_kernel best_kernel();

// S of the atoms that putatoms() left, with the scaled intensities left in icalc.
float rfactor_fast(run& r);
// The same with a chosen kernel (which must be available).
float rfactor_fast_with(run& r, rf_kernel k);

// The phase index of each of n phases (cycles) as kernel k's lanes form it: the thousandths
// of the phase truncated toward zero, reduced with the sign of the phase to -999..999.
void phase_index_lanes(rf_kernel k, const float* phi, int32_t* out, int n);

}  // namespace dez
