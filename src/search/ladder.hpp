// The replicas of the search and their ladder of temperatures: the state of one search, a
// Metropolis trial of a replica with the adaptation of its step widths, and the exchanges of
// vectors between neighbouring temperatures.
#pragma once

#include "core/run.hpp"
#include "search/groups.hpp"
#include "search/search_settings.hpp"

namespace dez {

// Widths are fractions of a parameter's range width, kept between these.
constexpr float width_start = 0.1f, width_least = 1e-5f, width_most = 0.5f;
// Trials of a parameter between two looks at its acceptance, and the band aimed at.
constexpr int adapt_every = 20;
constexpr float accept_low = 0.2f, accept_high = 0.4f;

// One replica: its vector, its temperature and the step widths of its parameters.
struct replica {
    parvec x;
    float t = 0;
    float width[NPAR];
    int tried[NPAR], accepted[NPAR];
};

// The state of one search, made once by the command: nothing is allocated while it runs.
struct search_state {
    run& r;
    const search_settings& s;
    search_groups g;
    replica rep[NREPLICA];
    parvec trial{}, best{};
    long used = 0;
    long exchanges = 0, swapped = 0;

    // The settings of the trials: those of the command, and for the polish and the hops the
    // same without redraws.
    const search_settings* moves;
    search_settings quiet;
    replica hopper;
    parvec hopbest{};
    long hops = 0, hops_taken = 0;

    search_state(run& run_, const search_settings& set);

    // Evaluates v, counts it, and keeps it when it is the best so far.
    void eval(parvec& v);
    // One Metropolis trial of replica k at temperature t.
    void step(replica& k, float t);
    // Neighbours trade vectors by the replica-exchange rule; `odd` picks the pairs.
    void exchange(bool odd);
};

// The temperatures of the ladder, spaced geometrically from tmin to tmax, with every replica's
// widths at their start.
void set_ladder(search_state& pt);

}  // namespace dez
