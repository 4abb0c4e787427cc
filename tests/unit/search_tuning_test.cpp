// The parts of the search that set it from the problem and settle what it finds: the
// calibration and the adapting ladder, the crankshaft and the torsion flip, the settling, and
// the packing term.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "builder/structure.hpp"
#include "calc/contacts_fast.hpp"
#include "harness.hpp"
#include "search/search.hpp"
#include "search/search_report.hpp"
#include "search/vector.hpp"
#include "search_fixture.hpp"

using dez::NPAR;
using dez::SSLOT;
using dez::test::session;

namespace {

// A search state over the run of a session, with the groups of its structure program; it keeps
// a reference to the settings, which must outlive it.
std::unique_ptr<dez::search_state> state_of(dez::run& r, const dez::search_settings& s) {
    auto pt = std::make_unique<dez::search_state>(r, s);
    dez::find_groups(r, pt->g);
    return pt;
}

}  // namespace

TEST(search_ladder, ends_scale_with_the_changes_of_s) {
    struct row {
        const char* settings;
        float change, median;  // what the calibration saw
        float tmin, tmax;      // the ladder set
    };
    const float k = dez::hot_per_change, span = dez::ladder_span;
    const row rows[] = {
        {"100", 0.2f, 3, k * 0.2f / span, k * 0.2f},
        {"100", 2.0f, 30, k * 2.0f / span, k * 2.0f},  // ten times the scale, ten times T
        {"100", 0, 4, k * 0.4f / span, k * 0.4f},      // a flat start: the scale of S itself
        {"100 tmax=0.3", 0.2f, 3, 0.3f / span, 0.3f},
        {"100 tmin=0.5", 0.2f, 3, 0.5f, 0.5f},  // a cold end above the found hot end lifts it
        {"100 tmin=0.001 tmax=0.02", 0.2f, 3, 0.001f, 0.02f},
    };
    for (const row& w : rows) {
        dez::calibration c;
        c.change = w.change;
        c.s_median = w.median;
        dez::ladder_from(dez::parse_search(w.settings), c);
        EXPECT_FLOAT_EQ(c.tmin, w.tmin) << w.settings << " change " << w.change;
        EXPECT_FLOAT_EQ(c.tmax, w.tmax) << w.settings << " change " << w.change;
    }
}

TEST(search_ladder, calibration_spends_its_evaluations_and_repeats_with_the_seed) {
    const auto calibrated = [](unsigned seed, long& used, float start = 0.8f) {
        session t{dez::test::two_atom_structure, seed};
        t.loop();
        dez::test::two_atom_experiment(t);
        const dez::search_settings s = dez::parse_search("1000");
        auto pt = state_of(t.r(), s);
        dez::parvec x0{};
        x0[0] = start;
        x0[1] = 0.1f;
        dez::evaluate(t.r(), x0);
        dez::calibration c;
        dez::calibrate(*pt, x0, 64, c);
        used = pt->used;
        return c;
    };
    long used = 0, again = 0;
    const dez::calibration a = calibrated(3, used), b = calibrated(3, again);
    EXPECT_EQ(used, 64);
    EXPECT_EQ(a.nrandom, 32);
    EXPECT_EQ(a.ntrials, 32);
    EXPECT_GT(a.change, 0.0f);
    EXPECT_LE(a.s_least, a.s_median);
    EXPECT_EQ(a.tmax, b.tmax);
    EXPECT_EQ(a.tmin, b.tmin);
    EXPECT_EQ(a.s_median, b.s_median);
    EXPECT_NE(calibrated(4, again).s_median, a.s_median);
    // The changes are those of trial moves of the random vectors: another start, of another S,
    // sets the same ladder from the same seed.
    const dez::calibration elsewhere = calibrated(3, again, 0.3f);
    EXPECT_NE(elsewhere.s_start, a.s_start);
    EXPECT_EQ(elsewhere.change, a.change);
    EXPECT_EQ(elsewhere.tmin, a.tmin);
    EXPECT_EQ(elsewhere.tmax, a.tmax);
    // A twentieth of the budget is the most, 64 the least, NCALIBRATE the most of all.
    EXPECT_EQ(dez::calibration_length(dez::parse_search("1000")), 64);
    EXPECT_EQ(dez::calibration_length(dez::parse_search("100")), 10);
    EXPECT_EQ(dez::calibration_length(dez::parse_search("1e6")), 2048);
    EXPECT_EQ(dez::calibration_length(dez::parse_search("1e6 calibrate=300")), 300);
}

// Four replicas of an adapting ladder, with exchange counts set by hand.
class search_adapt : public ::testing::Test {
protected:
    session s{dez::test::two_atom_structure};
    dez::search_settings set = dez::parse_search("1000 replicas=4");
    std::unique_ptr<dez::search_state> pt;
    void SetUp() override {
        s.loop();
        dez::test::two_atom_experiment(s);
        pt = state_of(s.r(), set);
        dez::set_ladder(*pt, 0.01f, 0.08f);
        pt->adapt = true;
        for (int j = 0; j < 3; ++j) pt->pair_tried[j] = dez::ladder_window;
    }
    double gap(int j) const { return double(pt->rep[j + 1].t) / pt->rep[j].t; }
};

TEST_F(search_adapt, pairs_that_exchange_often_move_apart_at_the_same_span) {
    EXPECT_NEAR(gap(0), 2, 1e-5);
    pt->pair_swapped[0] = dez::ladder_window;  // always
    pt->pair_swapped[1] = 0;                   // never
    pt->pair_swapped[2] = dez::ladder_window / 2;
    ASSERT_TRUE(dez::adapt_ladder(*pt));
    EXPECT_FLOAT_EQ(pt->rep[0].t, 0.01f);
    EXPECT_NEAR(pt->rep[3].t, 0.08f, 1e-6);
    EXPECT_GT(gap(0), 2.5);
    EXPECT_LT(gap(1), 1.6);
    EXPECT_GT(gap(2), gap(1));
    EXPECT_LT(gap(2), gap(0));
    EXPECT_NEAR(gap(0) * gap(1) * gap(2), 8, 1e-4);
    // The windows start again: the next round changes nothing until they are full.
    EXPECT_EQ(pt->pair_tried[0], 0);
    EXPECT_FALSE(dez::adapt_ladder(*pt));
}

TEST_F(search_adapt, the_hottest_replica_taking_too_few_redraws_warms_the_ladder) {
    for (int j = 0; j < 3; ++j) pt->pair_swapped[j] = 5;  // even: the shape stays
    pt->hot_redraws = dez::ladder_window;
    pt->hot_taken = 0;
    ASSERT_TRUE(dez::adapt_ladder(*pt));
    EXPECT_NEAR(pt->rep[0].t, 0.011f, 1e-6);
    EXPECT_NEAR(pt->rep[3].t, 0.088f, 1e-6);
    // Taking most of them never cools it; taking none warms it only so far.
    pt->hot_redraws = pt->hot_taken = dez::ladder_window;
    for (int j = 0; j < 3; ++j) pt->pair_tried[j] = dez::ladder_window;
    ASSERT_TRUE(dez::adapt_ladder(*pt));
    EXPECT_NEAR(pt->rep[0].t, 0.011f, 1e-6);
    for (int n = 0; n < 200; ++n) {
        for (int j = 0; j < 3; ++j) pt->pair_tried[j] = dez::ladder_window;
        pt->hot_redraws = dez::ladder_window;
        pt->hot_taken = 0;
        dez::adapt_ladder(*pt);
    }
    EXPECT_NEAR(pt->rep[0].t, 0.01f * dez::ladder_reach, 1e-6);
    // A fixed ladder does not move.
    pt->adapt = false;
    for (int j = 0; j < 3; ++j) pt->pair_tried[j] = dez::ladder_window;
    EXPECT_FALSE(dez::adapt_ladder(*pt));
}

// A zigzag chain of seven carbon atoms in the xy plane; three torsions about the bonds 2-3,
// 3-4 and 4-5, the turn nearest the chain's end first, so each later one carries it along.
class search_chain : public ::testing::Test {
protected:
    session s{"lattice 20 21 22 90 90 90\n"
              "lambda 1.5406\n"
              "molecule 0 7\n"
              "6 C1 0 0 0 1\n"
              "6 C2 1.25 0.8 0 1\n"
              "6 C3 2.5 0 0 1\n"
              "6 C4 3.75 0.8 0 1\n"
              "6 C5 5.0 0 0 1\n"
              "6 C6 6.25 0.8 0 1\n"
              "6 C7 7.5 0 0 1\n"
              "params 9\n0 1\n0 1\n0 1\n0 360\n0 360\n0 360\n0 360\n0 360\n0 360\n"
              "structure 7\n"
              "getmol 0\n"
              "rot_axis 4 5 9 6 7\n"
              "rot_axis 3 4 8 5 6 7\n"
              "rot_axis 2 3 7 4 5 6 7\n"
              "rot_body_var z 4\n"
              "rot_body_var y 5\n"
              "rot_body_var z 6\n"
              "putmol 0 0 0 1 2 3\n"
              "endstructure\n"};
    dez::search_groups g;
    dez::parvec x{};
    double at[7][3] = {};
    void SetUp() override {
        ASSERT_EQ(s.loop(), 0);
        dez::find_groups(s.r(), g);
        const float v[9] = {0.3f, 0.6f, 0.2f, 40, 70, 150, 180, 180, 180};
        for (int i = 0; i < 9; ++i) x[i] = v[i];
        build(x, at);
    }
    // The atoms of v in Angstrom (the cell is orthogonal).
    void build(const dez::parvec& v, double out[7][3]) {
        dez::putatoms(s.r(), v);
        for (int a = 0; a < 7; ++a) {
            out[a][0] = s.r().atoms[a].x * 20.0;
            out[a][1] = s.r().atoms[a].y * 21.0;
            out[a][2] = s.r().atoms[a].z * 22.0;
        }
    }
    double moved(const dez::parvec& v, int a) {
        double b[7][3];
        build(v, b);
        return std::hypot(b[a][0] - at[a][0], b[a][1] - at[a][1], b[a][2] - at[a][2]);
    }
};

TEST_F(search_chain, a_crankshaft_swings_the_middle_and_keeps_the_far_end) {
    ASSERT_EQ(g.ntors, 3);
    // tors[2] is the bond 2-3, tors[0] the bond 4-5, tors[1] the bond 3-4.
    EXPECT_EQ(g.tors[2].i1, 2);
    dez::parvec alone = x, crank{};
    alone[6] = x[6] + 20;
    for (int partners = 1; partners <= 2; ++partners) {
        const int partner[2] = {0, 1};
        ASSERT_TRUE(dez::crankshaft(s.r(), g, 2, partner, partners, x, 20, crank));
        EXPECT_FLOAT_EQ(crank[6], x[6] + 20);
        EXPECT_NE(crank[8], x[8]);
        // The atom that only the first torsion moves swings as with the turn alone; the far
        // end (atoms 6 and 7, which every torsion moves) stays: with one partner (a parallel
        // bond, which can only make up for the turn up to a shift) within 0.6 of where the turn
        // alone takes it, with two partners within 0.2 A of where it was, against 0.7 to 1.1 A.
        EXPECT_NEAR(moved(crank, 3), moved(alone, 3), 1e-3);
        EXPECT_GT(moved(crank, 3), 0.4);
        for (int a : {5, 6}) {
            EXPECT_GT(moved(alone, a), 0.7) << a;
            if (partners == 1)
                EXPECT_LT(moved(crank, a), 0.6 * moved(alone, a)) << "atom " << a + 1;
            else
                EXPECT_LT(moved(crank, a), 0.2) << "atom " << a + 1;
        }
        for (int a : {0, 1, 2}) EXPECT_NEAR(moved(crank, a), 0, 1e-4) << a;
    }
    // A torsion with no atom moving with all of them has no crankshaft: trial stays x.
    session lone{"lattice 20 21 22 90 90 90\nlambda 1.5406\nmolecule 0 4\n"
                 "6 C1 0 0 0 1\n6 C2 1.5 0 0 1\n6 C3 2 1.4 0 1\n6 C4 0 1.4 0 1\n"
                 "params 5\n0 1\n0 1\n0 1\n0 360\n0 360\n"
                 "structure 4\ngetmol 0\nrot_axis 2 3 4 3\nrot_axis 1 4 5 4\n"
                 "putmol 0 0 0 1 2 3\nendstructure\n"};
    ASSERT_EQ(lone.loop(), 0);
    dez::search_groups lg;
    dez::find_groups(lone.r(), lg);
    dez::parvec y{}, trial{};
    const int other = 1;
    EXPECT_FALSE(dez::crankshaft(lone.r(), lg, 0, &other, 1, y, 20, trial));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(trial[i], y[i]);
}

TEST_F(search_chain, a_torsion_flip_turns_one_torsion_half_round) {
    const dez::search_settings set = dez::parse_search("1000 flip=1 replicas=2");
    auto pt = state_of(s.r(), set);
    dez::set_ladder(*pt, 0.01f, 0.02f);
    pt->best = x;
    pt->rep[0].x = x;
    pt->rep[0].x[SSLOT] = 1e9f;  // anything the hop finds takes its place
    // Hops 0 to 2 flip the molecule; hop 3 + k turns torsion k (tors[0], parameter 9). With
    // no evaluation left to relax it, the flipped vector is what the hop keeps.
    dez::hop(*pt, 3, pt->used + 1);
    EXPECT_EQ(pt->hops_taken, 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pt->rep[0].x[i], i == 8 ? 0.0f : x[i]) << i;
    // Without flip, hop 3 is the first flip of the molecule again.
    const dez::search_settings plain = dez::parse_search("1000 replicas=2");
    auto qt = state_of(s.r(), plain);
    dez::set_ladder(*qt, 0.01f, 0.02f);
    qt->best = x;
    dez::hop(*qt, 3, qt->used + 1);
    EXPECT_EQ(qt->hopbest[8], x[8]);
    EXPECT_TRUE(qt->hopbest[3] != x[3] || qt->hopbest[4] != x[4] || qt->hopbest[5] != x[5]);
}

TEST(search_settle, never_raises_s_and_stops) {
    session s{dez::test::two_atom_structure};
    s.loop();
    dez::test::two_atom_experiment(s);
    dez::run& r = s.r();
    const dez::search_settings set = dez::parse_search("1000");  // the state keeps a reference
    auto pt = state_of(r, set);
    const float starts[][2] = {
        {0.3f, 0.6f}, {0.8f, 0.1f}, {0.25f, 0.625f}, {0.5f, 0.5f}, {0.01f, 0.99f}};
    for (const auto& st : starts) {
        dez::parvec x{};
        x[0] = st[0];
        x[1] = st[1];
        dez::evaluate(r, x);
        const float before = x[SSLOT];
        const long used = pt->used;
        const long spent = dez::settle(*pt, x, 100000);
        EXPECT_LE(x[SSLOT], before) << st[0] << " " << st[1];
        EXPECT_EQ(pt->used - used, spent);
        EXPECT_LT(spent, 100000);  // it stops by itself
        // Its S is the S of its vector.
        dez::parvec again = x;
        dez::evaluate(r, again);
        EXPECT_EQ(again[SSLOT], x[SSLOT]);
    }
    // From near the truth it reaches it.
    dez::parvec x{};
    x[0] = 0.3f;
    x[1] = 0.6f;
    dez::evaluate(r, x);
    dez::settle(*pt, x, 100000);
    EXPECT_NEAR(x[0], dez::test::true_x, 2e-3);
    EXPECT_NEAR(x[1], dez::test::true_y, 2e-3);
    // A limit is kept exactly.
    x[0] = 0.8f;
    x[1] = 0.1f;
    dez::evaluate(r, x);
    EXPECT_EQ(dez::settle(*pt, x, 7), 7);
}

TEST(search_packing, penalty_of_close_atoms_of_different_molecules) {
    dez::group_info g;
    g.nsym = 1;
    g.ops[0] = {};
    for (int i = 0; i < 3; ++i) {
        g.ops[0].rot[i][i] = 1;
        g.tocart[i][i] = 10;
    }
    dez::solution sol;
    sol.nats = 2;
    sol.sites[0] = {6, 0, 0.5f, 0.5f, 0.5f};
    sol.sites[1] = {6, 1, 0.7f, 0.5f, 0.5f};  // 2.0 A away
    auto work = std::make_unique<dez::packing_work>();
    const double limit = 0.75 * 2 * dez::vdw_radius(6);
    const double t = 1 - 2.0 / limit;
    // Each atom against the other: the pair counts from both sides.
    EXPECT_NEAR(dez::packing_penalty(g, sol, 0.75, *work), 2 * t * t, 1e-6);
    sol.sites[1].mol = 0;  // the same molecule: a bond, not a contact
    EXPECT_EQ(dez::packing_penalty(g, sol, 0.75, *work), 0);
    sol.sites[1] = {6, 1, 0.8f, 0.5f, 0.5f};  // 3 A: no penalty at 0.75 of 3.4 A
    EXPECT_EQ(dez::packing_penalty(g, sol, 0.75, *work), 0);
    // The nearest copy across the cell edge counts; hydrogen never does.
    sol.sites[1] = {6, 1, 0.05f, 0.5f, 0.5f};
    sol.sites[0].x = 0.95f;
    EXPECT_NEAR(dez::packing_penalty(g, sol, 0.75, *work), 2 * std::pow(1 - 1.0 / limit, 2), 1e-5);
    sol.sites[1].atnumber = 1;
    EXPECT_EQ(dez::packing_penalty(g, sol, 0.75, *work), 0);
    // An atom on an inversion centre is its own copy there, not a contact with itself.
    g.centrosym = 1;
    sol.nats = 1;
    sol.sites[0] = {6, 0, 0, 0, 0};
    EXPECT_EQ(dez::packing_penalty(g, sol, 0.75, *work), 0);
}

// Two one-atom molecules in a cubic P1 cell of 10 A: one fixed at the origin, one placed by
// two fractions, so the shortest contact is known.
class search_bump : public ::testing::Test {
protected:
    session s{"lattice 10 10 10 90 90 90\n"
              "lambda 1.5406\n"
              "symt 1\nx y z\n"
              "molecule 0 1\n6 C1 0 0 0 1\n"
              "params 2\n0 1\n0 1\n"
              "structure 2\n"
              "getmol 0\nputmol 0 0 0 0 0 0\n"
              "getmol 0\nputmol 0 0 0 1 2 0\n"
              "endstructure\n"};
    void SetUp() override {
        ASSERT_EQ(s.loop(), 0);
        dez::test::two_atom_experiment(s);
    }
};

TEST_F(search_bump, reports_the_shortest_contact_and_prints_pure_s) {
    dez::run& r = s.r();
    const dez::search_settings set = dez::parse_search("1000");  // the state keeps a reference
    auto pt = state_of(r, set);
    dez::parvec x{};
    x[0] = 0.2f;
    x[1] = 0.1f;
    dez::evaluate(r, x);
    const std::size_t mark = s.out().size();
    dez::report_contact(*pt);
    EXPECT_EQ(s.out().substr(mark),
              "Shortest contact between molecules in the result: 2.24 A (0.66 of the sum of the "
              "radii); tightest 0.66 of the sum\n");

    // The search minimises S plus the term, but every S it prints is the pure S of its vector.
    const auto best_s = [&](const char* settings) {
        r.curpar[0] = 0.8f;
        r.curpar[1] = 0.1f;
        const std::size_t at = s.out().size();
        dez::cmd_search(r, "", settings);
        const std::string out = s.out().substr(at);
        dez::parvec again = r.curpar;
        dez::evaluate(r, again);
        char line[40];
        std::snprintf(line, sizeof line, "\nS=%.3f \n", again[SSLOT]);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        return out;
    };
    const std::string with = best_s("3000 bump=1000 lines=2");
    EXPECT_NE(with.find("packing term: 1000 times"), std::string::npos) << with;
    const std::string without = best_s("3000 lines=2");
    EXPECT_EQ(without.find("packing term"), std::string::npos);
}
