// Writing the pictures: those of one run into a folder, and the page of a batch, DIR/index.html,
// which shows the batch pictures, the summary table with links to each run's report, result
// files and pictures, and the pictures of the 20 best runs. The page is one file with its style
// inline and no script; it refers only to files of the batch folder by relative names, so it opens
// from the file system with no network.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calc/sites.hpp"
#include "core/record.hpp"
#include "plot/charts.hpp"

namespace dez {

struct written {
    std::vector<std::string> files;  // names in the folder, in the order written
    std::string error;               // why writing stopped; empty when all was written
    bool ok() const { return error.empty(); }
};

// Writes into `dir` (created when missing): pattern.svg and pattern-profile.svg for the last
// "pattern" report, anneal.svg when the run annealed, search.svg when it ran a "search", grid.svg
// for each "grid" scan (grid-2.svg and on for the second and later ones), and structure.svg for
// the structure the run ended with when `structure` (with its operators and cell in `group`) is
// given and holds atoms. `title` names the run and its script in every picture.
written write_run_plots(const picture_data& rec, const std::string& dir, std::string_view title,
                        const solution* structure = nullptr, const group_info* group = nullptr);

// A picture of the batch made elsewhere (an overlay of a structure group on the best run):
// written beside the page and shown with the group's best run.
struct group_picture {
    int group = 0;     // 0 the best run's group
    std::string run;   // the group's best run
    std::string file;  // its name in the batch folder, such as "group-2.svg"
    std::string svg;   // the document
    double rms = 0;    // the distance of that run to the best run
};

// Writes into `dir`: batch-s.svg, batch-traces.svg, batch-params.svg (when the runs have
// parameters), the pictures of `groups` and index.html for `runs`, whose folders
// (batch_run::name) lie in `dir`. `summary` is the batch's summary text, shown as it is above
// the table of runs, or, beyond 250 lines, linked as `summary_file` (a file in `dir`) when
// that is given; `title` names the batch. Each picture on the page is a link to its file.
written write_batch_page(const std::vector<batch_run>& runs, const std::string& dir,
                         std::string_view title, std::string_view summary = "",
                         std::string_view summary_file = "",
                         const std::vector<group_picture>& groups = {});

// Writes `text` to `path` whole, through a temporary file renamed over it (core/whole_file.hpp);
// false with a message in `error` when it could not.
bool write_text_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace dez
