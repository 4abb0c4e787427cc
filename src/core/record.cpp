/*
 * Appends what a run reports to the vectors of its picture record. Searches and scans are opened
 * by one call, and later rows or points go to the newest entry of their kind, so the opening call
 * must come first; a row with no open entry is dropped. A pattern table is instead copied whole in
 * one call.
 */
#include "core/record.hpp"

namespace dez {

void record_search(run& r, const char* command, float t0, float tfactor, int32_t ncycles,
                   float tfinal) {
    if (r.pictures == nullptr) return;
    anneal_trace a;
    a.command = command;
    a.algorithm = r.algorithm;
    a.jumppar = r.jumppar;
    a.t0 = t0;
    a.tfactor = tfactor;
    a.ncycles = ncycles;
    a.tfinal = tfinal;
    // Both vectors are counted before the push, which gives annealing runs and searches one shared
    // sequence: after two anneals and one search, the next of either kind gets 3.
    a.order = static_cast<int32_t>(r.pictures->anneals.size() + r.pictures->searches.size());
    r.pictures->anneals.push_back(std::move(a));
}

void record_temperature(run& r, const temperature_row& row) {
    if (r.pictures == nullptr || r.pictures->anneals.empty()) return;
    r.pictures->anneals.back().rows.push_back(row);
}

void record_tempering(run& r, const char* command, int64_t evaluations, int32_t replicas,
                      float tmin, float tmax, int64_t polish, float tpolish, int64_t lines) {
    if (r.pictures == nullptr) return;
    tempering_trace t;
    t.command = command;
    t.evaluations = evaluations;
    t.replicas = replicas;
    t.tmin = tmin;
    t.tmax = tmax;
    t.polish = polish;
    t.tpolish = tpolish;
    t.order = static_cast<int32_t>(r.pictures->anneals.size() + r.pictures->searches.size());
    // A negative count would turn into a huge unsigned size, so it reserves nothing.
    t.rows.reserve(static_cast<std::size_t>(lines > 0 ? lines : 0));
    r.pictures->searches.push_back(std::move(t));
}

void record_progress(run& r, int64_t evaluations, float best, const float* s, int n) {
    if (r.pictures == nullptr || r.pictures->searches.empty()) return;
    progress_row row;
    row.evaluations = evaluations;
    row.best = best;
    double sum = 0;
    for (int j = 0; j < n; ++j) {
        sum += s[j];
        // The first replica seeds both extremes, since the default 0 would otherwise stay the
        // lowest of positive values. For 0.3, 0.1 and 0.2 the row gets lowest 0.1, highest 0.3 and
        // mean 0.2; with no replicas all three stay 0.
        if (j == 0 || s[j] < row.lowest) row.lowest = s[j];
        if (j == 0 || s[j] > row.highest) row.highest = s[j];
    }
    row.mean = n > 0 ? static_cast<float>(sum / n) : 0;
    r.pictures->searches.back().rows.push_back(row);
}

void record_tempering_end(run& r, float polished) {
    if (r.pictures == nullptr || r.pictures->searches.empty()) return;
    tempering_trace& t = r.pictures->searches.back();
    t.ended = true;
    t.polished = polished;
}

void record_pattern(run& r, float s) {
    if (r.pictures == nullptr) return;
    pattern_table p;
    p.s = s;
    p.rows.reserve(static_cast<std::size_t>(r.nintens));
    // The values are copied because the next evaluation overwrites icalc in the run's table.
    for (int n = 0; n < r.nintens; ++n) {
        const reflection& x = r.intens[n];
        pattern_row row;
        row.h = x.h;
        row.k = x.k;
        row.l = x.l;
        row.twotheta = x.twotheta;
        row.iobs = x.iobs;
        row.icalc = x.icalc;
        row.diff = x.diff;
        row.sigma = x.sigma;
        for (int q = 0; q < 5; ++q) row.overlap[q] = x.overlap[q];
        p.rows.push_back(row);
    }
    r.pictures->patterns.push_back(std::move(p));
}

// Repeats the float additions instead of dividing, because accumulated rounding can decide whether
// the last value is still within the range. From 0 to 1 by 0.25 gives 5. A step that is zero,
// negative or too small to change v returns 0 instead of looping forever.
int32_t count_values(float from, float to, float step) {
    int32_t n = 0;
    for (float v = from; v <= to; v = v + step) {
        const float next = v + step;
        ++n;
        if (next <= v) return 0;
    }
    return n;
}

void record_grid(run& r, int32_t p1, float x0, float x1, float xstep, int32_t p2, float y0,
                 float y1, float ystep, const char* unit1, const char* unit2) {
    if (r.pictures == nullptr) return;
    grid_scan g;
    g.p1 = p1;
    g.x0 = x0;
    g.x1 = x1;
    g.xstep = xstep;
    g.p2 = p2;
    g.y0 = y0;
    g.y1 = y1;
    g.ystep = ystep;
    g.unit1 = unit1;
    g.unit2 = unit2;
    g.nx = count_values(x0, x1, xstep);
    g.ny = count_values(y0, y1, ystep);
    // The product is taken in 64 bits: 100000 by 100000 values would overflow an int32_t.
    const int64_t n = int64_t{g.nx} * int64_t{g.ny};
    g.points.reserve(static_cast<std::size_t>(n < max_grid_points ? n : max_grid_points));
    r.pictures->grids.push_back(std::move(g));
}

void record_grid_point(run& r, float x, float y, float s) {
    if (r.pictures == nullptr || r.pictures->grids.empty()) return;
    grid_scan& g = r.pictures->grids.back();
    // Points past the cap are dropped while nx and ny keep the full counts, so a reader must not
    // assume that nx * ny points are present.
    if (static_cast<int64_t>(g.points.size()) < max_grid_points) g.points.push_back({x, y, s});
}

}  // namespace dez
