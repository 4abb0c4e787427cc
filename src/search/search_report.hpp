// The report of a search: its settings, groups and ladder before the run, the progress lines,
// and the counts of exchanges, flips and the polish after it.
#pragma once

#include "search/ladder.hpp"

namespace dez {

// The heading, the settings, the groups and the temperatures of the ladder, up to the head of
// the progress table.
void report_start(search_state& pt, long polish);

// One progress line: evaluations used, the best S and the S of each replica, coldest first;
// also recorded for the pictures when they are asked for.
void report_progress(search_state& pt);

// The exchanges and flips taken, after the tempering.
void report_tempering_end(search_state& pt);

// The polish, from the best S before it to the best after it.
void report_polish(search_state& pt, long polish, float before);

// The best vector, which the run ends with.
void report_best(search_state& pt);

}  // namespace dez
