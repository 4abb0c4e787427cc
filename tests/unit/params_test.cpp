#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"
#include "search/params.hpp"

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
