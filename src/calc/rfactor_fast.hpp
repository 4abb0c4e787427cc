// The agreement factor evaluated across reflections at once: each vector lane is one
// reflection, which keeps its own order of sums over atoms and operators, so every icalc and S
// are the very floats of the step-by-step evaluation. Phases are looked up in a cosine table
// extended over negative indices; no trigonometric call, nothing allocated.
#pragma once

#include <cstdint>

#include "core/run.hpp"

namespace dez {

// Tables that the fast agreement factor lays out for its loop across reflections: the (cos, -sin)
// pairs of the phase indices -999..999, placed so that neither |i| nor the quarter-cycle shift
// needs a branch, and the reflections' indices, multiplicities and scattering factors as
// contiguous lanes. The pairs are built from costab at the first evaluation (costab never
// changes after start-up); the reflection lanes are refilled at every evaluation.
constexpr int NLANES = 304;  // NINTENS rounded up to whole blocks of 16 lanes
struct rftables {
    bool ready = false;  // cossin holds costab's values
    // cossin[p + 1000], p = i for i >= 0 and i - 1 for i < 0: costab[|i|], costab[i + 250 wrapped]
    alignas(32) float cossin[2 * NCOSTAB][2] = {};
    alignas(32) float hf[NLANES] = {}, kf[NLANES] = {}, lf[NLANES] = {};
    alignas(32) float multf[NLANES] = {};
    alignas(32) float f[NATOMTYPE][NLANES] = {};  // f[t][n]: scattering factor of type t
    alignas(32) float sums[NLANES] = {};          // unscaled intensity of each reflection
    // Per term (atom a under operator s, at a * nsym + s): the offset of its atom type's column
    // in f and its occupancy.
    int32_t termf[NATS * NSYM] = {};
    float termfrac[NATS * NSYM] = {};
};

// Allocates the lane tables of a run once, at start-up.
void init_lanes(run& r);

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
