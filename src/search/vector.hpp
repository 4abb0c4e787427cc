// Parameter vectors: copying, printing and evaluating them, the steps every search command
// shares. An evaluation is always putatoms, then rfactor, with S stored in the vector.
#pragma once

#include "core/run.hpp"

namespace dez {

// Copies positions 0 to npar-1 and the S slot.
void dcopy(const run& r, const parvec& from, parvec& to);
void printpars(run& r, const parvec& v);
// Builds the structure of v and stores its S in v's S slot. A run that has been asked to stop
// throws run_stopped here instead, before the evaluation.
void evaluate(run& r, parvec& v);
// The same without the stop check and the test hooks: for what a stopped search reports.
void score(run& r, parvec& v);
// Several vectors evaluated together, in order: each S is the very float that evaluate() gives
// it one after the other, the structures are built in that order (the atom table and icalc are
// left as the last one's), and the stop check and the test hooks come before each build as
// they come before each evaluation. When one of them, or a build, ends the run, the vectors
// before it have their S, and `done` (when given) counts them.
void evaluate_trials(run& r, parvec* const* v, int n, int* done = nullptr);
// The same in two halves, for a caller that builds each trial as soon as it has it (the build
// of one vector can then start from the state of a build just before it): stage_trial_of()
// makes the stop check and the test hooks, builds v and keeps it as trial `slot` (0 to
// NTRIALS - 1); staged_results() then gives trials 0 to n - 1 their S, in the vectors given.
void stage_trial_of(run& r, const parvec& v, int slot);
void staged_results(run& r, parvec* const* v, int n);

}  // namespace dez
