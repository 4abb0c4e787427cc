#include "search/anneal.hpp"

#include <cmath>
#include <cstdio>

#include "core/errout.hpp"
#include "core/record.hpp"
#include "search/params.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

// A draw r in 0..2^31-1 divided by these gives a uniform number in [0, 1) and [0, 2).
constexpr double two_30 = 1073741824.0;

constexpr char rule79[] =
    "-------------------------------------------------------------------------------\n";

// Subtracts `period` while v is above it, then adds it while v is below 0, in single precision.
// Every step but the last is exact while the period is a multiple of the spacing of floats near
// v (below 2^27 for 360, below 2^24 for 1), so the steps end on the exact remainder: in
// (0, period] from above, and from below the last negative value plus the period, rounded once.
// That result is formed at once instead of by up to tens of millions of steps; further out,
// where single steps would only pile up rounding, it is the exact remainder too.
float wrap(float v, float period) {
    if (v > period) {
        // From above the last step is exact as well: v - period with v in (period, 2 period].
        const double rest = std::fmod(double(v), double(period));
        return rest == 0 ? period : static_cast<float>(rest);
    }
    if (v < 0) {
        // The remainder lies in (-period, 0] and is a float; the last step adds the period.
        const double rest = std::fmod(double(v), double(period));
        if (rest == 0) return 0.0f;
        return static_cast<float>(rest) + period;
    }
    return v;
}

}  // namespace

void init_search(run& r) {
    r.algorithm = 2;
    r.jumppar = 1;
    r.anneal_t0 = 0;
    r.anneal_tfactor = 0;
    r.anneal_tfinal = 0;
    r.anneal_ncycles = 0;
}

void cmd_algorithm(run& r, const char*, const char* args) {
    std::sscanf(args, "%d %d", &r.algorithm, &r.jumppar);
    std::fprintf(r.out, "Set algorithm number=%d, jumppar=%d\n", r.algorithm, r.jumppar);
    std::fprintf(r.out, "\n");
}

parkind kind_of(const run& r, int i) {
    const float w = r.d_range[NPAR + i] - r.d_range[i];
    if (std::fabs(double(w - 360.0f)) < 0.1) return parkind::angle;
    if (std::fabs(double(w - 1.0f)) < 0.001) return parkind::fraction;
    return parkind::bounded;
}

void move_a(run& r) {
    float s = static_cast<float>(r.random.next() / two_31);
    // Squaring leaves 0 and 1 as they are, so the squaring stops there: a large jumppar
    // costs no time.
    for (int j = 0; j < r.jumppar && s != 0 && s != 1; ++j) s = s * s;
    for (int i = 0; i < r.npar; ++i) {
        const int32_t d = r.random.next();
        float& v = r.trypar[i];
        switch (kind_of(r, i)) {
        case parkind::angle: v = static_cast<float>(v + s * 180.0 * (d / two_30 - 1.0)); break;
        case parkind::fraction: v = static_cast<float>(v + s * (d / two_30 - 1.0)); break;
        case parkind::bounded: {
            const float lo = r.d_range[i], hi = r.d_range[NPAR + i];
            const float ws = (hi - lo) * s;
            v = static_cast<float>(v + ws * (d / two_31 - 0.5));
            if (v > hi) v = hi;
            if (v < lo) v = lo;
            break;
        }
        }
    }
}

void move_b(run& r) {
    const int k = static_cast<int>((r.random.next() / two_31) * r.npar);
    const int32_t d = r.random.next();
    // k lies in 0..npar-1 whenever there is a parameter to move.
    if (k < 0 || k >= r.npar) return;
    const float lo = r.d_range[k];
    // The width times the draw is a single-precision product, then scaled in double.
    const float wd = (r.d_range[NPAR + k] - lo) * static_cast<float>(d);
    r.trypar[k] = static_cast<float>(lo + wd / two_31);
}

bool accept_trial(run& r, float t) {
    const float strial = r.trypar[SSLOT];
    const float ds = strial - r.curpar[SSLOT];
    if (ds < 0) {
        if (strial < r.bestpar[SSLOT]) dcopy(r, r.trypar, r.bestpar);
        return true;
    }
    const float p = static_cast<float>(std::exp(double(-ds / t)));
    return p > r.random.next() / two_31;
}

void reduce(run& r) {
    for (int i = 0; i < r.npar; ++i) {
        float& v = r.curpar[i];
        switch (kind_of(r, i)) {
        case parkind::angle: v = wrap(v, 360.0f); break;
        case parkind::fraction: v = wrap(v, 1.0f); break;
        case parkind::bounded:
            if (v < r.d_range[i] || v > r.d_range[NPAR + i])
                errout("How did parameter get out of limits?");
            break;
        }
    }
}

void temperature_stats::start(float s) {
    accepted = 0;
    sum = s;
    sumsq = s * s;
}

void temperature_stats::add(float s) {
    ++accepted;
    sum = sum + s;
    sumsq = sumsq + s * s;
}

// The count of S values, the starting one included, formed without int overflow.
float temperature_stats::mean() const { return sum / static_cast<float>(int64_t{accepted} + 1); }

double temperature_stats::standard_dev() const {
    const float m = mean();
    const float meansq = sumsq / static_cast<float>(int64_t{accepted} + 1);
    const float var = meansq - m * m;
    return var < 0 ? 0.0 : std::sqrt(double(var));
}

namespace {

// The temperature loop of "anneal" (steps 5 to 15 of a run), from the evaluated bestpar.
void temperatures(run& r) {
    const bool moves = r.algorithm == 1 || r.algorithm == 2;
    float t = r.anneal_t0;
    while (t >= r.anneal_tfinal) {
        const std::time_t started = r.hooks.clock();
        temperature_stats st;
        st.start(r.curpar[SSLOT]);
        for (int c = 0; moves && c < r.anneal_ncycles; ++c) {
            dcopy(r, r.curpar, r.trypar);
            if (r.algorithm == 1)
                move_a(r);
            else
                move_b(r);
            evaluate(r, r.trypar);
            if (accept_trial(r, t)) {
                st.add(r.trypar[SSLOT]);
                dcopy(r, r.trypar, r.curpar);
            }
        }
        dcopy(r, r.bestpar, r.curpar);
        const float mean = st.mean();
        const double sd = st.standard_dev();
        const std::time_t ended = r.hooks.clock();

        std::fprintf(r.out, "Temperature=%.4f\n", t);
        std::fprintf(
            r.out, "%d accepted, average S = %.3f, standard dev= %.4f, best S= %.3f, %d seconds\n",
            st.accepted, mean, sd, r.curpar[SSLOT], static_cast<int>(ended - started));
        record_temperature(r, {t, st.accepted, mean, sd, r.curpar[SSLOT]});
        reduce(r);
        evaluate(r, r.curpar);
        std::fprintf(r.out, "Best ");
        printpars(r, r.curpar);
        std::fprintf(r.out, "\n");
        flush_report(r);
        // Rounding can leave T unchanged by the factor (an infinite T, or one so small that
        // its product rounds back to it); from there it would never fall below the final T.
        const float next = t * r.anneal_tfactor;
        if (next == t && next >= r.anneal_tfinal)
            erroutf(
                "anneal: T=%g no longer falls when multiplied by the T factor %g, so it never reaches the final T=%g",
                double(t), double(r.anneal_tfactor), double(r.anneal_tfinal));
        t = next;
    }
}

}  // namespace

void cmd_anneal(run& r, const char*, const char* args) {
    std::sscanf(args, "%f %f %d %f", &r.anneal_t0, &r.anneal_tfactor, &r.anneal_ncycles,
                &r.anneal_tfinal);
    std::fprintf(r.out, "SIMULATED ANNEALING: \n");
    std::fprintf(r.out, "------------------- \n");
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "Algorithm %d, jumppar %d \n", r.algorithm, r.jumppar);
    std::fprintf(r.out, "Initial T=%.2f, T factor=%.2f, number of cycles=%d, final T=%.3f\n",
                 r.anneal_t0, r.anneal_tfactor, r.anneal_ncycles, r.anneal_tfinal);
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "\n");

    // T only falls below the final temperature when it shrinks towards a positive limit.
    if (r.anneal_t0 >= r.anneal_tfinal && (r.anneal_tfactor >= 1 || r.anneal_tfinal <= 0))
        erroutf(
            "anneal: initial T=%g, T factor=%g and final T=%g never end the temperature loop: the factor must be below 1 and the final T above 0",
            r.anneal_t0, r.anneal_tfactor, r.anneal_tfinal);

    record_search(r, "anneal", r.anneal_t0, r.anneal_tfactor, r.anneal_ncycles, r.anneal_tfinal);
    dcopy(r, r.curpar, r.bestpar);
    evaluate(r, r.bestpar);
    try {
        temperatures(r);
    } catch (run_stopped& e) {
        // Every evaluation before the stop has been judged, so bestpar is the best of the run.
        // It is told with its angles and fractions brought into range, as a temperature ends,
        // and the S of exactly those values.
        e.during = "anneal";
        e.npar = r.npar;
        e.best = r.bestpar;
        for (int i = 0; i < r.npar; ++i) {
            const parkind kind = kind_of(r, i);
            if (kind != parkind::bounded)
                e.best[i] = wrap(e.best[i], kind == parkind::angle ? 360.0f : 1.0f);
        }
        score(r, e.best);
        throw;
    }

    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "This run Best ");
    printpars(r, r.curpar);
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "\n");
}

}  // namespace dez
