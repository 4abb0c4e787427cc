// The batch's grouping of runs by structure against the grouping that measures the full
// distance of every run to every group leader it is compared with: on a fixed set of ferrocene
// solutions (some orientations near one another, some far apart) the groups, the distances to
// the best run and the number of groups are the same; and the quick test of whether two
// solutions lie within a distance agrees with the full distance at and around every limit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "batch/compare.hpp"
#include "builder/structure.hpp"
#include "harness.hpp"

namespace {

struct draw {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    float uniform(float lo, float hi) {
        return static_cast<float>(lo + (hi - lo) * (next() / 2147483648.0));
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Ferrocene in P21/a (centrosymmetric), or the same molecule in P21 with its polar axis b, the
// orientation from three body angles and, in P21, a position from three more parameters.
std::string ferrocene(bool polar) {
    std::string s = "lattice 10.443 7.572 5.824 90 120.95 90\nlambda 1.5406\n";
    s += polar ? "symt 2\nx y z\n-x y+1/2 -z\n" : "symt -2\nx y z\n-x+1/2 y+1/2 -z\n";
    s += "molecule 0 11\n"
         "26 Fe 0.00000 0.00000 0.00000 0.5000\n"
         "6 C 1.62421 0.93213 0.73559 1.0000\n6 C 1.66236 0.97639 -0.65105 1.0000\n"
         "6 C 1.67464 -0.32894 -1.12146 1.0000\n6 C 1.64331 -1.17998 -0.02620 1.0000\n"
         "6 C 1.61314 -0.40117 1.12120 1.0000\n1 H 1.57862 1.78115 1.39386 1.0000\n"
         "1 H 1.65064 1.86612 -1.25533 1.0000\n1 H 1.67358 -0.62827 -2.15484 1.0000\n"
         "1 H 1.61491 -2.25482 -0.06101 1.0000\n1 H 1.55625 -0.76615 2.13180 1.0000\n"
         "structure 11\ngetmol 0\nrot_body_var z 1\nrot_body_var y 2\nrot_body_var z 3\n";
    s += polar ? "putmol 0 0 0 4 5 6\n" : "putmol 0 0 0 0 0 0\n";
    s += "endstructure\n";
    return s;
}

// Solutions around a few orientations: each base orientation with variants turned by up to
// `spread` degrees, so that some fall within 0.3 Angstrom of their base and some beyond.
std::vector<dez::run_record> solutions(bool polar, int nbase, int per, float spread,
                                       uint64_t seed) {
    dez::test::session s(ferrocene(polar));
    EXPECT_EQ(s.loop(), 0) << s.message();
    dez::run& r = s.r();
    draw g{seed};
    std::vector<dez::run_record> recs;
    for (int b = 0; b < nbase; ++b) {
        dez::parvec base = {};
        for (int i = 0; i < 3; ++i) base[i] = g.uniform(0, 360);
        for (int i = 3; i < 6; ++i) base[i] = g.uniform(0, 1);
        for (int v = 0; v < per; ++v) {
            dez::parvec p = base;
            for (int i = 0; i < 3; ++i) p[i] = p[i] + g.uniform(-spread, spread) * float(v > 0);
            dez::putatoms(r, p);
            dez::run_record rec;
            rec.index = int(recs.size()) + 1;
            rec.status = dez::status_done;
            rec.s = g.uniform(0, 1);
            dez::take_solution(r, rec.sol);
            dez::take_group(r, rec.group);
            recs.push_back(rec);
        }
    }
    return recs;
}

// The results the batch keeps of the records, as it groups them.
dez::run_results kept(const std::vector<dez::run_record>& recs) {
    dez::run_results out;
    std::shared_ptr<const dez::group_info> last;
    for (const dez::run_record& rec : recs) out.push_back(dez::keep_result(rec, last));
    return out;
}

// The grouping with the full distance to every leader compared with.
dez::grouping full_grouping(const std::vector<dez::run_record>& recs) {
    dez::grouping g;
    g.group.assign(recs.size(), 0);
    g.rms.assign(recs.size(), std::nan(""));
    int best = 0;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i].s < recs[std::size_t(best)].s) best = int(i);
    std::vector<int> order(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return recs[std::size_t(x)].s < recs[std::size_t(y)].s; });
    const dez::group_info& grp = recs[std::size_t(best)].group;
    std::vector<int> leaders;
    for (int i : order) {
        const dez::solution& sol = recs[std::size_t(i)].sol;
        g.rms[std::size_t(i)] =
            i == best ? 0.0 : dez::solution_rms(grp, sol, recs[std::size_t(best)].sol);
        for (std::size_t l = 0; l < leaders.size() && g.group[std::size_t(i)] == 0; ++l) {
            const double d = l == 0
                                 ? g.rms[std::size_t(i)]
                                 : dez::solution_rms(grp, sol, recs[std::size_t(leaders[l])].sol);
            if (d <= dez::same_structure) g.group[std::size_t(i)] = int(l) + 1;
        }
        if (g.group[std::size_t(i)] == 0) {
            leaders.push_back(i);
            g.group[std::size_t(i)] = int(leaders.size());
        }
    }
    g.ngroups = int(leaders.size());
    return g;
}

}  // namespace

TEST(group_runs, the_same_groups_and_distances_as_the_full_comparison) {
    for (bool polar : {false, true}) {
        const auto recs = solutions(polar, 25, 4, polar ? 12.0f : 9.0f, polar ? 3 : 4);
        const dez::grouping want = full_grouping(recs);
        const dez::grouping got = dez::group_runs(kept(recs));
        // The set must exercise both outcomes: runs that join a later group, and many groups.
        int joined_later = 0;
        for (int x : want.group) joined_later += x > 1;
        EXPECT_GT(want.ngroups, 10) << "polar " << polar;
        EXPECT_LT(want.ngroups, int(recs.size()) - 10) << "polar " << polar;
        EXPECT_GT(joined_later, 10) << "polar " << polar;
        EXPECT_EQ(got.ngroups, want.ngroups) << "polar " << polar;
        EXPECT_EQ(got.group, want.group) << "polar " << polar;
        for (std::size_t i = 0; i < recs.size(); ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(got.rms[i]), std::bit_cast<uint64_t>(want.rms[i]))
                << "polar " << polar << ", run " << i;
    }
}

// At the full distance itself, the doubles on either side of it and a few limits around it, the
// quick test answers as the full distance does, for pairs near and far, with and without a
// polar axis.
TEST(solution_within, answers_as_the_full_distance_at_every_limit) {
    for (bool polar : {false, true}) {
        const auto recs = solutions(polar, 6, 4, 15.0f, polar ? 8 : 9);
        const dez::group_info& grp = recs[0].group;
        const dez::solution_comparer cmp(grp);
        int wrong = 0, within = 0, beyond = 0;
        for (const auto& a : recs)
            for (const auto& b : recs) {
                const double d = dez::solution_rms(grp, a.sol, b.sol);
                for (double limit : {d, std::nextafter(d, 0.0), std::nextafter(d, 1e9), 0.5 * d,
                                     2 * d, 0.3, 0.0}) {
                    const bool want = d <= limit;
                    within += want;
                    beyond += !want;
                    wrong += cmp.within(a.sol, b.sol, limit) != want;
                }
            }
        EXPECT_EQ(wrong, 0) << "polar " << polar;
        EXPECT_GT(within, 100);
        EXPECT_GT(beyond, 100);
    }
}
