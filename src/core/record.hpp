// What a run keeps for its pictures: the statistics of every annealing temperature, the
// progress lines of every "search", the table of every "pattern" report and the values of every
// "grid" scan, recorded as the report prints them. A run records only when it is given a record
// (run::pictures); without one every call below returns at once. Storage grows per temperature,
// per report and per scan, never per trial: a grid reserves its points and a search its
// progress lines before they run.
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
    int32_t order = 0;  // the searches of any kind recorded before it in the run
    std::vector<temperature_row> rows;
};

// One progress line of a "search": the evaluations it has made, its best S and what its
// replicas hold.
struct progress_row {
    int64_t evaluations = 0;
    float best = 0;
    float mean = 0;                 // mean S of the replicas
    float lowest = 0, highest = 0;  // the lowest and the highest S of a replica
};

// One "search" at a fixed number of evaluations: its settings, its progress lines and, once
// it has ended, the best S after its polish at the end of its budget.
struct tempering_trace {
    std::string command;
    int64_t evaluations = 0;  // its budget
    int32_t replicas = 0;
    float tmin = 0, tmax = 0;
    int64_t polish = 0;  // evaluations of the polish
    float tpolish = 0;
    int32_t order = 0;  // the searches of any kind recorded before it in the run
    std::vector<progress_row> rows;
    bool ended = false;
    float polished = 0;  // the best S after the polish, when it ended
};

struct pattern_row {
    int32_t h = 0, k = 0, l = 0;
    float twotheta = 0, iobs = 0, icalc = 0, diff = 0;
    float sigma = 0;  // Gaussian standard deviation of the peak, degrees 2theta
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
    std::vector<tempering_trace> searches;
    std::vector<pattern_table> patterns;
    std::vector<grid_scan> grids;
};

// A new search named by `command` with its schedule; the rows that follow belong to it.
void record_search(run& r, const char* command, float t0, float tfactor, int32_t ncycles,
                   float tfinal);
// One temperature of the latest search.
void record_temperature(run& r, const temperature_row& row);
// A new "search" with its settings; `lines` is the most progress lines it prints.
void record_tempering(run& r, const char* command, int64_t evaluations, int32_t replicas,
                      float tmin, float tmax, int64_t polish, float tpolish, int64_t lines);
// One progress line of the latest search: `s` holds the S of its n replicas.
void record_progress(run& r, int64_t evaluations, float best, const float* s, int n);
// The end of the latest search, with its best S after the polish.
void record_tempering_end(run& r, float polished);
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
