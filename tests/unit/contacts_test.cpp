// Contacts between molecules: the shortest against a search over many more lattice
// translations, in an oblique cell; atoms of one molecule and a molecule's own completion on a
// special position never count; hydrogen never counts; the radii are gemmi's.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>

#include <cmath>
#include <limits>
#include <utility>

#include "calc/contacts.hpp"
#include "core/rng.hpp"

namespace {

using dez::group_info;
using dez::site;
using dez::solution;

const dez::symop identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
const dez::symop screw_b = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 0.5f, 0}};

// A cell from its edges and angles (degrees): a along x, b in the xy plane.
void set_cell(group_info& g, double a, double b, double c, double al, double be, double ga) {
    const double d = 57.29577951, ca = std::cos(al / d), cb = std::cos(be / d),
                 cg = std::cos(ga / d), sg = std::sin(ga / d);
    const double cx = c * cb, cy = c * (ca - cb * cg) / sg;
    g.tocart[0][0] = a;
    g.tocart[0][1] = b * cg;
    g.tocart[0][2] = cx;
    g.tocart[1][1] = b * sg;
    g.tocart[1][2] = cy;
    g.tocart[2][2] = std::sqrt(c * c - cx * cx - cy * cy);
}

// Strongly oblique cells, where the nearest copy is often not the one of the rounded
// difference: P2(1) and P2(1)/m with beta 128 degrees, and P-1 with three far-off angles.
group_info oblique(int kind) {
    group_info g;
    g.ops[0] = identity;
    g.nsym = 1;
    if (kind < 2) {
        g.ops[static_cast<std::size_t>(g.nsym++)] = screw_b;
        g.centrosym = kind;
        set_cell(g, 7, 9, 11, 90, 128, 90);
    } else {
        g.centrosym = 1;
        set_cell(g, 6, 8, 12, 70, 118, 63);
    }
    return g;
}

// The shortest distance by brute force over translations -3 to 3: with `own`, of each atom to
// its own copies only; otherwise of any two atoms, but for pairs of one molecule under the
// identity with no translation.
double brute_shortest(const group_info& g, const solution& s, bool own = false) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < s.nats; ++i)
        for (int j = 0; j < s.nats; ++j)
            for (int sign = 1; sign >= (g.centrosym ? -1 : 1); sign -= 2)
                for (int o = 0; o < g.nsym; ++o) {
                    const site& a = s.sites[static_cast<std::size_t>(i)];
                    const site& b = s.sites[static_cast<std::size_t>(j)];
                    if (own ? i != j : a.atnumber <= 1 || b.atnumber <= 1) continue;
                    const dez::symop& op = g.ops[static_cast<std::size_t>(o)];
                    const double bx[3] = {b.x, b.y, b.z}, ax[3] = {a.x, a.y, a.z};
                    double y[3];
                    for (int k = 0; k < 3; ++k)
                        y[k] = sign * (op.trans[k] + op.rot[k][0] * bx[0] + op.rot[k][1] * bx[1] +
                                       op.rot[k][2] * bx[2]);
                    for (int t0 = -3; t0 <= 3; ++t0)
                        for (int t1 = -3; t1 <= 3; ++t1)
                            for (int t2 = -3; t2 <= 3; ++t2) {
                                const bool self = o == 0 && sign == 1 && t0 == 0 && t1 == 0 &&
                                                  t2 == 0 && a.mol == b.mol;
                                if (self) continue;
                                const double d[3] = {y[0] + t0 - ax[0], y[1] + t1 - ax[1],
                                                     y[2] + t2 - ax[2]};
                                double s2 = 0;
                                for (int k = 0; k < 3; ++k) {
                                    const double c = g.tocart[k][0] * d[0] + g.tocart[k][1] * d[1] +
                                                     g.tocart[k][2] * d[2];
                                    s2 += c * c;
                                }
                                best = std::min(best, std::sqrt(s2));
                            }
                }
    return best;
}

TEST(contacts, shortest_agrees_with_a_wide_search_in_an_oblique_cell) {
    dez::rng random;
    random.seed(17);
    auto u = [&] { return static_cast<float>(random.next() / 2147483648.0); };
    for (int kind = 0; kind < 3; ++kind)
        for (int trial = 0; trial < 40; ++trial) {
            const group_info g = oblique(kind);
            solution s;
            // Two molecules of three atoms each, a hydrogen among them, anywhere in the cell
            // but near a special position (the brute force has no rule for them).
            do {
                s.nats = 0;
                for (int m = 0; m < 2; ++m)
                    for (int k = 0; k < 3; ++k)
                        s.sites[static_cast<std::size_t>(s.nats++)] = {k == 2 ? 1 : 6 + m, m, u(),
                                                                       u(), u()};
            } while (brute_shortest(g, s, true) < 0.5);
            const dez::contact_check c = dez::check_contacts(g, s);
            ASSERT_GE(c.shortest.distance, 0);
            EXPECT_NEAR(c.shortest.distance, brute_shortest(g, s), 1e-9) << kind << " " << trial;
            EXPECT_LE(c.tightest.ratio, c.shortest.ratio);
            EXPECT_NE(s.sites[static_cast<std::size_t>(c.shortest.i)].atnumber, 1);
        }
}

TEST(contacts, a_lone_atom_meets_its_own_translations) {
    group_info g;
    g.nsym = 1;
    g.ops[0] = identity;
    for (int k = 0; k < 3; ++k) g.tocart[k][k] = 5 + k;
    solution s;
    s.sites[0] = {6, 0, 0.2f, 0.3f, 0.4f};
    s.nats = 1;
    const dez::contact_check c = dez::check_contacts(g, s);
    EXPECT_NEAR(c.shortest.distance, 5, 1e-6);
    EXPECT_NEAR(c.shortest.ratio, 5 / 3.4, 1e-6);
    EXPECT_FALSE(c.impossible());
    // Hydrogen alone has no contact at all.
    s.sites[0].atnumber = 1;
    EXPECT_LT(dez::check_contacts(g, s).shortest.distance, 0);
}

TEST(contacts, a_molecule_completed_by_an_inversion_centre_is_one_molecule) {
    // Half of a ferrocene-like molecule: the metal on the centre at the origin, two ring
    // atoms beside it whose inverted copies complete the molecule 2 Angstrom from the metal.
    group_info g;
    g.nsym = 1;
    g.centrosym = 1;
    g.ops[0] = identity;
    for (int k = 0; k < 3; ++k) g.tocart[k][k] = 10;
    solution s;
    s.sites[0] = {26, 0, 0, 0, 0};
    s.sites[1] = {6, 0, 0.14f, 0.14f, 0.0f};
    s.sites[2] = {6, 0, 0.14f, 0.0f, 0.14f};
    s.nats = 3;
    dez::contact_check c = dez::check_contacts(g, s);
    // The nearest other molecule is the lattice translation's: 10 A less the ring's reach.
    EXPECT_GT(c.shortest.distance, 7);
    EXPECT_FALSE(c.impossible());
    // Moved off the centre by 0.5 A, the molecule overlaps its inverted copy.
    for (int k = 0; k < 3; ++k) s.sites[static_cast<std::size_t>(k)].x += 0.05f;
    c = dez::check_contacts(g, s);
    EXPECT_LT(c.shortest.distance, 1.1);
    EXPECT_TRUE(c.impossible());
}

TEST(contacts, short_contacts_lists_what_lies_inside_the_sum_less_the_margin) {
    group_info g;
    g.nsym = 1;
    g.ops[0] = identity;
    for (int k = 0; k < 3; ++k) g.tocart[k][k] = 20;
    solution s;
    // Two molecules: O...O at 2.6 A (a hydrogen bond) and C...C at 3.6 A.
    s.sites[0] = {8, 0, 0.1f, 0.1f, 0.1f};
    s.sites[1] = {8, 1, 0.1f + 2.6f / 20, 0.1f, 0.1f};
    s.sites[2] = {6, 0, 0.5f, 0.5f, 0.5f};
    s.sites[3] = {6, 1, 0.5f, 0.5f + 3.6f / 20, 0.5f};
    s.nats = 4;
    dez::contact out[8];
    ASSERT_EQ(dez::short_contacts(g, s, 0.2, out, 8), 1);
    EXPECT_NEAR(out[0].distance, 2.6, 1e-5);
    EXPECT_EQ(dez::short_contacts(g, s, -0.5, out, 8), 2);
    EXPECT_NEAR(out[1].distance, 3.6, 1e-5);
    EXPECT_EQ(dez::short_contacts(g, s, -0.5, out, 1), 1);
}

TEST(contacts, radii_are_gemmis) {
    for (int z = 0; z <= 92; ++z) EXPECT_EQ(dez::vdw_radius(z), gemmi::Element(z).vdw_r()) << z;
    EXPECT_EQ(dez::vdw_radius(-1), 1.0f);
    EXPECT_EQ(dez::vdw_radius(500), 1.0f);
}

// An ion and the atoms that coordinate it sit at about the sum of their covalent radii, far
// inside the van der Waals sum: the published Ca-O contacts of aragonite (2.41 to 2.65 A) are
// possible, and a Ca far closer to an O than any crystal has still is not.
TEST(contacts, a_metal_is_held_against_covalent_radii) {
    EXPECT_DOUBLE_EQ(dez::contact_sum(6, 8), double(dez::vdw_radius(6)) + dez::vdw_radius(8));
    EXPECT_DOUBLE_EQ(dez::contact_sum(20, 8),
                     double(gemmi::Element(20).covalent_r()) + gemmi::Element(8).covalent_r());
    EXPECT_DOUBLE_EQ(dez::contact_sum(8, 11), dez::contact_sum(11, 8));
    group_info g;
    g.ops[0] = identity;
    g.nsym = 1;
    set_cell(g, 20, 20, 20, 90, 90, 90);
    solution s;
    s.nats = 2;
    s.sites[0] = {20, 0, 0.5f, 0.5f, 0.5f};
    for (const auto& [d, impossible] : {std::pair{2.41, false}, {1.2, true}}) {
        s.sites[1] = {8, 1, 0.5f + float(d / 20), 0.5f, 0.5f};
        const dez::contact_check c = dez::check_contacts(g, s);
        EXPECT_NEAR(c.tightest.distance, d, 1e-5) << d;
        EXPECT_EQ(c.impossible(), impossible) << d;
    }
}

}  // namespace
