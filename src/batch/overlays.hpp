// The overlays of a batch's structure groups: the best run of each group moved onto the best
// run of the batch by the mapping of the comparison.
#pragma once

#include <string_view>
#include <vector>

#include "batch/batch.hpp"
#include "plot/page.hpp"

namespace dez {

// Groups drawn at most: a batch of many different ends writes no thousand overlays.
constexpr int max_overlays = 20;

// One picture a structure group that has a best run with a structure, group-N.svg for group N
// (the first max_overlays groups); the best run's own group is the best run laid over itself.
std::vector<group_picture> group_overlays(const run_results& recs, const grouping& g,
                                          std::string_view title);

}  // namespace dez
