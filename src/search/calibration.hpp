// The calibration of the search: a few random vectors and a trial move from each measure the
// scale of S and of its changes for this problem, and set the temperatures of the ladder from
// them.
#pragma once

#include "search/ladder.hpp"

namespace dez {

// Most evaluations of a calibration: its values are kept in fixed arrays.
constexpr int NCALIBRATE = 2048;

// What the calibration saw and the ends of the ladder it set.
struct calibration {
    int nrandom = 0, ntrials = 0;  // random vectors and trial moves evaluated
    float s_start = 0;             // S of the start vector
    float s_median = 0;            // median S of the random vectors
    float s_least = 0;             // their lowest S
    float change = 0;              // median |change of S| of a trial move of a random vector
    float tmin = 0, tmax = 0;      // the ends of the ladder set from them
};

// The hot end as a multiple of the typical change of S, and the span of the ladder.
constexpr float hot_per_change = 0.5f, ladder_span = 20;

// Evaluations a calibration spends for a budget: 1 % of it, 64 to NCALIBRATE, unless the
// setting names a number (then at most NCALIBRATE); never more than a tenth of the budget.
long calibration_length(const search_settings& s);

// The ends of the ladder from what the calibration saw: hot_per_change times the median change
// of S for the hot end (a tenth of the median S of random vectors when no change was seen) and
// that over ladder_span for the cold end; a temperature the settings give is kept, and a cold
// end given alone lifts the hot end to it at least.
void ladder_from(const search_settings& s, calibration& c);

// Spends `n` evaluations: n - n / 2 random vectors (x0 gives what is not searched), each but
// the last of an odd count followed by a trial move of it at the start widths. Draws from the
// run's generator; the start vector's own S plays no part, so the same seed sets the same
// ladder from any start. Sets c, the ends by ladder_from.
void calibrate(search_state& pt, const parvec& x0, long n, calibration& c);

}  // namespace dez
