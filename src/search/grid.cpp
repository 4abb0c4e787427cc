#include "search/grid.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/errout.hpp"
#include "core/record.hpp"
#include "core/words.hpp"
#include "search/anneal.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

// Points of the grid evaluated together.
constexpr int grid_group = 8;

float next_real(run& r) { return static_cast<float>(std::atof(pluck(r))); }

// True when the running value, advanced from `from` by `step` in single precision, passes
// `to`: a step of 0 or below, or one too small to change the value, never gets there.
bool passes_end(float from, float to, float step) {
    for (float v = from; v <= to;) {
        const float next = v + step;
        if (next <= v) return false;
        v = next;
    }
    return true;
}

void need_position(int p, int word, const char* which) {
    if (p < 0 || p >= NPAR)
        erroutf("grid: word %d, the position of the %s parameter, is %d, outside 0 to %d", word,
                which, p, NPAR - 1);
}

void need_step(float from, float to, float step, int word, const char* which) {
    if (step <= 0)
        erroutf("grid: word %d, the step of the %s parameter, is 0 or below", word, which);
    if (!passes_end(from, to, step))
        erroutf(
            "grid: word %d, the step of the %s parameter, is too small to advance it to its end value",
            word, which);
}

// The unit of the parameter at position p by the kind of its range; none for a position
// beyond the parameters in use or a bounded parameter, whose unit the script alone knows.
const char* unit_of(const run& r, int p) {
    if (p >= r.npar) return "";
    switch (kind_of(r, p)) {
    case parkind::angle: return "degrees";
    case parkind::fraction: return "fraction of the cell edge";
    case parkind::bounded: break;
    }
    return "";
}

}  // namespace

void cmd_grid(run& r, const char*, const char* args) {
    init_pluck(r, args);
    const int p1 = std::atoi(pluck(r));
    const float x0 = next_real(r);
    const float x1 = next_real(r);
    const float xstep = next_real(r);
    const int p2 = std::atoi(pluck(r));
    const float y0 = next_real(r);
    const float y1 = next_real(r);
    const float ystep = next_real(r);
    std::fprintf(r.out, "grid: %d from %f to %f in steps of %f, %d from %f to %f in steps of %f\n",
                 p1, x0, x1, xstep, p2, y0, y1, ystep);

    need_position(p1, 1, "first");
    need_position(p2, 5, "second");
    if (x0 <= x1) {
        need_step(x0, x1, xstep, 4, "first");
        if (y0 <= y1) need_step(y0, y1, ystep, 8, "second");
    }

    // Without values of the second parameter no point is evaluated: the first is not walked.
    if (!(y0 <= y1)) return;
    if (r.pictures != nullptr)
        record_grid(r, p1, x0, x1, xstep, p2, y0, y1, ystep, unit_of(r, p1), unit_of(r, p2));
    // The best point so far, for a scan that is stopped before its end.
    parvec best = r.curpar;
    bool any = false;
    // The points of a column are evaluated several at a time, each with the S that it gets on
    // its own, and reported in order; a stop, a used-up budget or a refusal of the structure
    // program inside a group comes after the points before it are reported, as it would one
    // point at a time, and leaves the current vector as that would.
    parvec pts[grid_group];
    parvec* ptr[grid_group];
    for (int j = 0; j < grid_group; ++j) ptr[j] = &pts[j];
    float xs[grid_group], ys[grid_group];
    int n = 0;
    const auto report = [&](int upto) {
        for (int j = 0; j < upto; ++j) {
            r.curpar = pts[j];
            std::fprintf(r.out, "%f %f %f\n", xs[j], ys[j], r.curpar[SSLOT]);
            record_grid_point(r, xs[j], ys[j], r.curpar[SSLOT]);
            if (!any || r.curpar[SSLOT] < best[SSLOT]) best = r.curpar;
            any = true;
        }
    };
    const auto flush = [&] {
        int done = 0;
        try {
            evaluate_trials(r, ptr, n, &done);
        } catch (...) {
            // The point that did not get its S holds the position and the S before it.
            const float before = done > 0 ? pts[done - 1][SSLOT] : r.curpar[SSLOT];
            report(done);
            r.curpar = pts[done];
            r.curpar[SSLOT] = before;
            n = 0;
            throw;
        }
        report(n);
        n = 0;
    };
    try {
        for (float x = x0; x <= x1; x = x + xstep) {
            for (float y = y0; y <= y1; y = y + ystep) {
                pts[n] = r.curpar;
                if (n > 0) pts[n] = pts[n - 1];
                pts[n][p1] = x;
                pts[n][p2] = y;
                xs[n] = x;
                ys[n] = y;
                if (++n == grid_group) flush();
            }
        }
        if (n > 0) flush();
    } catch (run_stopped& e) {
        if (any) {
            e.during = "grid";
            e.npar = r.npar;
            e.best = best;
        }
        throw;
    }
}

}  // namespace dez
