/*
 * Checks putmol, which converts the first atoms of the cartesian work copy with the run's
 * conversion matrix, adds a shift and appends the results to the atom list at lastatom. The
 * argument text holds three fixed coordinates and then three signed parameter numbers counted from
 * 1, each adding or subtracting one element of the vector. The remaining tests cover what must
 * stay untouched: the work copy, and the atom list when a call is refused.
 */
#include "builder/placement.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/errout.hpp"
#include "harness.hpp"

using dez::test::failure;
using dez::test::session;

namespace {

// A monoclinic-like conversion matrix with every upper element in use, and a work copy of
// three labelled atoms, the first at the cartesian origin.
void setup(dez::run& r) {
    const float cc[3][3] = {{0.125f, -0.0625f, 0.03125f}, {0, 0.25f, -0.5f}, {0, 0, 0.1f}};
    std::memcpy(r.cellconv, cc, sizeof cc);
    // With the first atom at the origin the matrix adds nothing, so its placed position is the
    // shift alone and can be compared exactly.
    const dez::atom w[3] = {
        {6, 0, 1.0f, "C1", 0, 0, 0}, {8, 1, 0.5f, "O12", 8, 4, 10}, {1, 2, 0.25f, "H3", -2, 1, 3}};
    for (int i = 0; i < 3; ++i) r.wksp[i] = w[i];
    r.nwksp = 3;
}

}  // namespace

TEST(putmol, shift_from_fixed_point_and_signed_parameters) {
    struct row {
        const char* args;
        float a, b, c;  // where the cartesian origin lands
    };
    // A number n uses element n-1 and its sign sets the direction; 0 adds nothing. In the third
    // row 0.5+0.125, 0.5+0.5 and 0.5+0.25 give 0.625, 1 and 0.75. Number 100 reaches v[99], the
    // last parameter.
    const row rows[] = {
        {"0.1 0.2 0.3 0 0 0", 0.1f, 0.2f, 0.3f},
        {"0 0.5 0 0 -3 0", 0, 0.25f, 0},  // element 3 is 0.25
        {"0.5 0.5 0.5 1 2 3", 0.625f, 1.0f, 0.75f},
        {"0.5 0.5 0.5 -1 -2 100", 0.375f, 0.0f, 0.5f + 0.875f},
        {"0.5", 0.5f, 0, 0},  // missing words are 0
        {"", 0, 0, 0},
    };
    for (const row& rw : rows) {
        session s;
        dez::run& r = s.r();
        setup(r);
        dez::parvec v = {};
        v[0] = 0.125f;
        v[1] = 0.5f;
        v[2] = 0.25f;
        v[99] = 0.875f;
        dez::putmol(r, rw.args, 3, v);
        EXPECT_EQ(r.lastatom, 3);
        EXPECT_EQ(r.atoms[0].x, rw.a) << rw.args;
        EXPECT_EQ(r.atoms[0].y, rw.b) << rw.args;
        EXPECT_EQ(r.atoms[0].z, rw.c) << rw.args;
        // Atom 2 at (8, 4, 10) converts to (1 - 0.25 + 0.3125, 1 - 5, 1) from the origin.
        EXPECT_FLOAT_EQ(r.atoms[1].x, rw.a + 1.0625f) << rw.args;
        EXPECT_FLOAT_EQ(r.atoms[1].y, rw.b - 4.0f) << rw.args;
        EXPECT_FLOAT_EQ(r.atoms[1].z, rw.c + 1.0f) << rw.args;
    }
}

TEST(putmol, appends_whole_records_and_copies_after_one_load_differ_by_the_shift) {
    session s;
    dez::run& r = s.r();
    setup(r);
    dez::parvec v = {};
    dez::putmol(r, "0.1 0.2 0.3 0 0 0", 3, v);
    dez::putmol(r, "0.6 -0.3 1.05 0 0 0", 3, v);
    ASSERT_EQ(r.lastatom, 6);
    for (int p = 0; p < 3; ++p) {
        const dez::atom &w = r.wksp[p], &a = r.atoms[p], &b = r.atoms[3 + p];
        for (const dez::atom* c : {&a, &b}) {
            EXPECT_EQ(c->atnumber, w.atnumber);
            EXPECT_EQ(c->attype, w.attype);
            EXPECT_EQ(c->frac, w.frac);
            EXPECT_STREQ(c->atsymbol, w.atsymbol);
        }
        // The shifts differ by 0.6-0.1, -0.3-0.2 and 1.05-0.3. Coordinates are not wrapped into
        // the cell, or the last difference would break. The tolerance covers the separate rounding
        // of each sum.
        EXPECT_NEAR(b.x - a.x, 0.5f, 1e-6f);
        EXPECT_NEAR(b.y - a.y, -0.5f, 1e-6f);
        EXPECT_NEAR(b.z - a.z, 0.75f, 1e-6f);
    }
    // The work copy itself stays cartesian.
    EXPECT_EQ(r.wksp[1].x, 8);
}

TEST(putmol, an_empty_work_copy_places_nothing) {
    session s;
    dez::run& r = s.r();
    setup(r);
    r.lastatom = 7;
    // The count argument decides how many atoms are placed: setup leaves nwksp at 3, yet 0 here
    // adds none.
    dez::putmol(r, "0.1 0.2 0.3 0 0 0", 0, {});
    EXPECT_EQ(r.lastatom, 7);
    EXPECT_EQ(r.atoms[7].atnumber, 0);
}

TEST(putmol, refuses_more_than_NATS_atoms_before_writing_any) {
    session s;
    dez::run& r = s.r();
    setup(r);
    for (int i = 0; i < dez::NATINMOL; ++i) r.wksp[i] = r.wksp[i % 3];
    // 150 + 50 fills the list to exactly 200 and is accepted; 150 + 51 is one too many.
    r.lastatom = 150;
    dez::putmol(r, "0 0 0 0 0 0", 50, {});
    EXPECT_EQ(r.lastatom, 200);
    r.lastatom = 150;
    // Marks the first slot the refused call would fill, so a partial write would show.
    r.atoms[150].atnumber = -7;
    EXPECT_EQ(failure([&] { dez::putmol(r, "0 0 0 0 0 0", 51, {}); }),
              "RECOMPILE -- NATS too small");
    EXPECT_EQ(r.atoms[150].atnumber, -7);
    EXPECT_EQ(r.lastatom, 150);
}

TEST(putmol, refuses_parameter_numbers_beyond_the_vector) {
    struct row {
        const char* args;
        const char* message;
    };
    // The ends 100 and -100 are accepted, which gives an empty failure message. A number too large
    // for 32 bits is held at the lowest int and then refused, so the message shows -2147483648 and
    // not a wrapped value.
    const row rows[] = {
        {"0 0 0 101 0 0", "putmol: parameter number 101 outside -100 to 100"},
        {"0 0 0 0 -101 0", "putmol: parameter number -101 outside -100 to 100"},
        {"0 0 0 0 0 -99999999999", "putmol: parameter number -2147483648 outside -100 to 100"},
        {"0 0 0 100 -100 1", ""},
    };
    for (const row& rw : rows) {
        session s;
        setup(s.r());
        EXPECT_EQ(failure([&] { dez::putmol(s.r(), rw.args, 3, {}); }), rw.message) << rw.args;
    }
}
