// Settling a vector: a deterministic local minimisation of S over every parameter, so that
// the search compares basins at their minima rather than wherever a chain stood in them.
#pragma once

#include "search/ladder.hpp"

namespace dez {

// Steps of the settling, as fractions of each parameter's range width: where they start, the
// most they grow to, and the least, below which a parameter counts as settled.
constexpr float settle_start = 0.02f, settle_most = 0.1f, settle_least = 2e-4f;

// Evaluations one settling may spend by default, per parameter.
constexpr long settle_per_parameter = 60;

// A pattern search from x: each parameter in turn is stepped up, then down; a step that lowers
// S is kept and grows by half, one that does not shrinks by half. It stops when every step is
// below settle_least or `limit` evaluations are spent, and returns the evaluations it spent.
// x only ever moves to a vector of lower S, so its S never rises. Uses no draws: the same x
// settles the same way.
long settle(search_state& pt, parvec& x, long limit);

}  // namespace dez
