// The trials of the search: a step of one group, a redraw over its range, a turn of a
// torsion's root side, a turn of a whole molecule about any axis; and bringing a value back
// into its parameter's range.
#pragma once

#include "core/run.hpp"
#include "search/groups.hpp"
#include "search/search_settings.hpp"

namespace dez {

// A draw of the run's generator, uniform in [0, 1).
double uniform(run& r);

// The width of parameter i's range and the value v brought back into it: angles and fractions
// wrap into [min, min + period), other parameters reflect off their bounds.
float range_width(const run& r, int i);
float into_range(const run& r, int i, double v);

// What a trial did, for the width adaptation and the tests.
enum class trial_kind { step, redraw, root, turn, crank };

// The atoms of a vector as a build left them (their positions in the atom table), kept so that
// a trial drawn from that vector need not build it again. They stand for v alone: a vector whose
// positions differ from v's in any bit builds anew.
struct built_atoms {
    parvec v{};
    int n = -1;  // atoms held; -1: none
    float xyz[NATS][3];
};
// Keeps the atoms of the structure just built from v.
void keep_atoms(const run& r, const parvec& v, built_atoms& into);

// A crankshaft: torsion `first` of g turned by delta degrees, and the torsions partner[0] to
// partner[n - 1] of the same molecule turned by the amounts that keep the atoms that every one
// of them moves (the far end of the chain) where they were, to first order (least squares over
// the displacements of those atoms, measured by builds with each torsion a degree on). False
// with trial left as x when no atom moves with all of them.
bool crankshaft(run& r, const search_groups& g, int first, const int* partner, int n,
                const parvec& x, double delta, parvec& trial);

// Proposes a trial from x into `trial`, drawing from the run's generator: one draw picks the
// group, one decides on a redraw; a torsion draws once more for the root side; then one draw
// per parameter moved (a redraw or a step of width[i] times the range width, uniform in
// [-w, w)). An orientation draws once more for a turn about an axis, then three times for the
// axis and the angle. Angles and fractions wrap into their range, bounded parameters reflect into
// it. A root-side turn builds the structure of x (putatoms) to find the bond, unless of_x
// holds it. With a share of
// crankshafts, a torsion draws once for one, then once for one or two partners and once for
// each partner, then for the step.
// `of_x`, when given, may hold the atoms of x; a root-side turn then reads its bond from them
// instead of building x, with the same result.
trial_kind propose(run& r, const search_groups& g, const search_settings& s, const float* width,
                   const parvec& x, parvec& trial, int& group, const built_atoms* of_x = nullptr);

}  // namespace dez
