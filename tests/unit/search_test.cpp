#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "builder/structure.hpp"
#include "core/errout.hpp"
#include "harness.hpp"
#include "search/search.hpp"
#include "search/vector.hpp"
#include "search_fixture.hpp"

using dez::NPAR;
using dez::SSLOT;
using dez::test::failure;
using dez::test::session;

namespace {

void set_range(dez::run& r, int i, float lo, float hi) {
    r.d_range[i] = lo;
    r.d_range[NPAR + i] = hi;
}

void program(dez::run& r, const char* const* lines, int n) {
    for (auto& l : r.putcmd) l[0] = '\0';
    for (int i = 0; i < n; ++i) std::snprintf(r.putcmd[i], dez::LINELEN, "%s", lines[i]);
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

TEST(search_settings, defaults_and_named_values) {
    const dez::search_settings d = dez::parse_search("5000");
    EXPECT_EQ(d.evaluations, 5000);
    EXPECT_EQ(d.replicas, 8);
    // The ends of the ladder come from the problem unless given.
    EXPECT_EQ(d.tmin, 0.0f);
    EXPECT_EQ(d.tmax, 0.0f);
    const dez::search_settings s = dez::parse_search(
        "1e6 replicas=4 tmin=0.01 tmax=0.01 exchange=3 redraw=0 root=1 polish=0 tpolish=1e-4 "
        "lines=0 hop=0 hoplen=7");
    EXPECT_EQ(s.evaluations, 1000000);
    EXPECT_EQ(s.replicas, 4);
    EXPECT_FLOAT_EQ(s.tmin, 0.01f);
    EXPECT_FLOAT_EQ(s.tmax, 0.01f);
    EXPECT_EQ(s.exchange, 3);
    EXPECT_EQ(s.redraw, 0.0f);
    EXPECT_EQ(s.root, 1.0f);
    EXPECT_EQ(s.polish, 0.0f);
    EXPECT_FLOAT_EQ(s.tpolish, 1e-4f);
    EXPECT_EQ(s.lines, 0);
    EXPECT_EQ(d.hop, 10000);
    EXPECT_EQ(d.hoplen, 600);
    EXPECT_EQ(s.hop, 0);
    EXPECT_EQ(s.hoplen, 7);
    const dez::search_settings n =
        dez::parse_search("100 crank=0.5 flip=1 bump=2.5 settle=0 settlelen=40 calibrate=30");
    EXPECT_EQ(n.crank, 0.5f);
    EXPECT_EQ(n.flip, 1);
    EXPECT_EQ(n.bump, 2.5f);
    EXPECT_EQ(n.settle, 0);
    EXPECT_EQ(n.settlelen, 40);
    EXPECT_EQ(n.calibrate, 30);
    // One end given alone: the other is still found from the problem.
    EXPECT_EQ(dez::parse_search("100 tmax=0.5").tmin, 0.0f);
}

TEST(search_settings, refusals) {
    const char* count = "search: the first word must be the number of evaluations";
    const char* setting = "search: \"";
    struct row {
        const char* args;
        const char* message;
    };
    const row rows[] = {
        {"", count},
        {"1", count},  // the start and the result take two
        {"-5", count},
        {"2.5", count},
        {"lots", count},
        {"100x", count},
        {"inf", count},
        {"100 replicas=0", setting},
        {"100 replicas=33", setting},
        {"100 replicas=2.5", setting},
        {"100 tmin=0", setting},
        {"100 tmin=0.2 tmax=0.1", setting},  // a ladder upside down
        {"100 tmax=1e39", setting},          // infinite in single precision
        {"100 tmin=1e-50", setting},         // 0 in single precision
        {"100 exchange=0", setting},
        {"100 redraw=1.5", setting},
        {"100 root=-0.1", setting},
        {"100 polish=0.95", setting},
        {"100 tpolish=0", setting},
        {"100 lines=-1", setting},
        {"100 hop=-1", setting},
        {"100 hop=2.5", setting},
        {"100 hoplen=0", setting},  // a hop that never relaxes
        {"100 crank=1.5", setting},
        {"100 flip=0.5", setting},
        {"100 flip=2", setting},
        {"100 bump=-1", setting},
        {"100 settle=-1", setting},
        {"100 settlelen=2.5", setting},
        {"100 calibrate=-3", setting},
        {"100 tmax=1e-50", setting},  // 0 in single precision, given alone
        {"100 colder=2", setting},
        {"100 replicas", setting},
        {"100 replicas=", setting},
        {"100 =4", setting},
        {"100 replicas=4x", setting},
    };
    for (const row& rw : rows) {
        const std::string m = failure([&] { dez::parse_search(rw.args); });
        EXPECT_TRUE(starts_with(m, rw.message)) << "\"" << rw.args << "\": " << m;
    }
    EXPECT_EQ(failure([] { dez::parse_search("100 colder=2"); }).find("\"colder=2\""),
              std::string("search: ").size());
}

TEST(search_body, angles_of_every_axis_sequence_give_the_matrix_back) {
    const double angles[][3] = {{30, 40, 50}, {200, 310, 95}, {-10, 0.5, 359}, {10, 0, 20},
                                {10, 90, 20}, {10, 180, 20},  {0, 0, 0}};
    int sequences = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c) {
                const int axis[3] = {a, b, c};
                double m[3][3], back[3], again[3][3];
                if (a == b || b == c) {
                    dez::body_matrix(axis, angles[0], m);
                    EXPECT_FALSE(dez::decompose_body(axis, m, back));
                    continue;
                }
                ++sequences;
                for (const auto& ang : angles) {
                    dez::body_matrix(axis, ang, m);
                    ASSERT_TRUE(dez::decompose_body(axis, m, back));
                    dez::body_matrix(axis, back, again);
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j)
                            EXPECT_NEAR(again[i][j], m[i][j], 1e-9)
                                << "axes " << a << b << c << " angles " << ang[0] << " " << ang[1]
                                << " " << ang[2];
                }
            }
    EXPECT_EQ(sequences, 12);
}

TEST(search_body, matrix_turns_as_the_body_statements_do) {
    // "rot_body_var z" by 90 takes (1, 0, 0) to (0, -1, 0); then y by 90 takes it to itself,
    // and x by 90 to (0, 0, 1).
    const int axis[3] = {2, 1, 0};
    const double ang[3] = {90, 90, 90};
    double m[3][3];
    dez::body_matrix(axis, ang, m);
    EXPECT_NEAR(m[0][0], 0, 1e-12);
    EXPECT_NEAR(m[1][0], 0, 1e-12);
    EXPECT_NEAR(m[2][0], 1, 1e-12);
}

TEST(search_groups, position_orientation_and_each_torsion) {
    session s;
    dez::run& r = s.r();
    r.npar = 10;
    r.molecule[0].natinmol = 20;
    r.molecule[1].natinmol = 4;
    const char* lines[] = {
        "getmol 0",
        "rot_axis 2 3 7 4 5 6",
        "rot_axis 8 9 8 10 11",
        "rot_body_var z 4",
        "rot_body_var y 5",
        "rot_body_var z 6",
        "putmol 0 0 0 1 2 3",
        "getmol 1",
        "rot_body_var x 9",
        "rot_axis 1 2 10 3 4",  // after a body turn: no root-side turns
        "putmol 0.5 0 0 0 0 0",
    };
    program(r, lines, 11);
    dez::search_groups g;
    dez::find_groups(r, g);
    ASSERT_EQ(g.ngroups, 6);
    const int want[6][3] = {{0, 1, 2},   {3, 4, 5},   {6, -1, -1},
                            {7, -1, -1}, {8, -1, -1}, {9, -1, -1}};
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 3; ++i) {
            const int at = g.first[k] + i;
            if (want[k][i] < 0) {
                EXPECT_EQ(g.first[k + 1], at) << "group " << k;
                break;
            }
            EXPECT_EQ(g.members[at], want[k][i]) << "group " << k;
        }
    EXPECT_EQ(g.ntors, 3);
    EXPECT_GE(g.torsion[2], 0);
    EXPECT_GE(g.torsion[3], 0);
    EXPECT_EQ(g.torsion[5], -1);
    const dez::torsion_move& t = g.tors[g.torsion[3]];
    EXPECT_TRUE(t.root);
    EXPECT_EQ(t.par, 7);
    EXPECT_EQ(t.i1, 8);
    EXPECT_EQ(t.axis[1], 1);
    EXPECT_EQ(t.orient[2], 5);
    EXPECT_EQ(t.pos[2], 3);
    EXPECT_FALSE(g.tors[2].root);
}

TEST(search_groups, parameters_no_statement_names_move_alone) {
    session s;
    dez::run& r = s.r();
    r.npar = 3;
    const char* lines[] = {"getmol 0", "putmol 0 0 0 0 0 2"};
    program(r, lines, 2);
    dez::search_groups g;
    dez::find_groups(r, g);
    ASSERT_EQ(g.ngroups, 3);
    EXPECT_EQ(g.members[0], 1);
    EXPECT_EQ(g.members[1], 0);
    EXPECT_EQ(g.members[2], 2);
}

// Three parameters in one group (angle, fraction, bounded), moved with scripted draws.
class search_propose : public ::testing::Test {
protected:
    session s;
    dez::search_groups g;
    dez::search_settings set = dez::parse_search("100 redraw=0.25 root=0.5");
    float width[NPAR] = {};
    dez::parvec x{}, trial{};
    void SetUp() override {
        dez::run& r = s.r();
        r.npar = 3;
        set_range(r, 0, 0, 360);
        set_range(r, 1, 0, 1);
        set_range(r, 2, 2, 4);
        const char* lines[] = {"getmol 0", "putmol 0 0 0 1 2 3"};
        program(r, lines, 2);
        dez::find_groups(r, g);
        for (float& w : width) w = 0.25f;
        x[0] = 350;
        x[1] = 0.1f;
        x[2] = 3.9f;
        x[SSLOT] = 7;
    }
    dez::trial_kind run_with(const int32_t* draws, std::size_t n) {
        s.r().random.script(draws, n);
        int group = -1;
        const dez::trial_kind k = dez::propose(s.r(), g, set, width, x, trial, group);
        EXPECT_EQ(group, 0);
        EXPECT_EQ(s.r().random.draws(), n);
        return k;
    }
};

constexpr int32_t half = 1 << 30, top = 2147483647;

TEST_F(search_propose, uniform_steps_wrap_angles_and_fractions_and_reflect_bounded) {
    // No redraw (0.5 >= 0.25); steps of +0.25, -0.5 and +0.5 of the widths 90, 0.25, 0.5.
    const int32_t draws[] = {0, half, 5 << 28, 1 << 29, 3 << 29};
    EXPECT_EQ(run_with(draws, std::size(draws)), dez::trial_kind::step);
    EXPECT_FLOAT_EQ(trial[0], 12.5f);    // 350 + 22.5 wraps to 12.5
    EXPECT_FLOAT_EQ(trial[1], 0.975f);   // 0.1 - 0.125 wraps to 0.975
    EXPECT_NEAR(trial[2], 3.85f, 1e-6);  // 3.9 + 0.25 reflects off 4
    EXPECT_EQ(trial[SSLOT], 7.0f);       // the S slot travels until the trial is evaluated
}

TEST_F(search_propose, a_redraw_draws_the_group_anew_over_its_ranges) {
    const int32_t draws[] = {top, 1 << 28, half, 0, 3 << 29};
    EXPECT_EQ(run_with(draws, std::size(draws)), dez::trial_kind::redraw);
    EXPECT_FLOAT_EQ(trial[0], 180.0f);
    EXPECT_FLOAT_EQ(trial[1], 0.0f);
    EXPECT_FLOAT_EQ(trial[2], 3.5f);
}

// A bent chain of five atoms: a torsion about atoms 2 -> 3 turns atoms 4 and 5; the molecule
// is turned by z, y, z and placed by three fractions, so the root side can be turned instead.
class search_root : public ::testing::Test {
protected:
    session s{"lattice 9 10 11 90 105 90\n"
              "lambda 1.5406\n"
              "molecule 0 5\n"
              "6 C1 0 0 0 1\n"
              "6 C2 1.5 0 0 1\n"
              "6 C3 2.0 1.4 0 1\n"
              "6 C4 3.5 1.5 0.3 1\n"
              "8 O5 4.0 2.8 0.6 1\n"
              "params 7\n0 1\n0 1\n0 1\n0 360\n0 360\n0 360\n0 360\n"
              "structure 5\n"
              "getmol 0\n"
              "rot_axis 2 3 7 4 5\n"
              "rot_body_var z 4\n"
              "rot_body_var y 5\n"
              "rot_body_var z 6\n"
              "putmol 0 0 0 1 2 3\n"
              "endstructure\n"};
    dez::search_groups g;
    dez::search_settings set = dez::parse_search("100 redraw=0 root=0.5 turn=0.5 crank=0");
    float width[NPAR] = {};
    dez::parvec x{}, trial{};
    float before[5][3] = {};
    void SetUp() override {
        ASSERT_EQ(s.loop(), 0);
        dez::find_groups(s.r(), g);
        for (float& w : width) w = 0.25f;
        const float v[7] = {0.3f, 0.6f, 0.2f, 40, 70, 150, 60};
        for (int i = 0; i < 7; ++i) x[i] = v[i];
        dez::putatoms(s.r(), x);
        for (int a = 0; a < 5; ++a) {
            before[a][0] = s.r().atoms[a].x;
            before[a][1] = s.r().atoms[a].y;
            before[a][2] = s.r().atoms[a].z;
        }
    }
    // Largest distance in Angstrom of an atom from where it was, after building `v`.
    float moved(const dez::parvec& v, int a) {
        dez::putatoms(s.r(), v);
        const dez::run& r = s.r();
        const double d[3] = {r.atoms[a].x - before[a][0], r.atoms[a].y - before[a][1],
                             r.atoms[a].z - before[a][2]};
        // fractions to Angstrom, roughly by the cell edges (the cell is near orthogonal)
        const double e[3] = {d[0] * 9, d[1] * 10, d[2] * 11};
        return static_cast<float>(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
    }
};

TEST_F(search_root, finds_the_torsion_and_its_molecule) {
    ASSERT_EQ(g.ntors, 1);
    EXPECT_TRUE(g.tors[0].root);
    EXPECT_EQ(g.ngroups, 3);
    EXPECT_EQ(g.torsion[2], 0);
}

TEST_F(search_root, turning_the_root_side_keeps_the_listed_atoms_in_place) {
    // Group 2 (the torsion), no redraw, the root side, a step of +0.5 of 90 degrees: +45.
    const int32_t draws[] = {top, top, 0, 3 << 29};
    s.r().random.script(draws, std::size(draws));
    int group = -1;
    ASSERT_EQ(dez::propose(s.r(), g, set, width, x, trial, group), dez::trial_kind::root);
    EXPECT_EQ(group, 2);
    EXPECT_FLOAT_EQ(trial[6], 105.0f);
    for (int i = 0; i < 6; ++i) EXPECT_NE(trial[i], x[i]) << "parameter " << i;
    for (int i = 0; i < 7; ++i) {
        EXPECT_GE(trial[i], s.r().d_range[i]);
        EXPECT_LT(trial[i], s.r().d_range[NPAR + i]);
    }
    EXPECT_LT(moved(trial, 3), 1e-4f);  // the listed atoms 4 and 5 stay
    EXPECT_LT(moved(trial, 4), 1e-4f);
    EXPECT_LT(moved(trial, 1), 1e-4f);  // so do the two atoms of the bond
    EXPECT_LT(moved(trial, 2), 1e-4f);
    EXPECT_GT(moved(trial, 0), 0.5f);  // the root side turns: C1 is 1.5 from C2
}

TEST_F(search_root, a_root_side_turn_from_kept_atoms_is_the_turn_from_a_build) {
    // The atoms kept from a build of x give the very trial that a build of x gives; atoms kept
    // from another vector are not taken for x's (the other vector's bond would turn it wrong).
    const int32_t draws[] = {top, top, 0, 3 << 29};
    dez::parvec other = x;
    other[3] = 100;  // the molecule turned: the bond lies elsewhere
    auto turned = [&](const dez::built_atoms* kept) {
        s.r().random.script(draws, std::size(draws));
        dez::parvec t{};
        int group = -1;
        EXPECT_EQ(dez::propose(s.r(), g, set, width, x, t, group, kept), dez::trial_kind::root);
        return t;
    };
    const dez::parvec built = turned(nullptr);
    auto kept = std::make_unique<dez::built_atoms>();
    dez::putatoms(s.r(), x);
    dez::keep_atoms(s.r(), x, *kept);
    dez::putatoms(s.r(), other);  // the atom table no longer holds x's atoms
    EXPECT_EQ(std::memcmp(turned(kept.get()).data(), built.data(), sizeof built), 0);
    dez::keep_atoms(s.r(), other, *kept);
    EXPECT_EQ(std::memcmp(turned(kept.get()).data(), built.data(), sizeof built), 0);
    // Atoms that claim to be x's but are not would give another trial: the kept atoms are read.
    kept->v = x;
    EXPECT_NE(std::memcmp(turned(kept.get()).data(), built.data(), sizeof built), 0);
}

TEST_F(search_root, the_plain_torsion_move_turns_the_listed_atoms) {
    const int32_t draws[] = {top, top, top, 3 << 29};
    s.r().random.script(draws, std::size(draws));
    int group = -1;
    ASSERT_EQ(dez::propose(s.r(), g, set, width, x, trial, group), dez::trial_kind::step);
    EXPECT_FLOAT_EQ(trial[6], 105.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(trial[i], x[i]);
    EXPECT_LT(moved(trial, 0), 1e-6f);
    EXPECT_GT(moved(trial, 4), 0.5f);
}

TEST_F(search_root, a_turn_about_an_axis_keeps_the_position_and_the_shape) {
    // Group 1 (the orientation), no redraw, a turn: z = 0 and phi = 0 give the x axis; then
    // +0.5 of 90 degrees: 45 degrees.
    const int32_t draws[] = {half, top, 0, half, 0, 3 << 29};
    s.r().random.script(draws, std::size(draws));
    int group = -1;
    ASSERT_EQ(dez::propose(s.r(), g, set, width, x, trial, group), dez::trial_kind::turn);
    EXPECT_EQ(group, 1);
    for (int i : {0, 1, 2, 6}) EXPECT_EQ(trial[i], x[i]) << "parameter " << i;
    // Cartesian coordinates about the molecule's origin, before and after: turned by 45
    // degrees about x by the right-hand rule.
    const auto& cc = s.r().cellconv;
    const double a = cc[0][0], b = cc[0][1], c = cc[0][2], e = cc[1][1], f = cc[1][2],
                 k = cc[2][2];  // upper triangular: x along a, y in the a-b plane
    const auto cart = [&](const float fr[3], double out[3]) {
        const double d[3] = {fr[0] - x[0], fr[1] - x[1], fr[2] - x[2]};
        out[2] = d[2] / k;
        out[1] = (d[1] - f * out[2]) / e;
        out[0] = (d[0] - b * out[1] - c * out[2]) / a;
    };
    ASSERT_EQ(cc[1][0], 0.0f);
    ASSERT_EQ(cc[2][0], 0.0f);
    ASSERT_EQ(cc[2][1], 0.0f);
    dez::putatoms(s.r(), trial);
    const double cs = std::cos(M_PI / 4), sn = std::sin(M_PI / 4);
    for (int i = 0; i < 5; ++i) {
        const dez::atom& at = s.r().atoms[i];
        const float now[3] = {at.x, at.y, at.z};
        double p[3], q[3];
        cart(before[i], p);
        cart(now, q);
        EXPECT_NEAR(q[0], p[0], 1e-4) << "atom " << i;
        EXPECT_NEAR(q[1], cs * p[1] - sn * p[2], 1e-4) << "atom " << i;
        EXPECT_NEAR(q[2], sn * p[1] + cs * p[2], 1e-4) << "atom " << i;
    }
}

TEST_F(search_root, a_flip_turns_the_molecule_half_round_a_principal_axis_about_its_centre) {
    ASSERT_EQ(g.nbodies, 1);
    const dez::body_move& b = g.bodies[0];
    EXPECT_TRUE(b.placed);
    // The axes are orthonormal, least spread first.
    double spread[3] = {};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            const double dot = b.axes[k][0] * b.axes[j][0] + b.axes[k][1] * b.axes[j][1] +
                               b.axes[k][2] * b.axes[j][2];
            EXPECT_NEAR(dot, k == j ? 1 : 0, 1e-9);
        }
        for (int a = 0; a < 5; ++a) {
            const dez::atom& at = s.r().molecule[0].molatoms[a];
            const double d = (at.x - b.centre[0]) * b.axes[k][0] +
                             (at.y - b.centre[1]) * b.axes[k][1] +
                             (at.z - b.centre[2]) * b.axes[k][2];
            spread[k] += d * d;
        }
    }
    EXPECT_LT(spread[0], spread[1]);
    EXPECT_LT(spread[1], spread[2]);
    EXPECT_NEAR(b.centre[0], (0 + 1.5 + 2.0 + 3.5 + 4.0) / 5, 1e-6);

    // Atoms in Angstrom; the cell is turned into cartesian axes by inverting the upper
    // triangular cellconv.
    const auto& cc = s.r().cellconv;
    const auto cart = [&](const dez::atom& at, double out[3]) {
        out[2] = at.z / cc[2][2];
        out[1] = (at.y - cc[1][2] * out[2]) / cc[1][1];
        out[0] = (at.x - cc[0][1] * out[1] - cc[0][2] * out[2]) / cc[0][0];
    };
    // The centre of the stored atoms as placed by x: the body turn, then the position.
    double m[3][3], c[3];
    const double ang[3] = {x[3], x[4], x[5]};
    dez::body_matrix(b.axis, ang, m);
    dez::atom origin{};
    origin.x = x[0];
    origin.y = x[1];
    origin.z = x[2];
    cart(origin, c);
    for (int i = 0; i < 3; ++i)
        c[i] += m[i][0] * b.centre[0] + m[i][1] * b.centre[1] + m[i][2] * b.centre[2];
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(dez::body_flip(s.r(), b, x, k, trial)) << "axis " << k;
        EXPECT_EQ(trial[6], x[6]);  // the torsion stays
        double p[5][3], q[5][3];
        dez::putatoms(s.r(), x);
        for (int a = 0; a < 5; ++a) cart(s.r().atoms[a], p[a]);
        dez::putatoms(s.r(), trial);
        for (int a = 0; a < 5; ++a) cart(s.r().atoms[a], q[a]);
        // A half turn about the axis u through c takes p to q = c + 2 (u.(p - c)) u - (p - c):
        // the midpoint of p and q lies on the axis and p - q is normal to it.
        double u[3];
        for (int i = 0; i < 3; ++i)
            u[i] = m[i][0] * b.axes[k][0] + m[i][1] * b.axes[k][1] + m[i][2] * b.axes[k][2];
        for (int a = 0; a < 5; ++a) {
            double mid[3], along = 0, normal = 0;
            for (int i = 0; i < 3; ++i) mid[i] = (p[a][i] + q[a][i]) / 2 - c[i];
            for (int i = 0; i < 3; ++i) along += mid[i] * u[i];
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(mid[i], along * u[i], 1e-3) << "axis " << k << " atom " << a;
                normal += (p[a][i] - q[a][i]) * u[i];
            }
            EXPECT_NEAR(normal, 0, 1e-3) << "axis " << k << " atom " << a;
        }
        // Twice is no flip at all.
        dez::parvec back{};
        ASSERT_TRUE(dez::body_flip(s.r(), b, trial, k, back));
        dez::putatoms(s.r(), back);
        for (int a = 0; a < 5; ++a) {
            double w[3];
            cart(s.r().atoms[a], w);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], p[a][i], 1e-3) << "atom " << a;
        }
    }
}

TEST_F(search_root, hops_spend_their_share_of_the_exact_budget) {
    dez::run& r = s.r();
    for (int i = 0; i < 7; ++i) r.curpar[i] = x[i];
    r.hooks.budget = 2000;
    const std::size_t mark = s.out().size();
    dez::cmd_search(r, "", "2000 hop=300 hoplen=50 polish=0.1 lines=0");
    EXPECT_EQ(r.hooks.budget, 0);
    r.hooks.budget = -1;
    // Tempering runs to evaluation 1799 in rounds of 8 trials; a hop of 51 evaluations follows
    // the first round that ends 300 evaluations after the start or the last hop: at 305, 657,
    // 1009, 1361 and 1713.
    const std::string out = s.out().substr(mark);
    EXPECT_NE(out.find(" of 5 flips taken\n"), std::string::npos) << out;
}

// The whole command on the two-atom experiment.
class search_run : public ::testing::Test {
protected:
    session s{dez::test::two_atom_structure};
    std::size_t mark = 0;
    void SetUp() override {
        s.loop();
        dez::test::two_atom_experiment(s);
        mark = s.out().size();
    }
    std::string report() { return s.out().substr(mark); }
};

TEST_F(search_run, spends_exactly_its_budget_and_leaves_the_best_in_curpar) {
    dez::run& r = s.r();
    r.curpar[0] = 0.8f;
    r.curpar[1] = 0.1f;
    r.hooks.budget = 3000;
    dez::cmd_search(r, "search 3000 lines=3", "3000 lines=3");
    EXPECT_EQ(r.hooks.budget, 0);
    r.hooks.budget = -1;
    const float s_left = r.curpar[SSLOT];
    dez::parvec again = r.curpar;
    dez::evaluate(r, again);
    EXPECT_EQ(again[SSLOT], s_left);
    EXPECT_LT(s_left, 0.001f);
    // At the true position, or at one that the symmetry of the pair makes equal.
    const float dx = std::fabs(r.curpar[0] - dez::test::true_x);
    const float dy = std::fabs(r.curpar[1] - dez::test::true_y);
    const float mx = std::fabs(r.curpar[0] - (1 - dez::test::true_x));
    const float my = std::fabs(r.curpar[1] - (1 - dez::test::true_y));
    EXPECT_TRUE((dx < 0.01f && dy < 0.01f) || (mx < 0.01f && my < 0.01f))
        << r.curpar[0] << " " << r.curpar[1];

    // One evaluation less would not have been enough.
    r.curpar[0] = 0.8f;
    r.curpar[1] = 0.1f;
    r.hooks.budget = 2999;
    EXPECT_THROW(dez::cmd_search(r, "", "3000"), dez::budget_used_up);
}

TEST_F(search_run, report_layout) {
    dez::run& r = s.r();
    dez::cmd_search(r, "", "1000 replicas=2 tmin=0.01 tmax=0.04 lines=4 polish=0.2");
    const std::string out = report();
    const std::string head = "SEARCH BY PARALLEL TEMPERING: \n"
                             "----------------------------- \n"
                             "\n"
                             "1000 evaluations, 2 replicas at T=0.0100 to 0.0400, exchanges "
                             "every 8 trials\n"
                             "redraws 0.050, root-side torsion turns 0.500, turns about any "
                             "axis 0.000, polish 200 evaluations at T=0.0020\n"
                             "every 10000 evaluations a flip of the best and 600 evaluations "
                             "of relaxing it\n"
                             "1 parameter groups, 0 torsions of which 0 can turn their root side\n"
                             "T: 0.0100 0.0400\n"
                             "-----------------------------------------------------------------"
                             "--------------\n"
                             "evaluations    best S   S of each replica, coldest first\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // Four progress lines: the count, the best S and one S per replica.
    std::size_t at = head.size();
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        long n = 0;
        float best = 0, s1 = 0, s2 = 0;
        char rest = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%ld %f %f %f%c", &n, &best, &s1, &s2, &rest), 4)
            << line;
        EXPECT_GT(n, 0);
        EXPECT_LE(best, s1 + 5e-4f);
        at = end + 1;
    }
    const std::string rest = out.substr(at);
    EXPECT_NE(rest.find(" exchanges accepted, 0 of 0 flips taken\n0 settlings of the coldest "
                        "replica's vector\nPolish of 200 evaluations: best S from "),
              std::string::npos)
        << rest;
    char tail[200];
    std::snprintf(tail, sizeof tail, "This search Best Parameters: %.4f %.4f \nS=%.3f \n",
                  r.curpar[0], r.curpar[1], r.curpar[SSLOT]);
    EXPECT_NE(rest.find(std::string("-----\n") + tail +
                        "-------------------------------------------------------------------"
                        "------------\n\n"),
              std::string::npos)
        << rest;
}

TEST_F(search_run, the_same_seed_gives_the_same_search) {
    const auto once = [](unsigned seed) {
        session t{dez::test::two_atom_structure, seed};
        t.loop();
        dez::test::two_atom_experiment(t);
        dez::cmd_search(t.r(), "", "2000 lines=5");
        return t.out();
    };
    EXPECT_EQ(once(7), once(7));
    EXPECT_NE(once(7), once(8));
}

TEST(search_command, refuses_a_run_without_parameters) {
    session s{"search 100\n"};
    EXPECT_EQ(s.loop(), 1);
    EXPECT_TRUE(starts_with(s.message(), "search: there are no parameters")) << s.message();
}
