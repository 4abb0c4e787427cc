/*
 * Checks the grid command, which scans two parameters in nested loops and prints one line of both
 * values and S per point. Its arguments are position, start, end and step for the first parameter,
 * then the same four for the second. The tests of empty ranges and bad arguments run a script
 * through the command loop. The scan tests build an experiment, call the command directly and
 * compare its lines with S values worked out separately by s_at.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.hpp"
#include "search/grid.hpp"
#include "search/vector.hpp"
#include "search_fixture.hpp"

using dez::SSLOT;
using dez::test::session;

// In the second and fourth rows the outer range is good and only the inner one is empty. Even then
// the outer value must not reach the vector, because values are stored only for points that are
// evaluated.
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
        // Marker values that no row would store, so any write to the vector shows.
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
    // Missing words count as 0. In "0 0 1 0.5 1 0" the second parameter therefore runs from 0 to 0
    // with step 0, and since start equals end its loop would run, so the step is refused. A step
    // of 0 is also refused for the range 1 to 1, although that range holds a single value.
    const row rows[] = {
        {"-1 0 1 0.5 1 0 1 0.5",
         "grid: word 1, the position of the first parameter, is -1, outside 0 to 99"},
        {"100 0 1 0.5 1 0 1 0.5",
         "grid: word 1, the position of the first parameter, is 100, outside 0 to 99"},
        {"0 0 1 0.5 100 0 1 0.5",
         "grid: word 5, the position of the second parameter, is 100, outside 0 to 99"},
        // A position is checked even when no loop runs.
        {"0 2 1 0.5 -3 0 1 0.5",
         "grid: word 5, the position of the second parameter, is -3, outside 0 to 99"},
        {"0 0 1 0 1 0 1 0.5", "grid: word 4, the step of the first parameter, is 0 or below"},
        {"0 0 1 -0.5 1 0 1 0.5", "grid: word 4, the step of the first parameter, is 0 or below"},
        {"0 1 1 0 1 0 1 0.5", "grid: word 4, the step of the first parameter, is 0 or below"},
        {"0 0 1 0.5 1 0 1 0", "grid: word 8, the step of the second parameter, is 0 or below"},
        {"0 0 1 0.5 1 0", "grid: word 8, the step of the second parameter, is 0 or below"},
        // 1e8 + 1 is 1e8 in single precision: the value would never move.
        {"0 1e8 2e8 1 1 0 1 0.5",
         "grid: word 4, the step of the first parameter, is too small to advance it to its end value"},
        {"0 0 1 0.5 1 1e8 2e8 1",
         "grid: word 8, the step of the second parameter, is too small to advance it to its end value"},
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
        // The first newline is also the last character, so the report is exactly one line.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << rw.args;
        EXPECT_EQ(s.r().curpar[SSLOT], 9.0f) << rw.args;
    }
}

namespace {

// The report lines of a scan after its settings line.
std::vector<std::string> point_lines(const std::string& report) {
    std::vector<std::string> lines;
    // Starts after the settings line. Every line of the report must end with a newline, since the
    // search for the next line continues from there.
    std::size_t at = report.find('\n') + 1;
    while (at < report.size()) {
        const std::size_t end = report.find('\n', at);
        lines.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The expected text goes through the same six-decimal format as the report, so values are compared
// as printed and not bit for bit.
std::string point(float x, float y, float s) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%f %f %f", x, y, s);
    return buf;
}

// A run with the two-atom structure and its experiment loaded, ready to scan. The length of the
// report after this set-up is kept in mark, so that scan() returns only what the grid command
// printed. The mark does not move after a scan, so one experiment serves one scan.
struct experiment {
    session s{dez::test::two_atom_structure};
    std::size_t mark = 0;
    experiment() {
        s.loop();
        dez::test::two_atom_experiment(s);
        mark = s.out().size();
    }
    std::vector<std::string> scan(const char* args) {
        dez::cmd_grid(s.r(), "", args);
        return point_lines(s.out().substr(mark));
    }
};

}  // namespace

TEST(grid_scan, outer_parameter_slowest_one_line_per_point) {
    experiment e;
    dez::run& r = e.s.r();
    const std::vector<std::string> lines = e.scan("0 0.25 0.5 0.25 1 0 0.5 0.25");
    const float xs[] = {0.25f, 0.5f}, ys[] = {0, 0.25f, 0.5f};
    std::vector<std::string> want;
    // Two outer values and three inner ones give six lines, with the second column changing
    // fastest.
    for (float x : xs)
        for (float y : ys) want.push_back(point(x, y, dez::test::s_at(r, x, y)));
    EXPECT_EQ(lines, want);
    // The vector is left at the last point, with its S and its structure.
    EXPECT_EQ(r.curpar[0], 0.5f);
    EXPECT_EQ(r.curpar[1], 0.5f);
    EXPECT_EQ(r.curpar[SSLOT], dez::test::s_at(r, 0.5f, 0.5f));
    dez::evaluate(r, r.curpar);  // the atoms of the last point
    EXPECT_EQ(r.atoms[1].x, 0.5f);
}

// The second parameter has start equal to end and so one value, which makes the number of lines
// the count for the first. The running value has to be a repeated sum: 0 + 10 * 0.1 in single
// precision rounds to exactly 1 and would add an eleventh point to the first row.
TEST(grid_scan, running_values_are_single_precision_sums) {
    struct row {
        const char* args;
        int count;         // values of the first parameter
        const char* last;  // the last of them, as printed
    };
    const row rows[] = {
        {"0 0 1 0.1 1 0.5 0.5 1", 10, "0.900000"},  // the tenth sum lands just above 1
        {"0 0 0.5 0.1 1 0.5 0.5 1", 6, "0.500000"},   {"0 0 1 0.25 1 0.5 0.5 1", 5, "1.000000"},
        {"0 0.3 0.3 5 1 0.5 0.5 1", 1, "0.300000"},  // start equal to end: one value
        {"0 0 360 10 1 0.5 0.5 1", 37, "360.000000"},
    };
    for (const row& rw : rows) {
        experiment e;
        const std::vector<std::string> lines = e.scan(rw.args);
        ASSERT_EQ(static_cast<int>(lines.size()), rw.count) << rw.args;
        EXPECT_EQ(lines.back().substr(0, lines.back().find(' ')), rw.last) << rw.args;
    }
}

TEST(grid_scan, equal_positions_put_the_inner_value_in_the_vector) {
    experiment e;
    dez::run& r = e.s.r();
    // Set after the constructor has loaded the experiment. Neither loop touches position 1, so
    // every point is evaluated with 0.625 there.
    r.curpar[1] = 0.625f;
    const std::vector<std::string> lines = e.scan("0 0 0.5 0.5 0 0.25 0.5 0.25");
    const float xs[] = {0, 0.5f}, ys[] = {0.25f, 0.5f};
    std::vector<std::string> want;
    for (float x : xs)
        for (float y : ys) want.push_back(point(x, y, dez::test::s_at(r, y, 0.625f)));
    // Both columns are still printed, though the outer value is overwritten by the inner one
    // before S is worked out. S therefore depends on y alone, and the lines for x = 0 and x = 0.5
    // repeat the same two S values.
    EXPECT_EQ(lines, want);
    EXPECT_EQ(r.curpar[0], 0.5f);
}

TEST(grid_scan, printpars_after_a_scan_shows_the_last_point) {
    experiment e;
    // The first four words address position 1 and the last four position 0, so the printed
    // parameters appear in vector order, 0.25 then 0.625, and not in the order of the arguments.
    e.scan("1 0.5 0.625 0.125 0 0.25 0.25 1");
    const std::size_t mark = e.s.out().size();
    dez::printpars(e.s.r(), e.s.r().curpar);
    char want[128];
    std::snprintf(want, sizeof want, "Parameters: 0.2500 0.6250 \nS=%.3f \n",
                  dez::test::s_at(e.s.r(), 0.25f, 0.625f));
    EXPECT_EQ(e.s.out().substr(mark), want);
}
