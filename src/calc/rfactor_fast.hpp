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
// changes after start-up). The reflection lanes, every atom type's column included, are filled
// at the first evaluation after the reflections changed (run::reflection_edits moved): a search
// changes neither the reflections nor the scattering factors, so it fills them once.
constexpr int NLANES = 304;  // NINTENS rounded up to whole blocks of 16 lanes
// Trial structures that one call evaluates together, at most.
constexpr int NTRIALS = 16;
// What the kernel reads of one structure's atoms: every atom under every operator, and per term
// (atom a under operator s, at a * nsym + s) the offset of its atom type's column in f and its
// occupancy; and what it leaves, the unscaled intensity of each reflection.
struct trial_atoms {
    // One entry more than the largest structure: the kernel reads the phase of the term after
    // the last one ahead of time, and finds zeros there.
    alignas(32) float each[(NATS * NSYM + 1) * 3] = {};
    alignas(32) float sums[NLANES] = {};
    int32_t termf[NATS * NSYM] = {};
    float termfrac[NATS * NSYM] = {};
    double coord = 0;  // bound on |coordinate| of a position, infinity if one is not finite
    bool unit = true;  // every occupancy 1
};
struct rftables {
    bool ready = false;  // cossin holds costab's values
    // cossin[p + 1000], p = i for i >= 0 and i - 1 for i < 0: costab[|i|], costab[i + 250 wrapped]
    alignas(32) float cossin[2 * NCOSTAB][2] = {};
    bool lanes_ready = false;  // the lanes below hold the reflections as of lanes_edits
    uint64_t lanes_edits = 0;  // run::reflection_edits when the lanes were filled
    double hkl_largest = 0;    // the largest |h| + |k| + |l| of the lanes
    alignas(32) float hf[NLANES] = {}, kf[NLANES] = {}, lf[NLANES] = {};
    alignas(32) float multf[NLANES] = {};
    alignas(32) float f[NATOMTYPE][NLANES] = {};  // f[t][n]: scattering factor of type t
    // The terms of the latest single evaluation (its positions in run::eachatom) ...
    alignas(32) float sums[NLANES] = {};  // unscaled intensity of each reflection
    int32_t termf[NATS * NSYM] = {};
    float termfrac[NATS * NSYM] = {};
    // ... and those of the trials evaluated together.
    trial_atoms trials[NTRIALS];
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

// Trial structures evaluated together. stage_trial() takes the atoms that putatoms() left as
// trial t (0 to NTRIALS - 1); rfactor_trials() then gives, for trials 0 to n - 1, the S that
// rfactor() gives for each trial's atoms, to the bit: every trial keeps its own order of every
// sum, and only the trials run side by side. The scaled intensities of the last trial are left
// in icalc, as after evaluating the trials one by one.
void stage_trial(run& r, int t);
void rfactor_trials(run& r, int n, float* S);
void rfactor_trials_with(run& r, int n, float* S, rf_kernel k);

// The phase index of each of n phases (cycles) as kernel k's lanes form it: the thousandths
// of the phase truncated toward zero, reduced with the sign of the phase to -999..999.
void phase_index_lanes(rf_kernel k, const float* phi, int32_t* out, int n);

}  // namespace dez
