#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"
#include "search/vector.hpp"

using dez::NPAR;
using dez::test::session;

namespace {

std::string range_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(i + 10) + "\n";
    return s;
}

}  // namespace

TEST(params, count_line_ranges_and_failures) {
    struct row {
        std::string script;
        std::string report;
        std::string message;  // empty: the run goes on
    };
    const row rows[] = {
        {"params 2\n0 360 and further words\n-0.5 0.5\n", "There are 2 adjustable parameters.\n\n",
         ""},
        // Count 0 reads no range line: the next line is a command again.
        {"params 0\nprintpars\n",
         "There are 0 adjustable parameters.\n\nParameters: \nS=0.000 \n\n", ""},
        {"params 100\n" + range_lines(100), "There are 100 adjustable parameters.\n\n", ""},
        {"params 101\n" + range_lines(101), "There are 101 adjustable parameters.\n",
         "RECOMPILE -- npar > NPAR"},
        {"params 2\n0 360\n5\n", "There are 2 adjustable parameters.\n",
         "Trouble reading d_range."},
        {"params 1\nx 0 360\n", "There are 1 adjustable parameters.\n", "Trouble reading d_range."},
        {"params 1\n\n", "There are 1 adjustable parameters.\n", "Trouble reading d_range."},
        // End of input while range lines are still expected.
        {"params 3\n0 1\n", "There are 3 adjustable parameters.\n", "Trouble reading d_range."},
    };
    for (const row& w : rows) {
        session s(w.script);
        EXPECT_EQ(s.loop(), w.message.empty() ? 0 : 1) << w.script;
        EXPECT_EQ(s.out(), w.report) << w.script;
        EXPECT_EQ(s.message(), w.message) << w.script;
    }
}

TEST(params, minima_first_then_maxima) {
    session s("params 2\n0 360 and further words\n-0.5 0.5\n");
    s.loop();
    const float* d = s.r().d_range;
    EXPECT_EQ(s.r().npar, 2);
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[1], -0.5f);
    EXPECT_EQ(d[NPAR], 360.0f);
    EXPECT_EQ(d[NPAR + 1], 0.5f);

    session full("params 100\n" + range_lines(100));
    full.loop();
    EXPECT_EQ(full.r().d_range[99], 99.0f);
    EXPECT_EQ(full.r().d_range[NPAR + 99], 109.0f);
}

TEST(params, missing_count_keeps_the_count_and_fewer_keep_later_ranges) {
    // "params" with no number reads as many range lines as the count before it.
    session s("params 2\n0 1\n2 3\nparams\n4 5\n6 7\nparams 1\n8 9\n");
    EXPECT_EQ(s.loop(), 0);
    EXPECT_EQ(s.out(), "There are 2 adjustable parameters.\n\n"
                       "There are 2 adjustable parameters.\n\n"
                       "There are 1 adjustable parameters.\n\n");
    const float* d = s.r().d_range;
    EXPECT_EQ(s.r().npar, 1);
    EXPECT_EQ(d[0], 8.0f);
    EXPECT_EQ(d[NPAR], 9.0f);
    EXPECT_EQ(d[1], 6.0f);
    EXPECT_EQ(d[NPAR + 1], 7.0f);
}

TEST(printpars, values_and_s_slot) {
    session s("printpars\n");
    s.r().npar = 2;
    s.r().curpar[0] = 10;
    s.r().curpar[1] = 0.25f;
    s.r().curpar[2] = 99;  // beyond npar: not printed
    s.r().curpar[dez::SSLOT] = 0.1234f;
    s.loop();
    EXPECT_EQ(s.out(), "Parameters: 10.0000 0.2500 \nS=0.123 \n\n");
}

TEST(printpars, current_vector_starts_at_zero) {
    session s("params 2\n0 1\n0 1\nprintpars\n");
    s.loop();
    EXPECT_EQ(s.out(),
              "There are 2 adjustable parameters.\n\nParameters: 0.0000 0.0000 \nS=0.000 \n\n");
}

TEST(dcopy, copies_the_used_positions_and_the_s_slot_only) {
    session s;
    s.r().npar = 3;
    dez::parvec from, to;
    from.fill(1);
    to.fill(-7);
    from[dez::SSLOT] = 0.5f;
    dez::dcopy(s.r(), from, to);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(to[i], 1.0f);
    for (int i = 3; i < NPAR; ++i) EXPECT_EQ(to[i], -7.0f) << i;
    EXPECT_EQ(to[dez::SSLOT], 0.5f);
}

namespace {

// One reflection with iobs 10 and self overlap 1, no atoms: every evaluation gives icalc 0
// and S = (1 + 2) * 10^2 / 10^2 = 3.
void one_reflection(dez::run& r) {
    r.nintens = 1;
    r.intens[0].iobs = 10;
    r.intens[0].overlap[0] = 1;
    r.sumiobs = 10;
}

}  // namespace

TEST(random, one_draw_per_parameter_spread_over_the_range) {
    // 2^31 - 1, 2^30, 0: the top of the draws, the middle, the bottom.
    const int32_t draws[] = {2147483647, 1073741824, 0};
    session s("params 3\n2.5 2.5\n0 360\n-1 1\nrandom\nprintpars\n");
    one_reflection(s.r());
    s.r().random.script(draws, 3);
    EXPECT_EQ(s.loop(), 0) << s.message();
    EXPECT_EQ(s.out(), "There are 3 adjustable parameters.\n\n"
                       "ASIGNATION OF RANDOM PARAMETERS:\n"
                       "------------------------------- \n"
                       "Random starting params give S=3.000\n"
                       "Parameters: 2.5000 180.0000 -1.0000 \nS=3.000 \n\n"
                       "Parameters: 2.5000 180.0000 -1.0000 \nS=3.000 \n\n");
    EXPECT_EQ(s.r().random.draws(), 3u);
    EXPECT_EQ(s.r().curpar[0], 2.5f);  // min equal to max: exactly that value
    EXPECT_EQ(s.r().curpar[1], 180.0f);
    EXPECT_EQ(s.r().curpar[2], -1.0f);
    EXPECT_EQ(s.r().curpar[dez::SSLOT], 3.0f);
}

TEST(random, value_is_formed_in_double_and_rounded_once) {
    // Half of [0.1, 0.7]: formed in double it rounds to the float nearest 0.4; with the width
    // first rounded to float it would give the float below that.
    const int32_t draws[] = {1073741824, 2147483647};
    session s("params 2\n0.1 0.7\n0 1\nrandom\n");
    one_reflection(s.r());
    s.r().random.script(draws, 2);
    s.loop();
    const double lo = 0.1f, hi = 0.7f;
    EXPECT_EQ(s.r().curpar[0], static_cast<float>(lo + (hi - lo) * 0.5));
    EXPECT_EQ(s.r().curpar[0], 0.4f);
    // (2^31 - 1) / 2^31 of [0, 1] is below 1 in double and rounds to 1 in float.
    EXPECT_EQ(s.r().curpar[1], 1.0f);
}

TEST(random, no_parameters_draws_nothing_and_still_evaluates) {
    session s("params 0\nrandom\n");
    one_reflection(s.r());
    s.r().random.script(nullptr, 0);  // any draw would stop the run
    EXPECT_EQ(s.loop(), 0) << s.message();
    EXPECT_EQ(s.out(), "There are 0 adjustable parameters.\n\n"
                       "ASIGNATION OF RANDOM PARAMETERS:\n"
                       "------------------------------- \n"
                       "Random starting params give S=3.000\n"
                       "Parameters: \nS=3.000 \n\n");
}

TEST(enter_p, words_become_the_current_vector) {
    struct row {
        const char* line;
        const char* values;  // the printed values line
        float p[3];
    };
    const row rows[] = {
        {"enter_p 1.5 -2 0.1", "1.500000  -2.000000  0.100000  \n", {1.5f, -2, 0.1f}},
        // Fewer words: the rest read as 0.
        {"enter_p 1.5", "1.500000  0.000000  0.000000  \n", {1.5f, 0, 0}},
        {"enter_p", "0.000000  0.000000  0.000000  \n", {0, 0, 0}},
        // More words: the extra ones are ignored.
        {"enter_p   7 8  9 10 11", "7.000000  8.000000  9.000000  \n", {7, 8, 9}},
    };
    for (const row& w : rows) {
        session s("params 3\n0 1\n0 1\n0 1\n" + std::string(w.line) + "\nprintpars\n");
        one_reflection(s.r());
        EXPECT_EQ(s.loop(), 0) << s.message();
        const std::string report = s.out();
        const std::string want =
            std::string("PARAMETERS ENTERED:\n------------------ \n") + w.values + "S = 3.000\n";
        EXPECT_NE(report.find(want + "Parameters: "), std::string::npos) << w.line << "\n"
                                                                         << report;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.r().curpar[i], w.p[i]) << w.line;
        EXPECT_EQ(s.r().curpar[dez::SSLOT], 3.0f);
    }
}
