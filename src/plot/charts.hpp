// The pictures of a run and of a batch, each an SVG document with axes, tick labels, units, a
// title and a legend where there is more than one series:
//   pattern   observed intensities up and calculated ones down against 2theta, the
//             difference below, groups of overlapping reflections shaded;
//   anneal    best and average S of every temperature (log axis) against the temperature
//             count of the run, one colour per search, the temperature on the right axis;
//   search    best S and the mean S of the replicas at every progress line of a "search",
//             with the spread of the replicas' S, against the evaluations made, one colour per
//             search, the end of each at its best S after the polish;
//   grid      S over the two scanned parameters as a heat map with a colour bar and the
//             lowest point marked, or a curve when one parameter has one value;
//   batch     the final S of every run sorted, coloured by structure group, the best marked;
//             and the best-S traces of all runs overlaid, against the evaluations when the
//             runs only searched, else against the count of temperatures and progress lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"

namespace dez {

std::string pattern_svg(const pattern_table& p, std::string_view title);
// The pattern as profiles: each reflection a Gaussian peak of its width at its 2theta whose
// area is its observed (or calculated) intensity, summed; the difference below, a tick mark at
// each reflection, and the upper half of the 2theta range again, magnified.
std::string pattern_profile_svg(const pattern_table& p, std::string_view title);
std::string anneal_svg(const std::vector<anneal_trace>& searches, std::string_view title);
std::string search_svg(const std::vector<tempering_trace>& searches, std::string_view title);
std::string grid_svg(const grid_scan& g, std::string_view title);

// Two neighbouring reflections are drawn as one group when their peaks overlap by at least
// half of a peak's overlap with itself.
bool overlaps_next(const pattern_row& r);

// A point of a run's trace: the best S after a temperature of an annealing, or at a progress
// line or the end of a "search".
struct trace_point {
    float best = 0;
    // For a search, the evaluations of the run's searches so far, one after another; 0 after a
    // temperature.
    int64_t evaluations = 0;
};

// One run of a batch as the batch pictures and page show it.
struct batch_run {
    std::string name;  // its folder in the batch folder, such as "run-0001"
    unsigned long long seed = 0;
    double final_s = 0;              // the S it ended with; not finite when it has none
    int group = -1;                  // its structure group, 0 the group of the best run; -1 none
    double contact = -1;             // its shortest contact between molecules, Angstrom; < 0 none
    bool impossible = false;         // a contact far shorter than its atoms' radii allow
    std::string status;              // "" when it ended normally, else what stopped it
    std::vector<trace_point> trace;  // best S after each temperature and progress line
    std::vector<std::string> files;  // report and result files, in its folder
    std::vector<std::string> pictures;  // its pictures, in its folder
    std::vector<float> params;          // its final parameter vector; empty when it has none
};

// The best S after each temperature of every annealing and at each progress line and the end
// of every "search" of a run, in the order the run made them.
std::vector<trace_point> best_trace(const picture_data& d);

std::string batch_s_svg(const std::vector<batch_run>& runs, std::string_view title);
std::string batch_traces_svg(const std::vector<batch_run>& runs, std::string_view title);
// One strip a parameter that differs between the runs: its value in every run, coloured by
// structure group, on a scale from the lowest to the highest value.
std::string batch_params_svg(const std::vector<batch_run>& runs, std::string_view title);

}  // namespace dez
