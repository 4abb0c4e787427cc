#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

using dez::SSLOT;
using dez::test::session;

TEST(grid, start_above_end_prints_the_settings_line_only_and_evaluates_nothing) {
    struct row {
        const char* args;
        const char* report;
    };
    const row rows[] = {
        {"0 2 1 0.5 1 0 1 0.5",
         "grid: 0 from 2.000000 to 1.000000 in steps of 0.500000, 1 from 0.000000 to 1.000000 in steps of 0.500000\n"},
        {"0 0 1 0.5 1 3 1 0.5",
         "grid: 0 from 0.000000 to 1.000000 in steps of 0.500000, 1 from 3.000000 to 1.000000 in steps of 0.500000\n"},
        // The steps of loops that never run are not looked at.
        {"0 2 1 0 1 0 1 -1",
         "grid: 0 from 2.000000 to 1.000000 in steps of 0.000000, 1 from 0.000000 to 1.000000 in steps of -1.000000\n"},
        {"0 0 1 0.5 1 3 1 0",
         "grid: 0 from 0.000000 to 1.000000 in steps of 0.500000, 1 from 3.000000 to 1.000000 in steps of 0.000000\n"},
    };
    for (const row& rw : rows) {
        session s(std::string("grid ") + rw.args + "\n");
        dez::run& r = s.r();
        r.npar = 2;
        r.curpar[0] = 7;
        r.curpar[1] = 8;
        r.curpar[SSLOT] = 9;
        EXPECT_EQ(s.loop(), 0) << rw.args << ": " << s.message();
        EXPECT_EQ(s.out(), rw.report);
        EXPECT_EQ(r.curpar[0], 7.0f);
        EXPECT_EQ(r.curpar[1], 8.0f);
        EXPECT_EQ(r.curpar[SSLOT], 9.0f);
    }
}

TEST(grid, bad_positions_and_steps_stop_the_run_before_the_scan) {
    struct row {
        const char* args;
        const char* message;
    };
    const row rows[] = {
        {"-1 0 1 0.5 1 0 1 0.5", "grid: word 1, the position of the first parameter, is -1, outside 0 to 99"},
        {"100 0 1 0.5 1 0 1 0.5", "grid: word 1, the position of the first parameter, is 100, outside 0 to 99"},
        {"0 0 1 0.5 100 0 1 0.5", "grid: word 5, the position of the second parameter, is 100, outside 0 to 99"},
        // A position is checked even when no loop runs.
        {"0 2 1 0.5 -3 0 1 0.5", "grid: word 5, the position of the second parameter, is -3, outside 0 to 99"},
        {"0 0 1 0 1 0 1 0.5", "grid: word 4, the step of the first parameter, is 0 or below"},
        {"0 0 1 -0.5 1 0 1 0.5", "grid: word 4, the step of the first parameter, is 0 or below"},
        {"0 1 1 0 1 0 1 0.5", "grid: word 4, the step of the first parameter, is 0 or below"},
        {"0 0 1 0.5 1 0 1 0", "grid: word 8, the step of the second parameter, is 0 or below"},
        {"0 0 1 0.5 1 0", "grid: word 8, the step of the second parameter, is 0 or below"},
        // 1e8 + 1 is 1e8 in single precision: the value would never move.
        {"0 1e8 2e8 1 1 0 1 0.5", "grid: word 4, the step of the first parameter, is too small to advance it to its end value"},
        {"0 0 1 0.5 1 1e8 2e8 1", "grid: word 8, the step of the second parameter, is too small to advance it to its end value"},
    };
    for (const row& rw : rows) {
        session s(std::string("grid ") + rw.args + "\n");
        s.r().npar = 2;
        s.r().curpar[SSLOT] = 9;
        EXPECT_EQ(s.loop(), 1) << rw.args;
        EXPECT_EQ(s.message(), rw.message) << rw.args;
        // The settings line is out, no point is.
        const std::string out = s.out();
        EXPECT_EQ(out.find("grid: "), 0u) << rw.args;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << rw.args;
        EXPECT_EQ(s.r().curpar[SSLOT], 9.0f) << rw.args;
    }
}
