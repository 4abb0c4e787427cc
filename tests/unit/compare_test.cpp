// The distance between two solutions: zero for every change that leaves the powder pattern
// alone (an operator and lattice translation per molecule, a permitted origin shift, a free
// shift along a polar axis, inversion, molecules of one kind exchanged), and the plain RMS
// otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "batch/compare.hpp"

namespace {

using dez::group_info;
using dez::site;
using dez::solution;

group_info group(bool centro, std::initializer_list<dez::symop> ops) {
    group_info g;
    g.centrosym = centro ? 1 : 0;
    for (const dez::symop& o : ops) g.ops[static_cast<std::size_t>(g.nsym++)] = o;
    // An orthogonal cell of 10, 8 and 6 Angstrom.
    g.tocart[0][0] = 10;
    g.tocart[1][1] = 8;
    g.tocart[2][2] = 6;
    return g;
}

const dez::symop identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
const dez::symop screw_b = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 0.5f, 0}};

// Two molecules of three atoms (C, C, O), both from one stored molecule.
solution two_molecules() {
    solution s;
    const site atoms[] = {{6, 0, 0.11f, 0.21f, 0.31f}, {6, 0, 0.23f, 0.18f, 0.36f},
                          {8, 0, 0.16f, 0.33f, 0.27f}, {6, 1, 0.61f, 0.72f, 0.12f},
                          {6, 1, 0.70f, 0.79f, 0.20f}, {8, 1, 0.58f, 0.64f, 0.05f}};
    for (const site& a : atoms) s.sites[static_cast<std::size_t>(s.nats++)] = a;
    return s;
}

solution moved(solution s, const std::function<void(site&)>& f) {
    for (int i = 0; i < s.nats; ++i) f(s.sites[static_cast<std::size_t>(i)]);
    return s;
}

TEST(solution_rms, changes_that_keep_the_pattern_cost_nothing) {
    const group_info p21 = group(false, {identity, screw_b});
    const solution ref = two_molecules();
    struct row {
        const char* what;
        solution a;
        double want;
    };
    const row rows[] = {
        {"identical", ref, 0},
        {"second molecule by the screw axis and a lattice translation",
         moved(ref,
               [](site& s) {
                   if (s.mol == 1) s = {s.atnumber, 1, -s.x + 1, s.y + 0.5f, -s.z - 2};
               }),
         0},
        {"free shift along the polar axis b", moved(ref, [](site& s) { s.y += 0.237f; }), 0},
        {"origin shift by a half along a and c",
         moved(ref, [](site& s) { s.x += 0.5f, s.z += 0.5f; }), 0},
        {"inverted through the origin",
         moved(ref, [](site& s) { s.x = -s.x, s.y = -s.y, s.z = -s.z; }), 0},
        {"the two molecules exchanged", moved(ref, [](site& s) { s.mol = 1 - s.mol; }), 0},
    };
    for (const row& r : rows) EXPECT_NEAR(dez::solution_rms(p21, r.a, ref), r.want, 1e-4) << r.what;

    solution off = ref;
    off.sites[0].x += 0.01f;  // 0.1 Angstrom of 10
    EXPECT_NEAR(dez::solution_rms(p21, off, ref), std::sqrt(0.01 / 6), 1e-4);
    // Along the polar axis the shift is found even when no atom sits on its partner.
    solution shaken = moved(ref, [](site& s) { s.y += 0.3f; });
    shaken.sites[2].y += 0.01f;  // the two oxygens, the rarest element
    shaken.sites[5].y -= 0.01f;
    EXPECT_NEAR(dez::solution_rms(p21, shaken, ref), std::sqrt(2 * 0.08 * 0.08 / 6), 2e-3);
    // A quarter along a is no origin of P21: the structure is another one.
    EXPECT_GT(dez::solution_rms(p21, moved(ref, [](site& s) { s.x += 0.25f; }), ref), 0.5);
}

TEST(solution_rms, centrosymmetric_group_fixes_the_origin_to_its_halves) {
    const group_info p1bar = group(true, {identity});
    const solution ref = two_molecules();
    EXPECT_NEAR(dez::solution_rms(p1bar, moved(ref, [](site& s) { s.y += 0.5f; }), ref), 0, 1e-4);
    EXPECT_NEAR(dez::solution_rms(p1bar,
                                  moved(ref,
                                        [](site& s) {
                                            if (s.mol == 0) s.x = -s.x, s.y = -s.y, s.z = -s.z;
                                        }),
                                  ref),
                0, 1e-4);
    // No axis is polar: a shift along b that is not a half moves the structure.
    EXPECT_GT(dez::solution_rms(p1bar, moved(ref, [](site& s) { s.y += 0.1f; }), ref), 0.3);
}

// The mapping found brings every atom onto a reference atom of its element, on the lattice
// image beside it (no translation left to make), for every change that keeps the pattern.
TEST(match_solutions, the_moved_structure_lies_on_the_reference) {
    const group_info p21 = group(false, {identity, screw_b});
    const solution ref = two_molecules();
    const std::function<void(site&)> changes[] = {
        [](site&) {},
        [](site& s) {
            if (s.mol == 1) s = {s.atnumber, 1, -s.x + 1, s.y + 0.5f, -s.z - 2};
        },
        [](site& s) { s.y += 0.237f; },
        [](site& s) { s.x += 0.5f, s.z += 0.5f; },
        [](site& s) { s.x = -s.x + 3, s.y = -s.y, s.z = -s.z; },
        [](site& s) { s.mol = 1 - s.mol; },
    };
    for (const auto& change : changes) {
        const solution a = moved(ref, change);
        const dez::solution_match m = dez::match_solutions(p21, a, ref);
        EXPECT_NEAR(m.rms, dez::solution_rms(p21, a, ref), 1e-9);
        EXPECT_NEAR(m.rms, 0, 1e-4);
        EXPECT_EQ(m.op_of_molecule.size(), 2u);
        for (int i = 0; i < m.moved.nats; ++i) {
            const site& x = m.moved.sites[static_cast<std::size_t>(i)];
            double nearest = 1e9;
            for (int j = 0; j < ref.nats; ++j) {
                const site& r = ref.sites[static_cast<std::size_t>(j)];
                if (r.atnumber == x.atnumber)
                    nearest = std::min(nearest, double(std::fabs(x.x - r.x)) +
                                                    std::fabs(x.y - r.y) + std::fabs(x.z - r.z));
            }
            EXPECT_LT(nearest, 1e-4) << "atom " << i;
        }
    }
    // A structure off by 0.1 Angstrom in one atom keeps that offset, and only that.
    solution off = ref;
    off.sites[0].x += 0.01f;
    const dez::solution_match m = dez::match_solutions(p21, moved(off, changes[1]), ref);
    EXPECT_NEAR(m.moved.sites[0].x - ref.sites[0].x, 0.01, 1e-5);
    EXPECT_NEAR(m.moved.sites[4].z, ref.sites[4].z, 1e-5);
}

TEST(solution_rms, elements_must_match) {
    const group_info p21 = group(false, {identity, screw_b});
    const solution ref = two_molecules();
    const solution swapped = moved(ref, [](site& s) { s.atnumber = s.atnumber == 6 ? 8 : 6; });
    EXPECT_GT(dez::solution_rms(p21, swapped, ref), 0.3);
}

}  // namespace
