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
enum class trial_kind { step, redraw, root, turn };

// Proposes a trial from x into `trial`, drawing from the run's generator: one draw picks the
// group, one decides on a redraw; a torsion draws once more for the root side; then one draw
// per parameter moved (a redraw or a step of width[i] times the range width, uniform in
// [-w, w)). An orientation draws once more for a turn about an axis, then three times for the
// axis and the angle. Angles and fractions wrap into their range, bounded parameters reflect into
// it. A root-side turn builds the structure of x (putatoms) to find the bond.
trial_kind propose(run& r, const search_groups& g, const search_settings& s, const float* width,
                   const parvec& x, parvec& trial, int& group);

}  // namespace dez
