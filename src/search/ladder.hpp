// The replicas of the search and their ladder of temperatures: the state of one search, a
// Metropolis trial of a replica with the adaptation of its step widths, and the exchanges of
// vectors between neighbouring temperatures.
#pragma once

#include "calc/contacts_fast.hpp"
#include "calc/sites.hpp"
#include "core/run.hpp"
#include "search/groups.hpp"
#include "search/moves.hpp"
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
    // The atoms of x when they were kept from its build (may be stale: they say which vector
    // they are of); null: none are kept.
    built_atoms* atoms = nullptr;
};

// The state of one search, made once by the command: nothing is allocated while it runs.
struct search_state {
    run& r;
    const search_settings& s;
    search_groups g;
    replica rep[NREPLICA];
    parvec trial{}, best{};
    // The trials of a round, one per replica, drawn before they are evaluated together: the
    // vector, whether it redrew its group, and the group it moved.
    parvec trials[NREPLICA]{};
    bool redrawn[NREPLICA] = {};
    int moved[NREPLICA] = {};
    parvec* batch[NREPLICA];
    // With root-side turns, the atoms of each trial are kept from its build, and a replica
    // that takes its trial takes them too: its next root-side turn reads them.
    bool keep_built = false;
    built_atoms* trial_atoms[NREPLICA];
    built_atoms atoms_pool[2 * NREPLICA];
    // The most trials of a round evaluated in one call. The run is the same for every value.
    int chunk;
    // With a packing term, S in the S slot of a vector is S plus bump times the penalty; the
    // pure S of the best vector is kept beside it.
    float best_pure = 0;
    group_info cell_group;
    solution sites;
    packing_work packing;
    long used = 0;
    long exchanges = 0, swapped = 0;

    // The settings of the trials: those of the command, and for the polish and the hops the
    // same without redraws.
    const search_settings* moves;
    search_settings quiet;
    replica hopper;
    parvec hopbest{};
    parvec probe{}, settled{};  // scratch of the settling, and the vector it settles
    long hops = 0, hops_taken = 0;

    // The adaptation of the ladder: whether it adapts, and per pair of neighbours (pair j is
    // replicas j and j + 1) the exchanges tried and taken since its last change and in all;
    // the redraws that the hottest replica tried and took since then.
    bool adapt = false;
    long pair_tried[NREPLICA] = {}, pair_swapped[NREPLICA] = {};
    long pair_tried_all[NREPLICA] = {}, pair_swapped_all[NREPLICA] = {};
    long hot_redraws = 0, hot_taken = 0;
    long ladder_changes = 0;
    long settles = 0;
    float t_start[NREPLICA] = {};  // the ladder as it began

    search_state(run& run_, const search_settings& set);

    // Evaluates v, counts it, adds the packing term, and keeps it when it is the best so far.
    void eval(parvec& v);
    // What eval does after the evaluation of v, which must be the latest structure built when
    // the packing term is on.
    void tally(parvec& v);
    // One Metropolis trial of replica k at temperature t: draw, eval, judge.
    void step(replica& k, float t);
    // The halves of a trial around its evaluation: replica k draws its trial into slot j of
    // trials; once it has its S, k takes it or not at temperature t (the acceptance draw only
    // when S got worse) and its widths adapt.
    void draw(replica& k, int j);
    void judge(replica& k, float t, int j);
    // One round of the first n replicas: each draws its trial in replica order, the trials are
    // evaluated together (at most `chunk` at once; one by one with the packing term, which
    // needs each trial's atoms), counted in order, then judged in replica order.
    void round(int n);
    // Neighbours trade vectors by the replica-exchange rule; `odd` picks the pairs.
    void exchange(bool odd);
};

// The temperatures of the ladder, spaced geometrically from tmin to tmax, with every replica's
// widths at their start.
void set_ladder(search_state& pt, float tmin, float tmax);

// Exchanges each pair tries before the ladder may change; the share of exchanges aimed at, the
// least share of its redraws the hottest replica should take, and the most the whole ladder may
// warm from where it began.
constexpr int ladder_window = 16;
constexpr float hot_low = 0.05f, ladder_reach = 30;

// After an exchange round of an adapting ladder with every pair's window full: the gaps (in
// the logarithm of T) of pairs that exchange more often than the mean widen and the others
// narrow, at the same span; then the whole ladder is warmed by a tenth when the hottest replica
// took fewer than hot_low of its redraws. It never cools: a ladder that cooled whenever the
// hottest replica took more than a quarter of its redraws solved fewer runs. Uses no draws.
// True when it changed.
bool adapt_ladder(search_state& pt);

}  // namespace dez
