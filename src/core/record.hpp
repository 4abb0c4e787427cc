// What a run keeps for its pictures: the statistics of every annealing temperature, the table
// of every "pattern" report and the values of every "grid" scan, recorded as the report prints
// them. A run records only when it is given a record (run::record); without one every call
// below returns at once. Storage grows per temperature, per report and per scan, never per
// trial: a grid reserves its points before the scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run.hpp"

namespace dez {

// One temperature of an annealing search, as its statistics line gives it.
struct temperature_row {
    float t = 0;
    int32_t accepted = 0;
    float mean = 0;  // average S of the starting and the accepted trials
    double sd = 0;   // their standard deviation
    float best = 0;  // best S of the search after this temperature
};

// One search over a temperature schedule ("anneal", or any other command that reports
// temperatures the same way).
struct anneal_trace {
    std::string command;  // the keyword that ran it
    int32_t algorithm = 0, jumppar = 0;
    float t0 = 0, tfactor = 0, tfinal = 0;
    int32_t ncycles = 0;
    std::vector<temperature_row> rows;
};

struct pattern_row {
    int32_t h = 0, k = 0, l = 0;
    float twotheta = 0, iobs = 0, icalc = 0, diff = 0;
    float overlap[5] = {};
};

// One "pattern" report: every reflection and the S shown.
struct pattern_table {
    float s = 0;
    std::vector<pattern_row> rows;
};

// Points kept of one scan at most (48 MB): a scan beyond that is recorded in part.
constexpr int64_t max_grid_points = int64_t{1} << 22;

struct grid_point {
    float x = 0, y = 0, s = 0;
};

// One "grid" scan: its arguments, the counts of values of both parameters and the points in
// the order evaluated (the first parameter slowest).
struct grid_scan {
    int32_t p1 = 0, p2 = 0;
    float x0 = 0, x1 = 0, xstep = 0, y0 = 0, y1 = 0, ystep = 0;
    int32_t nx = 0, ny = 0;
    std::string unit1, unit2;  // units of the two parameters ("degrees"), empty when unknown
    std::vector<grid_point> points;
};

struct picture_data {
    std::vector<anneal_trace> anneals;
    std::vector<pattern_table> patterns;
    std::vector<grid_scan> grids;
};

// A new search named by `command` with its schedule; the rows that follow belong to it.
void record_search(run& r, const char* command, float t0, float tfactor, int32_t ncycles,
                   float tfinal);
// One temperature of the latest search.
void record_temperature(run& r, const temperature_row& row);
// The reflection table as the pattern report printed it, with the S it printed.
void record_pattern(run& r, float s);
// A new scan; the counts of values are found by walking the two loops as the scan will.
// unit1 and unit2 name the units of the two parameters.
void record_grid(run& r, int32_t p1, float x0, float x1, float xstep, int32_t p2, float y0,
                 float y1, float ystep, const char* unit1, const char* unit2);
// One point of the latest scan, while the scan holds fewer than max_grid_points.
void record_grid_point(run& r, float x, float y, float s);

// The number of values of a running value from `from` to `to` by `step`, advanced in single
// precision as the scan advances it; 0 when from lies above to or when the step never gets
// there (such a scan is refused before it runs).
int32_t count_values(float from, float to, float step);

}  // namespace dez
