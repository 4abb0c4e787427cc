#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/errout.hpp"
#include "harness.hpp"
#include "search/anneal.hpp"
#include "search/params.hpp"
#include "search/vector.hpp"
#include "search_fixture.hpp"

using dez::NPAR;
using dez::parkind;
using dez::SSLOT;
using dez::test::session;

namespace {

// Declares parameter i with the range lo..hi.
void set_range(dez::run& r, int i, float lo, float hi) {
    r.d_range[i] = lo;
    r.d_range[NPAR + i] = hi;
}

constexpr int32_t top = 2147483647;  // the largest draw

}  // namespace

TEST(algorithm, sets_and_prints_and_missing_values_keep_earlier_ones) {
    session s("algorithm 1 3\nalgorithm 7\nalgorithm\n");
    EXPECT_EQ(s.loop(), 0);
    EXPECT_EQ(s.out(), "Set algorithm number=1, jumppar=3\n\n"
                       "Set algorithm number=7, jumppar=3\n\n"
                       "Set algorithm number=7, jumppar=3\n\n");
    EXPECT_EQ(s.r().algorithm, 7);
    EXPECT_EQ(s.r().jumppar, 3);
}

TEST(anneal_kinds, by_range_width_in_single_precision) {
    struct row {
        float lo, hi;
        parkind want;
    };
    // clang-format off
    const row rows[] = {
        {0, 360, parkind::angle},
        {-180, 180, parkind::angle},
        {0, 359.95f, parkind::angle},     // 0.05 short of 360
        {0, 359.9f, parkind::bounded},    // 359.9 in single precision is just over 0.1 short
        {0, 359.8f, parkind::bounded},
        {100, 460.05f, parkind::angle},
        {0, 1, parkind::fraction},
        {0.25f, 1.25f, parkind::fraction},
        {0, 0.999f, parkind::fraction},   // 0.000999987 short
        {0, 1.001f, parkind::bounded},    // 1.001 in single precision is 0.00100005 over
        {0, 10, parkind::bounded},
        {5, 5, parkind::bounded},
        {360, 0, parkind::bounded},       // a reversed range has a negative width
    };
    // clang-format on
    session s;
    for (const row& rw : rows) {
        set_range(s.r(), 0, rw.lo, rw.hi);
        EXPECT_EQ(dez::kind_of(s.r(), 0), rw.want) << rw.lo << " to " << rw.hi;
    }
}

TEST(anneal_move_a, one_scale_then_one_step_per_parameter_by_kind) {
    session s;
    dez::run& r = s.r();
    r.npar = 5;
    set_range(r, 0, 0, 360);  // angle
    set_range(r, 1, 0, 1);    // fraction
    set_range(r, 2, 0, 10);   // bounded
    set_range(r, 3, 0, 10);   // bounded, pushed above its max
    set_range(r, 4, 0, 10);   // bounded, pushed below its min
    r.trypar = {};
    r.trypar[0] = 100;
    r.trypar[1] = 0.5f;
    r.trypar[2] = 5;
    r.trypar[3] = 9.5f;
    r.trypar[4] = 0.5f;
    r.trypar[5] = 42;  // beyond npar: never moved
    r.jumppar = 1;
    // scale 0.5 squared once: 0.25
    const int32_t draws[] = {1 << 30, 805306368 /* 0.75 - 1 */, top, 3 << 29 /* 0.75 - 0.5 */, top,
                             0};
    r.random.script(draws, std::size(draws));
    dez::move_a(r);
    EXPECT_EQ(r.random.draws(), 6u);
    EXPECT_EQ(r.trypar[0], 100.0f - 11.25f);  // 0.25 * 180 * (-0.25): no wrap
    EXPECT_EQ(r.trypar[1], 0.75f);            // 0.25 * (1 - 2^-30), rounded: no wrap
    EXPECT_EQ(r.trypar[2], 5.625f);           // 10 * 0.25 * 0.25
    EXPECT_EQ(r.trypar[3], 10.0f);            // 9.5 + 1.25 clamped to max
    EXPECT_EQ(r.trypar[4], 0.0f);             // 0.5 - 1.25 clamped to min
    EXPECT_EQ(r.trypar[5], 42.0f);
}

TEST(anneal_move_a, scale_is_squared_jumppar_times) {
    struct row {
        int jumppar;
        float step;  // of an angle moved with the smallest draw, 180 * scale down
    };
    // A huge jumppar squares the scale down to 0 (and costs no time doing it).
    const row rows[] = {{0, -90},     {-2, -90},       {1, -45},
                        {2, -11.25f}, {3, -0.703125f}, {2000000000, -0.0f}};
    session s;
    dez::run& r = s.r();
    r.npar = 1;
    set_range(r, 0, 0, 360);
    for (const row& rw : rows) {
        r.jumppar = rw.jumppar;
        r.trypar[0] = 100;
        const int32_t draws[] = {1 << 30, 0};  // u = 0.5, step factor -1
        r.random.script(draws, 2);
        dez::move_a(r);
        EXPECT_EQ(r.trypar[0], 100 + rw.step) << "jumppar " << rw.jumppar;
    }
}

TEST(anneal_move_a, largest_draw_gives_scale_one_whatever_jumppar) {
    // (2^31 - 1) / 2^31 rounds to 1 in single precision; squaring leaves it there.
    session s;
    dez::run& r = s.r();
    r.npar = 1;
    set_range(r, 0, 0, 360);
    r.jumppar = 2147483647;
    r.trypar[0] = 100;
    const int32_t draws[] = {top, 0};
    r.random.script(draws, 2);
    dez::move_a(r);
    EXPECT_EQ(r.trypar[0], -80.0f);
}

TEST(anneal_move_b, redraws_one_position_within_its_range) {
    session s;
    dez::run& r = s.r();
    r.npar = 4;
    for (int i = 0; i < 4; ++i) set_range(r, i, 0, 10);
    set_range(r, 2, 100, 101);
    struct row {
        int32_t pick, value;
        int k;
        float want;
    };
    const row rows[] = {
        {0, 0, 0, 0.0f},
        {1 << 30, 1 << 30, 2, 100.5f},  // half way: position 2 of 4, value 100.5
        {top, 1 << 29, 3, 2.5f},        // the largest draw picks the last position
        // The width times the draw is held in single precision: 1073766399 rounds up to
        // 1073766400, which puts 100 + x on a tie that rounds to even, one step above the
        // value the exact product would give.
        {1 << 30, 1073766399, 2, 100.0f + 65538.0f / 131072.0f},
    };
    for (const row& rw : rows) {
        for (int i = 0; i < 4; ++i) r.trypar[i] = -1;
        const int32_t draws[] = {rw.pick, rw.value};
        r.random.script(draws, 2);
        dez::move_b(r);
        EXPECT_EQ(r.random.draws(), 2u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.trypar[i], i == rw.k ? rw.want : -1.0f) << "pick " << rw.pick << " i " << i;
    }
}

TEST(anneal_move_b, no_parameters_draws_twice_and_moves_nothing) {
    session s;
    dez::run& r = s.r();
    r.npar = 0;
    r.trypar[0] = 7;
    const int32_t draws[] = {top, top};
    r.random.script(draws, 2);
    dez::move_b(r);
    EXPECT_EQ(r.random.draws(), 2u);
    EXPECT_EQ(r.trypar[0], 7.0f);
}

TEST(anneal_accept, metropolis_rule_and_best_vector) {
    // exp(-1) in single precision is 790015104 / 2^31, a little above exp(-1) itself.
    constexpr int32_t p1 = 790015104;
    // exp(-(1/3 in single precision)) in single precision is 1538739200 / 2^31.
    constexpr int32_t p3 = 1538739200;
    constexpr int32_t none = -1;
    struct row {
        const char* what;
        float curs, strial, bests, t;
        int32_t draw;  // none: no draw may be made
        bool accepted, best_taken;
    };
    const row rows[] = {
        {"lower than current and best", 2, 1, 1.5f, 1, none, true, true},
        {"lower than current, not than best", 2, 1.5f, 1, 1, none, true, false},
        {"lower than current, equal to best", 2, 1, 1, 1, none, true, false},
        {"equal to current, largest draw", 2, 2, 1, 1, top, true, false},
        {"worse, draw just below p", 1, 2, 1, 1, p1 - 1, true, false},
        {"worse, draw equal to p", 1, 2, 1, 1, p1, false, false},
        {"worse, dS/T in single precision", 1, 2, 1, 3, p3 - 1, true, false},
        {"worse, dS/T in single precision, draw p", 1, 2, 1, 3, p3, false, false},
        {"worse but below best: no best test", 1, 1.5f, 3, 0.01f, 0, true, false},
        {"worse at a cold temperature", 1, 2, 1, 1e-30f, 0, false, false},
    };
    for (const row& rw : rows) {
        session s;
        dez::run& r = s.r();
        r.npar = 1;
        r.curpar[0] = 10;
        r.trypar[0] = 20;
        r.bestpar[0] = 30;
        r.curpar[SSLOT] = rw.curs;
        r.trypar[SSLOT] = rw.strial;
        r.bestpar[SSLOT] = rw.bests;
        const int32_t draws[] = {rw.draw};
        r.random.script(draws, rw.draw == none ? 0 : 1);
        EXPECT_EQ(dez::accept_trial(r, rw.t), rw.accepted) << rw.what;
        EXPECT_EQ(r.random.draws(), rw.draw == none ? 0u : 1u) << rw.what;
        EXPECT_EQ(r.bestpar[0], rw.best_taken ? 20.0f : 30.0f) << rw.what;
        EXPECT_EQ(r.bestpar[SSLOT], rw.best_taken ? rw.strial : rw.bests) << rw.what;
        EXPECT_EQ(r.curpar[0], 10.0f) << rw.what;  // the caller takes an accepted trial
    }
}

TEST(anneal_reduce, angles_and_fractions_come_back_bounded_ones_are_checked) {
    struct row {
        float lo, hi, value, want;
    };
    // clang-format off
    const row rows[] = {
        {0, 360, -30, 330},
        {0, 360, 725, 5},
        {0, 360, 360, 360},
        {0, 360, 0, 0},
        {0, 360, -360, 0},
        {0, 360, -1080.5f, 359.5f},
        {-180, 180, 270, 270},  // an angle's own range is not enforced
        {-180, 180, -90, 270},
        {0, 359.95f, 400, 40},  // an angle by its width
        {0, 360, 1e10f, 280},   // too far out for single steps: the remainder is taken
        {0, 360, -1e10f, 80},
        {0, 1, 1.25f, 0.25f},
        {0, 1, -0.25f, 0.75f},
        {0, 1, 1, 1},
        {0, 1, 3.5f, 0.5f},
        {0.5f, 1.5f, 0.25f, 0.25f},  // a fraction comes into 0..1 whatever its range
        {0, 10, 10, 10},             // bounded at its limits
        {0, 10, 0, 0},
    };
    // clang-format on
    for (const row& rw : rows) {
        session s;
        dez::run& r = s.r();
        r.npar = 1;
        set_range(r, 0, rw.lo, rw.hi);
        r.curpar[0] = rw.value;
        dez::reduce(r);
        EXPECT_EQ(r.curpar[0], rw.want) << rw.value << " in " << rw.lo << " to " << rw.hi;
    }
}

namespace {

// The reduction as single-precision steps of one period, one at a time.
float reduce_by_steps(float v, float period) {
    while (v > period) v = v - period;
    while (v < 0) v = v + period;
    return v;
}

}  // namespace

TEST(anneal_reduce, gives_what_single_steps_of_the_period_give) {
    // Values of every size up to where a step of the period stops being exact in single
    // precision (2^27 for angles, 2^24 for fractions), with exact multiples, tiny negatives and
    // values just beside the period among them.
    std::vector<float> values = {360,       720,        -360,     -720,     360.00003f, 359.99997f,
                                 1,         2,          -1,       -2,       1.0000001f, 0.99999994f,
                                 -1e-7f,    -1e-30f,    -1e-45f,  -0.0f,    -2.5e-8f,   1.5e-8f,
                                 134217720, -134217720, 16777215, -16777215};
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 3000; ++i) {
        const double mag = std::pow(10.0, -8.0 + 13.0 * (next() % 100000) / 100000.0);
        const double sign = next() % 2 ? 1.0 : -1.0;
        values.push_back(static_cast<float>(sign * mag));
    }
    struct kind {
        float lo, hi, period, limit;
    };
    const kind kinds[] = {{0, 360, 360, 134217728.0f}, {0, 1, 1, 16777216.0f}};
    for (const kind& k : kinds) {
        int checked = 0;
        for (float v : values) {
            if (std::fabs(v) >= k.limit) continue;
            session s;
            dez::run& r = s.r();
            r.npar = 1;
            set_range(r, 0, k.lo, k.hi);
            r.curpar[0] = v;
            dez::reduce(r);
            const float want = reduce_by_steps(v, k.period);
            EXPECT_EQ(r.curpar[0], want) << std::hexfloat << v << " by " << k.period;
            EXPECT_EQ(std::signbit(r.curpar[0]), std::signbit(want)) << std::hexfloat << v;
            ++checked;
        }
        EXPECT_GT(checked, 2000);
    }
}

TEST(anneal_reduce, bounded_parameter_outside_its_range_stops_the_run) {
    const float values[] = {-0.001f, 10.001f};
    for (float v : values) {
        session s;
        dez::run& r = s.r();
        r.npar = 2;
        set_range(r, 0, 0, 360);
        set_range(r, 1, 0, 10);
        r.curpar[0] = -30;
        r.curpar[1] = v;
        try {
            dez::reduce(r);
            ADD_FAILURE() << v << " passed";
        } catch (const dez::fatal_error& e) {
            EXPECT_STREQ(e.what(), "How did parameter get out of limits?");
        }
        EXPECT_EQ(r.curpar[0], 330.0f);  // the parameters before it were reduced
    }
}

TEST(anneal_stats, mean_and_standard_deviation_in_single_precision) {
    dez::temperature_stats st;
    st.start(2.5f);
    EXPECT_EQ(st.mean(), 2.5f);
    EXPECT_EQ(st.standard_dev(), 0.0);
    st.add(1);
    st.add(4);
    EXPECT_EQ(st.accepted, 2);
    EXPECT_EQ(st.mean(), 2.5f);
    EXPECT_EQ(st.standard_dev(), std::sqrt(1.5));  // (6.25 + 1 + 16) / 3 - 2.5^2

    // Three equal values whose single-precision mean square falls below the squared mean.
    const float s = 0.0362566262f;
    st.start(s);
    st.add(s);
    st.add(s);
    const float m = st.mean();
    ASSERT_LT(st.sumsq / 3.0f - m * m, 0.0f);
    EXPECT_EQ(st.standard_dev(), 0.0);
}

// ---- The whole command on a small experiment, every draw chosen by the test.

namespace {

using dez::test::s_at;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

const std::string rule79(79, '-');

std::string header(int algorithm, int jumppar, const char* settings) {
    return format("SIMULATED ANNEALING: \n------------------- \n\nAlgorithm %d, jumppar %d \n%s\n",
                  algorithm, jumppar, settings) +
           rule79 + "\n\n";
}

// One temperature as reported: statistics of the starting S and the accepted ones.
std::string temperature(const char* t, const dez::temperature_stats& st, float best,
                        const char* best_values, float reduced_s, int seconds = 0) {
    return format("Temperature=%s\n", t) +
           format("%d accepted, average S = %.3f, standard dev= %.4f, best S= %.3f, %d seconds\n",
                  st.accepted, st.mean(), st.standard_dev(), best, seconds) +
           format("Best Parameters: %s\nS=%.3f \n\n", best_values, reduced_s);
}

std::string closing(const char* values, float s) {
    return rule79 + "\n" + format("This run Best Parameters: %s\nS=%.3f \n", values, s) + rule79 +
           "\n\n";
}

std::time_t still_clock() { return 1000; }

// A session holding the two-atom experiment, its report so far discarded.
struct experiment {
    session s{dez::test::two_atom_structure};
    std::size_t mark = 0;
    experiment() {
        s.loop();
        dez::test::two_atom_experiment(s);
        s.r().hooks.clock = still_clock;
        mark = s.out().size();
    }
    dez::run& r() { return s.r(); }
    void start_at(float x, float y) {
        r().curpar[0] = x;
        r().curpar[1] = y;
        dez::evaluate(r(), r().curpar);
    }
    std::string report() { return s.out().substr(mark); }
};

}  // namespace

TEST(anneal_run, scripted_redraws_decide_exactly_as_the_metropolis_rule_says) {
    experiment e;
    dez::run& r = e.r();
    const float s0 = s_at(r, 0, 0);
    const float s_a = s_at(r, 0, 0.5f);   // worse than the start
    const float s_b = s_at(r, 0.25f, 0);  // worse than the start
    const float s_true = s_at(r, 0.25f, 0.625f);
    const float s_c = s_at(r, 0, 0.625f);     // worse than the true vector
    const float s_d = s_at(r, 0.25f, 0.25f);  // worse than the true vector
    ASSERT_GT(s_a - s0, 1e-6f);
    ASSERT_GT(s_b - s0, 1e-6f);
    ASSERT_LT(s_true, s0);
    ASSERT_GT(s_c - s_true, 1e-6f);
    ASSERT_GT(s_d - s_true, 1e-6f);
    ASSERT_LT(s_d - s_true, 10.0f);  // exp(-dS/T) stays above 0 at T = 0.5

    e.start_at(0, 0);
    r.algorithm = 2;
    constexpr int32_t half = 1 << 30, quarter = 1 << 29, five_eighths = 1342177280;
    const int32_t draws[] = {
        // T = 1
        half, half, top,     // (0, 0.5): worse, rejected by the largest draw
        0, quarter, 0,       // (0.25, 0): worse, accepted by the smallest draw
        half, five_eighths,  // (0.25, 0.625): better than current and best, no draw
        // T = 0.5, from the best vector
        half, five_eighths, top,  // the same vector: dS = 0 is accepted by any draw
        0, 0, top,                // (0, 0.625): rejected
        half, quarter, 0,         // (0.25, 0.25): accepted, not kept as the best
    };
    r.random.script(draws, std::size(draws));
    dez::cmd_anneal(r, "anneal 1 0.5 3 0.5", "1 0.5 3 0.5");
    EXPECT_EQ(r.random.draws(), std::size(draws));

    dez::temperature_stats t1, t2;
    t1.start(s0);
    t1.add(s_b);
    t1.add(s_true);
    t2.start(s_true);
    t2.add(s_true);
    t2.add(s_d);
    EXPECT_EQ(e.report(),
              header(2, 1, "Initial T=1.00, T factor=0.50, number of cycles=3, final T=0.500") +
                  temperature("1.0000", t1, s_true, "0.2500 0.6250 ", s_true) +
                  temperature("0.5000", t2, s_true, "0.2500 0.6250 ", s_true) +
                  closing("0.2500 0.6250 ", s_true));
    EXPECT_EQ(t1.accepted, 2);
    EXPECT_EQ(r.curpar[0], 0.25f);
    EXPECT_EQ(r.curpar[1], 0.625f);
    EXPECT_EQ(r.curpar[SSLOT], s_true);
    EXPECT_EQ(r.bestpar[0], 0.25f);
    EXPECT_EQ(r.bestpar[1], 0.625f);
    EXPECT_EQ(r.bestpar[SSLOT], s_true);
    EXPECT_EQ(r.atoms[1].y, 0.625f);  // the structure of the best vector, not of the last trial
}

TEST(anneal_run, move_a_to_a_periodic_image_is_kept_whole_in_best_and_reduced_in_current) {
    experiment e;
    dez::run& r = e.r();
    const float s_start = s_at(r, 0.875f, 0.625f);
    const float s_image = s_at(r, 1.25f, 0.625f);
    ASSERT_EQ(s_image, s_at(r, 0.25f, 0.625f));
    ASSERT_LT(s_image, s_start);

    e.start_at(0.875f, 0.625f);
    r.algorithm = 1;
    r.jumppar = 0;
    // Scale 0.75, steps 0.75 * 0.5 and 0.75 * 0: the trial is (1.25, 0.625).
    const int32_t draws[] = {3 << 29, 1610612736, 1 << 30};
    r.random.script(draws, std::size(draws));
    dez::cmd_anneal(r, "anneal 2 0.5 1 2", "2 0.5 1 2");  // initial = final: one temperature
    EXPECT_EQ(r.random.draws(), 3u);

    dez::temperature_stats st;
    st.start(s_start);
    st.add(s_image);
    EXPECT_EQ(e.report(),
              header(1, 0, "Initial T=2.00, T factor=0.50, number of cycles=1, final T=2.000") +
                  temperature("2.0000", st, s_image, "0.2500 0.6250 ", s_image) +
                  closing("0.2500 0.6250 ", s_image));
    EXPECT_EQ(r.bestpar[0], 1.25f);  // the best vector is not reduced
    EXPECT_EQ(r.curpar[0], 0.25f);
    EXPECT_EQ(r.atoms[1].x, 0.25f);  // the last structure built is the reduced one
}

TEST(anneal_run, temperature_schedule_without_moves) {
    struct row {
        int algorithm;
        const char* args;
        const char* settings;
        std::vector<const char*> temperatures;
    };
    const row rows[] = {
        {3,
         "10 0.5 5 1",
         "Initial T=10.00, T factor=0.50, number of cycles=5, final T=1.000",
         {"10.0000", "5.0000", "2.5000", "1.2500"}},
        {2,
         "10 0.5 0 1",
         "Initial T=10.00, T factor=0.50, number of cycles=0, final T=1.000",
         {"10.0000", "5.0000", "2.5000", "1.2500"}},
        {1,
         "3 0.1 -4 3",
         "Initial T=3.00, T factor=0.10, number of cycles=-4, final T=3.000",
         {"3.0000"}},
        {2, "0.5 0.5 5 1", "Initial T=0.50, T factor=0.50, number of cycles=5, final T=1.000", {}},
    };
    for (const row& rw : rows) {
        experiment e;
        dez::run& r = e.r();
        static std::time_t tick;
        tick = 0;
        r.hooks.clock = [] { return tick++; };  // each temperature spans one second
        e.start_at(0.5f, 0.5f);
        const float s0 = r.curpar[SSLOT];
        // An S slot that no longer belongs to the vector: the best vector is evaluated
        // afresh, the current one is not until the end of its first temperature.
        const float stale = 5;
        r.curpar[SSLOT] = stale;
        r.algorithm = rw.algorithm;
        r.random.script(nullptr, 0);  // no draw may be made
        dez::cmd_anneal(r, "", rw.args);

        dez::temperature_stats first, later;
        first.start(stale);
        later.start(s0);
        std::string want = header(rw.algorithm, 1, rw.settings);
        for (const char* t : rw.temperatures)
            want += temperature(t, t == rw.temperatures[0] ? first : later, s0, "0.5000 0.5000 ",
                                s0, 1);
        want += closing("0.5000 0.5000 ", rw.temperatures.empty() ? stale : s0);
        EXPECT_EQ(e.report(), want) << rw.args;
        EXPECT_EQ(r.curpar[0], 0.5f);
    }
}

TEST(anneal_run, bounded_parameter_outside_its_range_stops_after_the_statistics_line) {
    experiment e;
    dez::run& r = e.r();
    r.d_range[NPAR + 1] = 0.9f;  // the second parameter becomes bounded
    e.start_at(0.25f, 0.95f);
    const float s0 = r.curpar[SSLOT];
    try {
        dez::cmd_anneal(r, "", "1 0.5 0 1");
        ADD_FAILURE() << "the run went on";
    } catch (const dez::fatal_error& err) {
        EXPECT_STREQ(err.what(), "How did parameter get out of limits?");
    }
    dez::temperature_stats st;
    st.start(s0);
    const std::string t = temperature("1.0000", st, s0, "", s0);
    EXPECT_EQ(e.report(),
              header(2, 1, "Initial T=1.00, T factor=0.50, number of cycles=0, final T=1.000") +
                  t.substr(0, t.find("Best ")));
}

namespace {
FILE* watched = nullptr;
std::vector<long> written;  // bytes that had reached the file at each clock reading
std::time_t watching_clock() {
    struct stat st;
    fstat(fileno(watched), &st);
    written.push_back(static_cast<long>(st.st_size));
    return 0;
}
}  // namespace

TEST(anneal_run, report_of_each_temperature_is_flushed_before_the_next_starts) {
    experiment e;
    dez::run& r = e.r();
    e.start_at(0.5f, 0.5f);
    r.algorithm = 3;
    FILE* report = r.out;
    watched = std::tmpfile();
    static char buf[1 << 16];
    std::setvbuf(watched, buf, _IOFBF, sizeof buf);  // nothing reaches the file unflushed
    r.out = watched;
    r.hooks.clock = watching_clock;
    written.clear();
    dez::cmd_anneal(r, "", "4 0.5 0 1");
    r.out = report;
    std::fclose(watched);
    ASSERT_EQ(written.size(), 6u);  // three temperatures, two readings each
    EXPECT_EQ(written[0], 0);
    EXPECT_EQ(written[1], 0);
    EXPECT_GT(written[2], 0);  // the first temperature is out
    EXPECT_EQ(written[3], written[2]);
    EXPECT_GT(written[4], written[3]);  // and so is the second
}

TEST(anneal_run, temperature_that_the_factor_no_longer_lowers_stops_the_run) {
    struct row {
        const char* args;
        std::vector<const char*> temperatures;  // run before the stop
        const char* message;
    };
    const row rows[] = {
        // 7, 6, 5 and 4 times the smallest float; 4 * 0.9 rounds back to 4.
        {"1e-44 0.9 0 1e-45",
         {"0.0000", "0.0000", "0.0000", "0.0000"},
         "anneal: T=5.60519e-45 no longer falls when multiplied by the T factor 0.9, so it never "
         "reaches the final T=1.4013e-45"},
        {"inf 0.5 0 1",
         {"inf"},
         "anneal: T=inf no longer falls when multiplied by the T factor 0.5, so it never reaches "
         "the final T=1"},
        // A product that rounds to 0 ends the loop as usual.
        {"1e-44 0.5 0 1e-45", {"0.0000", "0.0000", "0.0000", "0.0000"}, ""},
    };
    for (const row& rw : rows) {
        experiment e;
        dez::run& r = e.r();
        e.start_at(0.5f, 0.5f);
        r.algorithm = 3;
        std::string message;
        try {
            dez::cmd_anneal(r, "", rw.args);
        } catch (const dez::fatal_error& err) {
            message = err.what();
        }
        EXPECT_EQ(message, rw.message) << rw.args;
        const std::string report = e.report();
        std::vector<std::string> seen;
        for (std::size_t at = report.find("Temperature="); at != std::string::npos;
             at = report.find("Temperature=", at + 1))
            seen.push_back(report.substr(at + 12, report.find('\n', at) - at - 12));
        EXPECT_EQ(seen, std::vector<std::string>(rw.temperatures.begin(), rw.temperatures.end()))
            << rw.args;
        // Every temperature run is reported whole before the stop.
        EXPECT_EQ(report.substr(report.size() - 2), "\n\n") << rw.args;
    }
}

TEST(anneal, settings_that_never_end_the_loop_stop_the_run_after_the_header) {
    struct row {
        const char* script;
        const char* settings;  // as the header shows them
        bool refused;
    };
    const row rows[] = {
        {"anneal 10 1 5 1", "Initial T=10.00, T factor=1.00, number of cycles=5, final T=1.000",
         true},
        {"anneal 10 1.5 5 1", "Initial T=10.00, T factor=1.50, number of cycles=5, final T=1.000",
         true},
        {"anneal 10 0.5 5 0", "Initial T=10.00, T factor=0.50, number of cycles=5, final T=0.000",
         true},
        {"anneal 10 0.5 5 -1", "Initial T=10.00, T factor=0.50, number of cycles=5, final T=-1.000",
         true},
        {"anneal 1 1 5 1", "Initial T=1.00, T factor=1.00, number of cycles=5, final T=1.000",
         true},
        {"anneal 1 2 5 0", "Initial T=1.00, T factor=2.00, number of cycles=5, final T=0.000",
         true},
        // Nothing given: every setting at its start value, the cycle count 0 included.
        {"anneal", "Initial T=0.00, T factor=0.00, number of cycles=0, final T=0.000", true},
        // Initial below final: no temperature is run, whatever the factor.
        {"anneal 0.5 1 5 1", "Initial T=0.50, T factor=1.00, number of cycles=5, final T=1.000",
         false},
        // Settings left out keep the values of the command before.
        {"anneal 4 0.5 7 1\nanneal 8",
         "Initial T=8.00, T factor=0.50, number of cycles=7, final T=1.000", false},
    };
    for (const row& rw : rows) {
        experiment e;
        dez::run& r = e.r();
        e.start_at(0.5f, 0.5f);
        r.algorithm = 3;
        const std::string script = rw.script;
        const std::size_t cut = script.rfind('\n');
        if (cut != std::string::npos) {
            dez::cmd_anneal(r, "", script.c_str() + 7);
            e.mark = e.s.out().size();
        }
        const std::string last = script.substr(cut == std::string::npos ? 0 : cut + 1);
        std::string message;
        try {
            dez::cmd_anneal(r, last.c_str(), last.size() > 7 ? last.c_str() + 7 : "");
        } catch (const dez::fatal_error& err) {
            message = err.what();
        }
        const std::string report = e.report();
        EXPECT_EQ(report.substr(0, report.find(rule79) + 81), header(3, 1, rw.settings))
            << rw.script;
        if (rw.refused) {
            EXPECT_EQ(report, header(3, 1, rw.settings)) << rw.script;
            EXPECT_NE(message.find("never end the temperature loop"), std::string::npos)
                << rw.script << ": " << message;
        } else {
            EXPECT_EQ(message, "") << rw.script;
        }
    }
}
