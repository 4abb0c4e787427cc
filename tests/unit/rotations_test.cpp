/*
 * The tests place a few atoms in the work copy of a fresh session, apply torsions (`rot_axis`) or
 * rotations of the whole body (`rot_body_fix`, `rot_body_var`), and compare the atoms with
 * positions found by hand. Angles come from the statement text or from a parameter vector, whose
 * numbers start at 1 in the text and at 0 in the array. The two vector helpers, `norm_vec` and
 * `setup_rot`, are checked on their own, in the order in which they must be called. A last test
 * turns random molecules and relies only on distances that a rigid motion keeps.
 */
#include "builder/rotations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/errout.hpp"
#include "harness.hpp"

using dez::test::failure;
using dez::test::session;

namespace {

struct pt {
    float x, y, z;
};

// Puts `atoms` into the work copy of the run.
void fill(dez::run& r, const std::vector<pt>& atoms) {
    // Only the coordinates are set; the other members of each atom keep what the session gave
    // them.
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        r.wksp[i].x = atoms[i].x;
        r.wksp[i].y = atoms[i].y;
        r.wksp[i].z = atoms[i].z;
    }
    // This count is the bound for atom numbers in a torsion statement, so it has to match the
    // atoms just written.
    r.nwksp = static_cast<int>(atoms.size());
}

// A tolerance of 0 demands equal values, which the callers use for atoms that must not move at
// all.
void expect_at(const dez::atom& a, pt want, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, want.x, tol) << what;
    EXPECT_NEAR(a.y, want.y, tol) << what;
    EXPECT_NEAR(a.z, want.z, tol) << what;
}

// Differences and squares are taken in double, so that the check adds almost no rounding of its
// own to the float coordinates it judges.
float dist(const dez::atom& a, const dez::atom& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The largest change of a distance over a set of atom pairs, relative to 1 + the distance.
struct largest_change {
    float err = 0;
    int a = 0, b = 0;
    // Keeps the pair with the largest error so far. A distance of 9 that becomes 9.00001 counts as
    // 1e-6; the added 1 keeps tiny distances from turning plain rounding into a large relative
    // error.
    void see(float before, float after, int ia, int ib) {
        const float e = std::fabs(after - before) / (1 + before);
        if (e > err) {
            err = e;
            a = ia;
            b = ib;
        }
    }
};

}  // namespace

TEST(rot_axis, turns_listed_atoms_by_the_right_hand_rule_about_the_bond) {
    struct row {
        std::vector<pt> atoms;
        // Two atom numbers for the bond, a parameter number, then the atoms to move. "1 2 1 3"
        // turns atom 3 about the bond from atom 1 to atom 2 by parameter 1.
        const char* args;
        float theta;
        std::vector<pt> want;
    };
    // The third row can be followed by hand: 120 degrees about (1,1,1) sends x to y, y to z and z
    // to x. Atom 4 lies at (0,1,0) from the pivot, goes to (0,0,1), and adding the pivot back
    // gives (1,1,2).
    const row rows[] = {
        // Bond along +z: counter-clockwise seen from atom 2 looking at atom 1.
        {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, "1 2 1 3", 90, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        // Bond along -x, where the frame is built from the y axis.
        {{{1.5, 0, 0}, {0, 0, 0}, {1.5, 1, 0}},
         "1 2 1 3",
         90,
         {{1.5, 0, 0}, {0, 0, 0}, {1.5, 0, -1}}},
        // Bond off the axes, pivot away from the origin; only atom 4 moves.
        {{{1, 1, 1}, {2, 2, 2}, {2, 1, 1}, {1, 2, 1}},
         "1 2 1 4",
         120,
         {{1, 1, 1}, {2, 2, 2}, {2, 1, 1}, {1, 1, 2}}},
        // Pivot and bond atom listed among the moving atoms stay where they are.
        {{{0, 0, 0}, {0, 0, 2}, {0, 1, 0}}, "1 2 1 1 2 3", -90, {{0, 0, 0}, {0, 0, 2}, {1, 0, 0}}},
        // No moving atoms: nothing changes.
        {{{0, 0, 0}, {0, 0, 2}, {0, 1, 0}}, "1 2 1", 90, {{0, 0, 0}, {0, 0, 2}, {0, 1, 0}}},
        // 0 and 360 degrees leave the atoms in place.
        {{{0.3f, -1, 2}, {1, 0.5f, 2.5f}, {-2, 1.25f, 0.7f}},
         "1 2 1 3",
         0,
         {{0.3f, -1, 2}, {1, 0.5f, 2.5f}, {-2, 1.25f, 0.7f}}},
        {{{0.3f, -1, 2}, {1, 0.5f, 2.5f}, {-2, 1.25f, 0.7f}},
         "1 2 1 3",
         360,
         {{0.3f, -1, 2}, {1, 0.5f, 2.5f}, {-2, 1.25f, 0.7f}}},
    };
    for (const row& rw : rows) {
        session s;
        fill(s.r(), rw.atoms);
        dez::parvec v = {};
        // Parameter 1 of the statement is element 0 of the vector.
        v[0] = rw.theta;
        dez::rot_axis(s.r(), rw.args, v);
        const std::string what = std::string(rw.args) + " by " + std::to_string(rw.theta);
        for (std::size_t i = 0; i < rw.want.size(); ++i)
            expect_at(s.r().wksp[i], rw.want[i], 2e-6f, what + ", atom " + std::to_string(i + 1));
    }
}

TEST(rot_axis, pivot_listed_as_moving_stays_exactly) {
    session s;
    fill(s.r(), {{0.1f, 0.2f, 0.3f}, {1.7f, -0.4f, 2.9f}});
    dez::parvec v = {};
    v[4] = 37;
    // Parameter 5 is v[4], and the last 1 lists the pivot itself. The comparison is exact because
    // even subtracting the pivot and adding it back could round a coordinate. The double blank
    // shows that spacing between numbers is free.
    dez::rot_axis(s.r(), "1  2 5 1", v);
    EXPECT_EQ(s.r().wksp[0].x, 0.1f);
    EXPECT_EQ(s.r().wksp[0].y, 0.2f);
    EXPECT_EQ(s.r().wksp[0].z, 0.3f);
}

TEST(body_rotation, ninety_degrees_about_each_axis_turns_clockwise_seen_from_the_axis) {
    struct row {
        const char* axis;
        pt from, to;
    };
    // The sense is opposite to that of a torsion: 90 about z takes (1,0,0) to (0,-1,0), not to
    // (0,1,0). Either case of the axis letter works, and "yes" counts as y because only the first
    // letter matters.
    const row rows[] = {
        {"z", {1, 0, 0}, {0, -1, 0}}, {"z", {0, 1, 0}, {1, 0, 0}},   {"Z", {1, 0, 0}, {0, -1, 0}},
        {"x", {0, 1, 0}, {0, 0, -1}}, {"X", {0, 1, 0}, {0, 0, -1}},  {"y", {1, 0, 0}, {0, 0, 1}},
        {"Y", {1, 0, 0}, {0, 0, 1}},  {"yes", {1, 0, 0}, {0, 0, 1}}, {"z", {0, 0, 0}, {0, 0, 0}},
    };
    for (const row& rw : rows) {
        // The same turn as a fixed angle and as parameter 3; every atom of the work copy moves.
        for (int var = 0; var < 2; ++var) {
            session s;
            // Two equal atoms show that more than the first one turns; the third sits on the
            // origin, which lies on all three axes and so must stay put.
            fill(s.r(), {rw.from, rw.from, {0, 0, 0}});
            dez::parvec v = {};
            v[2] = 90;
            // The number after the axis is an angle for `rot_body_fix` but a parameter number for
            // `rot_body_var`, where 3 selects v[2].
            const std::string args = std::string(rw.axis) + (var ? " 3" : " 90");
            if (var)
                dez::rot_body_var(s.r(), args.c_str(), 2, v);
            else
                dez::rot_body_fix(s.r(), args.c_str(), 2);
            const std::string what = (var ? "rot_body_var " : "rot_body_fix ") + args;
            expect_at(s.r().wksp[0], rw.to, 1e-7f, what);
            expect_at(s.r().wksp[1], rw.to, 1e-7f, what);
            expect_at(s.r().wksp[2], {0, 0, 0}, 0, what + ", origin");
        }
    }
}

TEST(body_rotation, turns_only_the_first_n_atoms_and_composes_in_order) {
    session s;
    fill(s.r(), {{1, 0, 0}, {1, 0, 0}});
    // The starting point reveals the order: with x first, (1,0,0) would stay on its axis and the z
    // turn would then leave it at (0,-1,0).
    dez::rot_body_fix(s.r(), "z 90", 1);  // (1,0,0) -> (0,-1,0)
    dez::rot_body_fix(s.r(), "x 90", 1);  // (0,-1,0) -> (0,0,1)
    expect_at(s.r().wksp[0], {0, 0, 1}, 1e-7f, "z then x");
    expect_at(s.r().wksp[1], {1, 0, 0}, 0, "atom 2 beyond n");
}

TEST(rotations, malformed_statements_stop_the_run) {
    struct row {
        int statement;  // 0 rot_axis, 1 rot_body_fix, 2 rot_body_var
        std::vector<pt> atoms;
        const char* args;
        const char* message;
    };
    const std::vector<pt> three = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    // Atoms 1 and 2 coincide here although their numbers differ, so the bond has no direction.
    // That is refused even when no atom is listed to move.
    const std::vector<pt> same = {{1, 2, 3}, {1, 2, 3}, {1, 0, 0}};
    // A number missing from a torsion statement counts as 0 and fails the range check: "" stops at
    // atom number 0, "1 2" at parameter number 0. A body rotation without a number has its own
    // message. A number too large for an int is held at 2147483647, and so is refused as well.
    const row rows[] = {
        {0, same, "1 2 1 3", "atom1=atom2 in rot_axis_var."},
        {0, same, "1 2 1", "atom1=atom2 in rot_axis_var."},
        {0, three, "2 2 1 3", "atom1=atom2 in rot_axis_var."},
        {0, three, "", "rot_axis: atom number 0 outside the 3 atoms of the work copy"},
        {0, three, "1 4 1", "rot_axis: atom number 4 outside the 3 atoms of the work copy"},
        {0, three, "1 2 1 3 9", "rot_axis: atom number 9 outside the 3 atoms of the work copy"},
        {0, {}, "1 2 1", "rot_axis: atom number 1 outside the 0 atoms of the work copy"},
        {0, three, "1 2", "rot_axis: parameter number 0 outside 1 to 100"},
        {0, three, "1 2 101", "rot_axis: parameter number 101 outside 1 to 100"},
        {1, three, "z", "in rot_body_fix, no params"},
        {1, three, "   ", "in rot_body_fix, no params"},
        {2, three, "x", "in rot_body_var, no params"},
        {1, three, "q 90", "in rot_body_fix, cant understand axis"},
        {1, three, "1 90", "in rot_body_fix, cant understand axis"},
        {2, three, "a 1", "in rot_body_fix, cant understand axis"},
        {2, three, "w 1", "in rot_body_fix, cant understand axis"},
        {2, three, "z 0", "rot_body_var: parameter number 0 outside 1 to 100"},
        {2, three, "z 101", "rot_body_var: parameter number 101 outside 1 to 100"},
        {2, three, "z 99999999999", "rot_body_var: parameter number 2147483647 outside 1 to 100"},
    };
    for (const row& rw : rows) {
        session s;
        fill(s.r(), rw.atoms);
        dez::parvec v = {};
        const int n = static_cast<int>(rw.atoms.size());
        // `failure` hands back the message with which the statement stopped the run. Just one of
        // the three calls is made per row, chosen by `statement`.
        const std::string got = failure([&] {
            if (rw.statement == 0) dez::rot_axis(s.r(), rw.args, v);
            if (rw.statement == 1) dez::rot_body_fix(s.r(), rw.args, n);
            if (rw.statement == 2) dez::rot_body_var(s.r(), rw.args, n, v);
        });
        EXPECT_EQ(got, rw.message) << rw.statement << " \"" << rw.args << "\"";
    }
}

TEST(rotations, parameter_numbers_1_and_100_reach_the_ends_of_the_vector) {
    session s;
    dez::parvec v = {};
    v[0] = 90;
    v[99] = -90;
    // An angle of 45 here would spoil both expected positions if a parameter number were mapped to
    // this slot by mistake.
    v[dez::SSLOT] = 45;  // the S slot is never an angle
    fill(s.r(), {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}});
    dez::rot_axis(s.r(), "1 2 1 3", v);       // +90 about +z: (1,0,0) -> (0,1,0)
    dez::rot_body_var(s.r(), "z 100", 4, v);  // -90 clockwise about z: (x,y) -> (-y,x)
    // Atom 3 takes both turns: (1,0,0) to (0,1,0) by the torsion, then to (-1,0,0) by the body
    // rotation. Atom 4 is not listed in the torsion, so it shows the second turn alone.
    expect_at(s.r().wksp[2], {-1, 0, 0}, 1e-6f, "torsion, then body rotation");
    expect_at(s.r().wksp[3], {0, 1, 0}, 1e-6f, "body rotation");
}

TEST(norm_vec, normalises_or_refuses_a_null_vector) {
    float a[3] = {3, 0, -4};
    // The vector is scaled in place, here by its length 5, and 1 is returned. A vector that is too
    // short returns 0 and is left as it was.
    EXPECT_EQ(dez::norm_vec(a), 1);
    EXPECT_FLOAT_EQ(a[0], 0.6f);
    EXPECT_FLOAT_EQ(a[2], -0.8f);
    float b[3] = {1e-6f, 0, 0};  // squared length 1e-12
    EXPECT_EQ(dez::norm_vec(b), 0);
    EXPECT_EQ(b[0], 1e-6f);
    // Together with the previous vector this brackets the limit: it lies somewhere between squared
    // lengths of 1e-12 and 4e-10.
    float c[3] = {2e-5f, 0, 0};  // squared length 4e-10
    EXPECT_EQ(dez::norm_vec(c), 1);
    EXPECT_FLOAT_EQ(c[0], 1);
}

TEST(setup_rot, completes_a_right_handed_orthonormal_frame) {
    const float dirs[][3] = {{1, 0, 0},          {-1, 0, 0},           {0, 1, 0}, {0, 0, -1},
                             {0.6f, 0.6f, 0.3f}, {0.71f, -0.5f, 0.2f}, {1, 1, 1}, {-3, 2, 0.5f}};
    for (const auto& d : dirs) {
        // Only the first row is input. The sevens would break the dot products below if
        // `setup_rot` left any of the other two rows unfilled.
        float f[3][3] = {{d[0], d[1], d[2]}, {7, 7, 7}, {7, 7, 7}};
        // The first row must have unit length before `setup_rot`, which completes the frame around
        // it.
        ASSERT_EQ(dez::norm_vec(f[0]), 1);
        dez::setup_rot(f);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Rows i and j give 1 with themselves and 0 with each other, which covers unit
                // length and right angles in one check.
                const float dot = f[i][0] * f[j][0] + f[i][1] * f[j][1] + f[i][2] * f[j][2];
                EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-6) << d[0] << " " << d[1] << " " << d[2];
            }
        }
        // det(u, v, w) = +1.
        const float det = f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) -
                          f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
                          f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
        // The dot products alone would also accept a mirrored frame with determinant -1, in which
        // a rotation would run the wrong way round.
        EXPECT_NEAR(det, 1, 1e-6);
    }
}

// Random molecules turned by random torsions and body rotations: the distances that a rigid
// motion keeps stay the same to single-precision rounding.
TEST(rotations, distances_within_rigid_parts_are_preserved) {
    // The fixed seed makes a failing trial repeatable with the same build.
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> coord(-8, 8), angle(-720, 720);
    for (int trial = 0; trial < 200; ++trial) {
        session s;
        dez::run& r = s.r();
        // Gives 2 to NATINMOL atoms; a bond needs at least two.
        const int n = 2 + static_cast<int>(gen() % (dez::NATINMOL - 1));
        std::vector<pt> mol;
        for (int i = 0; i < n; ++i) mol.push_back({coord(gen), coord(gen), coord(gen)});
        fill(r, mol);
        dez::parvec v = {};
        // The torsion uses parameter 1, the two variable body rotations use parameters 2 and 3.
        for (int k = 0; k < 3; ++k) v[k] = angle(gen);

        largest_change worst;
        // A torsion about a random bond moving the atoms from a random cut on.
        const int i1 = 1 + static_cast<int>(gen() % n);
        int i2 = 1 + static_cast<int>(gen() % n);
        // Takes the next atom, wrapping from n to 1, so the bond never joins an atom to itself.
        // With n = 5 and i1 = 5 this gives 1.
        if (i2 == i1) i2 = i1 % n + 1;
        const int cut = 1 + static_cast<int>(gen() % n);
        // One element more than there are atoms, so it can be indexed by the atom numbers of the
        // statement.
        std::vector<bool> moves(n + 1, false);
        // As many moving atoms as a statement line holds.
        char args[dez::LINELEN];
        int len = std::snprintf(args, sizeof args, "%d %d 1", i1, i2);
        // At least six bytes remain at each pass: a blank, up to four digits and the terminating
        // zero. Atoms that no longer fit are not marked in `moves` and count as fixed.
        for (int m = cut; m <= n && len < dez::LINELEN - 5; ++m) {
            if (m == i1 || m == i2) continue;
            len += std::snprintf(args + len, sizeof args - static_cast<std::size_t>(len), " %d", m);
            moves[m] = true;
        }
        // The rotation works in place, so the old positions have to be copied first.
        std::vector<dez::atom> before(r.wksp.begin(), r.wksp.begin() + n);
        dez::rot_axis(r, args, v);
        for (int a = 1; a <= n; ++a) {
            for (int b = a + 1; b <= n; ++b) {
                // Rigid together: two moving atoms, two fixed ones, or any atom with the bond.
                const bool axis = a == i1 || a == i2 || b == i1 || b == i2;
                // A torsion changes the distance between a moving and a fixed atom, so such a pair
                // is left out. Atoms of the bond lie on the axis and keep their distance to
                // everything, whichever side it is on.
                if (!axis && moves[a] != moves[b]) continue;
                worst.see(dist(before[a - 1], before[b - 1]), dist(r.wksp[a - 1], r.wksp[b - 1]), a,
                          b);
            }
        }
        ASSERT_LT(worst.err, 5e-6f)
            << "torsion " << args << ", atoms " << worst.a << " " << worst.b;

        worst = {};
        // Body rotations keep every distance of the whole molecule.
        before.assign(r.wksp.begin(), r.wksp.begin() + n);
        const char axes[] = "xyzXYZ";
        char fix[40], var1[8], var2[8];
        std::snprintf(fix, sizeof fix, "%c %.6f", axes[gen() % 6], double(angle(gen)));
        std::snprintf(var1, sizeof var1, "%c 2", axes[gen() % 6]);
        std::snprintf(var2, sizeof var2, "%c 3", axes[gen() % 6]);
        // All three turns cover all n atoms, so no pair is excluded from the comparison that
        // follows, and their rounding errors add up within the one tolerance.
        dez::rot_body_fix(r, fix, n);
        dez::rot_body_var(r, var1, n, v);
        dez::rot_body_var(r, var2, n, v);
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b) {
                worst.see(dist(before[a], before[b]), dist(r.wksp[a], r.wksp[b]), a + 1, b + 1);
            }
        }
        ASSERT_LT(worst.err, 5e-6f)
            << fix << ", " << var1 << ", " << var2 << ", atoms " << worst.a << " " << worst.b;
    }
}
