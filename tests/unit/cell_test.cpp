/*
 * Feeds short command scripts to a session and checks how the lattice and lambda commands behave.
 * Each script goes in as text, loop() runs it, and the test then reads the printed output, the
 * message or the stored run values. A loop() result of 0 stands for a script that ran through, 1
 * for one that was stopped.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

using dez::test::session;

TEST(lattice, report_volume_and_matrix) {
    struct row {
        const char* line;
        std::string report;
    };
    // The matrix is the inverse of the cell axes, with a along x. For gamma 120, entry [0][1] is
    // -cos(120) / (10 sin(120)) = 0.057735, and the volume is 10 * 10 * 12 * sin(120) = 1039.2.
    const row rows[] = {
        {"lattice 10 10 12 90 90 120",
         "CELL PARAMETERS: \n-----------------\n"
         "a, b, c, alpha, beta, gamma (Angstrom and deg.) = 10.0000 10.0000 12.0000 90.000 90.000 120.000 \n\n"
         "Cell volume = 1039.2\n\n"
         "Calculated cellconv[3][3] matrix \n"
         " 0.100000 0.057735 0.000000 \n"
         " 0.000000 0.115470 0.000000 \n"
         " 0.000000 0.000000 0.083333 \n\n"},
        {"lattice 5 6 7 90 100 90",
         "CELL PARAMETERS: \n-----------------\n"
         "a, b, c, alpha, beta, gamma (Angstrom and deg.) = 5.0000 6.0000 7.0000 90.000 100.000 90.000 \n\n"
         "Cell volume = 206.8\n\n"
         "Calculated cellconv[3][3] matrix \n"
         " 0.200000 0.000000 0.035265 \n"
         " 0.000000 0.166667 0.000000 \n"
         " 0.000000 0.000000 0.145061 \n\n"},
    };
    for (const row& rw : rows) {
        session s(std::string(rw.line) + "\n");
        EXPECT_EQ(s.loop(), 0);
        EXPECT_EQ(s.out(), rw.report) << rw.line;
    }
}

TEST(lattice, cubic_cell_and_missing_values_keep_earlier_ones) {
    session s("lattice 10 10 10 90 90 90\nlattice 20\n");
    s.loop();
    // The second line gives only a, so b, c and the angles stay at 10 and 90.
    EXPECT_FLOAT_EQ(s.r().volume, 20 * 10 * 10);
    EXPECT_FLOAT_EQ(s.r().cellb, 10);
    EXPECT_NEAR(s.r().cellconv[0][0], 0.05, 1e-7);
    EXPECT_NEAR(s.r().cellconv[2][2], 0.1, 1e-7);
}

// Edges and angles that close no cell stop the run after the line that shows them; the cells
// nearest to them that do close still run.
TEST(lattice, a_cell_without_volume_stops_the_run) {
    const char* refused[] = {
        "lattice 5 5 5 60 60 170",    // gamma above alpha + beta: c^2 - cx^2 - cy^2 < 0
        "lattice 0 10 10 90 90 90",   // an edge of 0
        "lattice -5 10 10 90 90 90",  // a negative volume
        "lattice 10 10 10 90 90 180",
        "lattice 10 10 10 90 90 0",
        "lattice 10 nan 10 90 90 90",
        "lattice 10 10 10 90 90 1e39",  // infinite in single precision
        "lattice",                      // nothing read before: every value 0
    };
    for (const char* line : refused) {
        // A new session per line keeps the bare "lattice" from inheriting an earlier cell.
        session s(std::string(line) + "\nlambda 1.5\n");
        EXPECT_EQ(s.loop(), 1) << line;
        EXPECT_EQ(s.message(),
                  "lattice: these edges and angles make no cell (its volume is not a positive "
                  "number)")
            << line;
        EXPECT_EQ(s.out().find("Cell volume"), std::string::npos) << line;
        // The lambda line would print this heading, so its absence shows that nothing ran after
        // the refusal.
        EXPECT_EQ(s.out().find("WAVELENGTH"), std::string::npos) << line;
    }
    // 119 is just under alpha + beta = 120; the tiny cell has volume 1e-9, positive though one
    // printed decimal would show 0.0.
    for (const char* line : {"lattice 5 5 5 60 60 119", "lattice 1e-3 1e-3 1e-3 90 90 90"}) {
        session s(std::string(line) + "\n");
        EXPECT_EQ(s.loop(), 0) << line;
        EXPECT_GT(s.r().volume, 0) << line;
    }
}

TEST(lambda, sets_and_prints_the_wavelength) {
    // Unlike lattice, a bare lambda resets its value to 0.
    session s("lambda 1.5406\nlambda\n");
    s.loop();
    EXPECT_EQ(s.out(), "WAVELENGTH: \n-----------\nLambda (Angstrom) = 1.540600 \n\n"
                       "WAVELENGTH: \n-----------\nLambda (Angstrom) = 0.000000 \n\n");
    EXPECT_EQ(s.r().lambda, 0.0f);
}
