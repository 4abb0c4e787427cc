// The hops of the search: the best vector flipped by 180 degrees about a principal axis of a
// molecule and relaxed alone at the cold temperature; and the principal axes themselves.
#pragma once

#include "core/run.hpp"
#include "search/groups.hpp"
#include "search/ladder.hpp"

namespace dez {

// The centre and principal axes of a stored molecule's atoms other than hydrogen (all of
// them when it has only hydrogen), the axes as rows in order of the spread along them, least
// first.
void principal_axes(const moldef& mol, double centre[3], double axes[3][3]);

// Turns the molecule of b in x by 180 degrees about its principal axis k (0 for the axis of
// least spread) through the centre of its atoms, into trial. Uses no draws. False when the
// angles of the new orientation cannot be found.
bool body_flip(run& r, const body_move& b, const parvec& x, int k, parvec& trial);

// A hop: the best vector turned by 180 degrees about a principal axis of one molecule (the
// n-th hop takes axis n mod 3, and the molecules in turn), relaxed alone at the cold
// temperature without redraws, from the widths of the coldest replica, until at most `end`
// evaluations are used. When the relaxed vector is below the coldest replica, it takes its
// place. A flip lands far up in S even when it leads to a better basin, so no single trial
// could take it.
void hop(search_state& pt, long n, long end);

}  // namespace dez
