#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "calc/rfactor.hpp"
#include "calc/rfactor_fast.hpp"
#include "driver/commands.hpp"

#include "harness.hpp"

namespace {

using dez::rf_kernel;

std::vector<rf_kernel> kernels_here() {
    std::vector<rf_kernel> ks{rf_kernel::generic};
    if (dez::kernel_available(rf_kernel::avx2)) ks.push_back(rf_kernel::avx2);
    return ks;
}

const char* name(rf_kernel k) { return k == rf_kernel::avx2 ? "avx2" : "generic"; }

}  // namespace

// Every thousandth of a cycle up to 60 cycles either way, with the three floats on each side of
// it: where the truncation of the exact product and that of a rounded one part. Then the edges
// of the range: the smallest phases, the largest fractions, and phases beyond an int.
TEST(rfactor_fast, phase_index_lanes_are_exact_at_every_thousandth_and_its_neighbours) {
    std::vector<float> phis;
    for (int k = -60000; k <= 60000; ++k) {
        float x = static_cast<float>(k / 1000.0);
        float up = x, down = x;
        phis.push_back(x);
        for (int step = 0; step < 3; ++step) {
            up = std::nextafter(up, std::numeric_limits<float>::infinity());
            down = std::nextafter(down, -std::numeric_limits<float>::infinity());
            phis.push_back(up);
            phis.push_back(down);
        }
    }
    // Whole cycles, the largest fractions below one, the smallest magnitudes, negative zero,
    // and the largest phases whose thousandths still fit an int. Then the fractions where the
    // shift of the integer form reaches 32 (2^-11) and the smallest normal float.
    for (float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-45f, -1e-45f, 0.99999994f, -0.99999994f,
                    0.0009999999f, -0.0009999999f, 8388607.5f, -8388607.5f, 2147483.5f, -2147483.5f,
                    2097151.9f, -2097151.9f, 1048576.1f, 123456.789f})
        phis.push_back(x);
    for (float x : {0x1p-11f, 0x1p-10f, 0x1p-9f, 7.5f + 0x1p-9f, 0x1p-126f}) {
        for (float y : {x, std::nextafter(x, 0.0f), std::nextafter(x, 1.0f)}) {
            phis.push_back(y);
            phis.push_back(-y);
        }
    }
    // Phases whose thousandths leave the int range, and those that are no number.
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {2147483.75f, -2147483.75f, 8388608.0f, -1e10f, 3e38f, inf, -inf,
                    std::numeric_limits<float>::quiet_NaN()})
        phis.push_back(x);
    std::vector<int32_t> got(phis.size());
    for (rf_kernel k : kernels_here()) {
        dez::phase_index_lanes(k, phis.data(), got.data(), static_cast<int>(phis.size()));
        int wrong = 0;
        for (std::size_t n = 0; n < phis.size(); ++n) {
            if (got[n] != dez::phase_index(phis[n]) && ++wrong < 10)
                ADD_FAILURE() << name(k) << ": phase " << phis[n] << " (" << std::hexfloat
                              << phis[n] << std::defaultfloat << ") gives " << got[n] << ", not "
                              << dez::phase_index(phis[n]);
        }
        EXPECT_EQ(wrong, 0) << name(k);
    }
}

namespace {

using dez::test::draw;

// A random experiment, operator set and structure in r, reusing whatever the last one left in
// the tables beyond its counts. Half the atoms sit on exact thousandths of a cycle and the
// translations are the crystallographic ones, so many phases fall on or next to a thousandth.
void random_problem(dez::run& r, draw& g, bool large) {
    static const float shifts[] = {0, 0.5f, 0.25f, 0.75f, 1.0f / 3, 2.0f / 3, 1.0f / 6, 5.0f / 6};
    static const float occupancies[] = {1, 1, 1, 0.5f, 0.25f, 1.0f / 3, 0.9f, 0.01f};
    const int ntypes = 1 + g.below(dez::NATOMTYPE);
    static const int hmaxes[] = {2, 8, 20, 60};
    const int hmax = hmaxes[g.below(4)];
    r.nintens = large ? dez::NINTENS : 1 + g.below(dez::NINTENS);
    const bool observed = g.below(40) != 0;  // else a list without observed intensity
    float sum = 0;
    for (int n = 0; n < r.nintens; ++n) {
        dez::reflection& x = r.intens[n];
        x.h = g.below(2 * hmax + 1) - hmax;
        x.k = g.below(2 * hmax + 1) - hmax;
        x.l = g.below(2 * hmax + 1) - hmax;
        x.mult = g.below(20) == 0 ? 0 : 1 + g.below(48);
        x.iobs = g.below(10) == 0 || !observed ? 0 : g.uniform(0, 5000);
        sum = sum + x.iobs;
        for (int t = 0; t < ntypes; ++t) x.f[t] = g.below(10) == 0 ? 0 : g.uniform(-2, 90);
        for (float& o : x.overlap) o = g.below(3) == 0 ? 0 : g.uniform(0, 0.4f);
    }
    r.sumiobs = sum;
    dez::reflections_changed(r);
    r.centrosym = g.below(2);
    r.nsym = large ? dez::NSYM : g.below(dez::NSYM + 1);
    // In half the sets some operators are the negatives of earlier ones (the inversion and its
    // products), whose phases are the exact negatives of the earlier ones; now and then the
    // negative of a negative, which repeats an operator.
    const bool inverse_pairs = g.below(2) == 0;
    for (int s = 0; s < r.nsym; ++s) {
        dez::symop& op = r.symelement[s];
        if (inverse_pairs && s > 0 && g.below(2) == 0) {
            const dez::symop& p = r.symelement[g.below(s)];
            for (int i = 0; i < 3; ++i) {
                op.trans[i] = -p.trans[i];
                for (int j = 0; j < 3; ++j) op.rot[i][j] = -p.rot[i][j];
            }
            continue;
        }
        for (auto& row : op.rot)
            for (float& e : row) e = static_cast<float>(g.below(3) - 1);
        for (float& t : op.trans) t = shifts[g.below(8)];
    }
    r.nats = large ? dez::NATS : g.below(41);
    for (int a = 0; a < r.nats; ++a) {
        dez::atom& at = r.atoms[a];
        at.attype = g.below(ntypes);
        at.frac = occupancies[g.below(8)];
        const bool thousandths = g.below(2) == 0;
        for (float* c : {&at.x, &at.y, &at.z})
            *c = thousandths ? static_cast<float>((g.below(3001) - 1500) / 1000.0)
                             : g.uniform(-1.5f, 1.5f);
        // A coordinate 0 makes some positions under an operator and its negative both +0, and
        // some phases a zero of either sign.
        if (g.below(8) == 0) at.x = 0;
    }
    // Now and then an atom far outside the cell, or at no finite place: phases beyond the
    // range of an int, which every evaluation maps to the same index.
    if (r.nats > 0 && g.below(25) == 0) {
        static const float far[] = {3e4f,
                                    -1e5f,
                                    2.5e6f,
                                    1e30f,
                                    std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
        r.atoms[g.below(r.nats)].y = far[g.below(6)];
    }
}

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace

// Thousands of random problems, the same run reused so that what one leaves behind cannot
// leak into the next: every kernel, and rfactor itself, returns the plain evaluation's S and
// leaves its icalc, bit for bit. Some problems place an atom beyond the int range of phases.
TEST(rfactor_fast, same_bits_as_the_plain_evaluation_on_random_problems) {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    draw g{20240601};
    int compared = 0, wrong = 0;
    float icalc[dez::NINTENS];
    for (int c = 0; c < 3000; ++c) {
        random_problem(*r, g, c % 500 == 499);
        const float S = dez::rfactor_plain(*r);
        for (int n = 0; n < r->nintens; ++n) icalc[n] = r->intens[n].icalc;
        for (rf_kernel k : kernels_here()) {
            const float fast = dez::rfactor_fast_with(*r, k);
            int differ = bits(fast) != bits(S);
            for (int n = 0; n < r->nintens; ++n)
                differ += bits(r->intens[n].icalc) != bits(icalc[n]);
            if (differ && ++wrong <= 5)
                ADD_FAILURE() << name(k) << ", problem " << c << " (" << r->nintens
                              << " reflections, " << r->nats << " atoms, " << r->nsym
                              << " operators, centrosym " << r->centrosym << "): S " << fast
                              << " against " << S << ", " << differ << " values differ";
            ++compared;
        }
        if (c % 10 == 0) {
            const float viacall = dez::rfactor(*r);
            EXPECT_EQ(bits(viacall), bits(S)) << "rfactor, problem " << c;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << compared << " comparisons";
}

// Trials evaluated together on random problems: up to 16 atom tables of one problem, each the
// atoms of the problem moved and given other occupancies (now and then one far outside the
// cell, or at no finite place), staged one after the other and evaluated in one call, give
// every S of the single evaluation of the same atoms, bit for bit, by every kernel, and leave
// the last trial's icalc. The problems keep their reflections for several rounds, so the lanes
// laid out once are read again, and change them for the next problem.
TEST(rfactor_fast, trials_together_give_the_single_evaluations_bits) {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    draw g{20270101};
    static const float occupancies[] = {1, 1, 1, 0.5f, 0.25f, 0.9f};
    static const float far[] = {3e4f, 2.5e6f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
    std::vector<dez::atom> sets[dez::NTRIALS];
    int wrong = 0, compared = 0;
    for (int c = 0; c < 400; ++c) {
        random_problem(*r, g, c % 200 == 199);
        const int nats = r->nats;
        for (int round = 0; round < 3; ++round) {
            const int n = 1 + g.below(dez::NTRIALS);
            for (int j = 0; j < n; ++j) {
                sets[j].assign(r->atoms.begin(), r->atoms.begin() + nats);
                for (dez::atom& at : sets[j]) {
                    for (float* x : {&at.x, &at.y, &at.z}) *x = *x + g.uniform(-0.3f, 0.3f);
                    if (g.below(4) == 0) at.frac = occupancies[g.below(6)];
                }
                if (nats > 0 && g.below(30) == 0) sets[j][g.below(nats)].z = far[g.below(4)];
            }
            for (rf_kernel k : kernels_here()) {
                float single[dez::NTRIALS], together[dez::NTRIALS];
                float icalc[dez::NINTENS];
                for (int j = 0; j < n; ++j) {
                    std::copy(sets[j].begin(), sets[j].end(), r->atoms.begin());
                    single[j] = dez::rfactor_fast_with(*r, k);
                }
                for (int m = 0; m < r->nintens; ++m) icalc[m] = r->intens[m].icalc;
                for (int j = 0; j < n; ++j) {
                    std::copy(sets[j].begin(), sets[j].end(), r->atoms.begin());
                    dez::stage_trial(*r, j);
                }
                for (int m = 0; m < r->nintens; ++m) r->intens[m].icalc = -1;
                dez::rfactor_trials_with(*r, n, together, k);
                int differ = 0;
                for (int j = 0; j < n; ++j) differ += bits(single[j]) != bits(together[j]);
                for (int m = 0; m < r->nintens; ++m)
                    differ += bits(r->intens[m].icalc) != bits(icalc[m]);
                if (differ && ++wrong <= 5)
                    ADD_FAILURE() << name(k) << ", problem " << c << " (" << r->nintens
                                  << " reflections, " << nats << " atoms, " << r->nsym
                                  << " operators, centrosym " << r->centrosym << "), " << n
                                  << " trials: " << differ << " values differ";
                ++compared;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << compared << " comparisons";
}

// The lanes follow the reflections: a change of an index, a multiplicity, a scattering factor
// or the count, announced as the readers announce theirs, is what the next evaluation reads.
TEST(rfactor_fast, a_changed_reflection_list_is_laid_out_again) {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    draw g{77};
    random_problem(*r, g, false);
    while (r->nats == 0 || r->nsym == 0 || r->nintens < 3) random_problem(*r, g, false);
    for (dez::reflection& x : r->intens) x.mult = 2;
    const auto edits = std::vector<void (*)(dez::run&)>{
        [](dez::run& q) { q.intens[0].h += 1; },
        [](dez::run& q) { q.intens[1].mult += 3; },
        [](dez::run& q) { q.intens[0].f[q.atoms[0].attype] += 7; },
        [](dez::run& q) { q.nintens -= 1; },
    };
    for (rf_kernel k : kernels_here())
        for (auto edit : edits) {
            const float before = dez::rfactor_fast_with(*r, k);
            edit(*r);
            dez::reflections_changed(*r);
            const float after = dez::rfactor_fast_with(*r, k);
            EXPECT_EQ(bits(after), bits(dez::rfactor_plain(*r))) << name(k);
            EXPECT_NE(bits(after), bits(before)) << name(k) << ": the edit must show in S";
        }
}
