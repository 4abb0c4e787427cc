#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "calc/rfactor.hpp"
#include "core/run.hpp"
#include "driver/commands.hpp"

namespace {

std::unique_ptr<dez::run> fresh_run() {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    return r;
}

void set_op(dez::symop& op, const float (&rot)[9], const float (&trans)[3]) {
    for (int i = 0; i < 9; ++i) op.rot[i / 3][i % 3] = rot[i];
    for (int i = 0; i < 3; ++i) op.trans[i] = trans[i];
}

// The one-atom P1 structure with three reflections whose S is known in closed form.
void p1_example(dez::run& r) {
    set_op(r.symelement[0], {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    r.nsym = 1;
    r.centrosym = 0;
    r.atoms[0].attype = 0;
    r.atoms[0].frac = 1;
    r.atoms[0].x = 0.1f;
    r.atoms[0].y = 0.2f;
    r.atoms[0].z = 0.3f;
    r.nats = 1;
    const int hkl[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float f[3] = {6, 5, 4}, iobs[3] = {100, 50, 10}, ov1[3] = {0.02f, 0.01f, 0};
    for (int i = 0; i < 3; ++i) {
        dez::reflection& x = r.intens[i];
        x.h = hkl[i][0];
        x.k = hkl[i][1];
        x.l = hkl[i][2];
        x.mult = 2;
        x.f[0] = f[i];
        x.iobs = iobs[i];
        x.overlap[0] = 0.1f;
        x.overlap[1] = ov1[i];
    }
    r.nintens = 3;
    r.sumiobs = 160;
}

// A deterministic fill of numbers in [lo, hi).
struct lcg {
    uint32_t s;
    double next(double lo, double hi) {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * (s >> 8) / 16777216.0;
    }
};

// Seven atoms of three types in P21/c (four operators, or the two of the half group with the
// centrosymmetric flag), twelve reflections. Coordinates are multiples of 1/1024, so every
// symmetry copy and phase is exact in float and a double evaluation truncates the same phase.
// Every overlap coefficient is nonzero, those of the last reflections included, and the
// entries after the list hold large values, so a partner taken from beyond the end of the
// list shows in S.
void p21c_fixture(dez::run& r, int centrosym) {
    set_op(r.symelement[0], {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    set_op(r.symelement[1], {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0.5f, 0.5f});
    set_op(r.symelement[2], {-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0});
    set_op(r.symelement[3], {1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0.5f, 0.5f});
    r.nsym = centrosym ? 2 : 4;
    r.centrosym = centrosym;
    lcg g{12345};
    r.nats = 7;
    for (int a = 0; a < r.nats; ++a) {
        dez::atom& at = r.atoms[a];
        at.attype = a % 3;
        at.frac = a == 4 ? 0.5f : 1.0f;
        at.x = std::floor(static_cast<float>(g.next(-300, 1230))) / 1024;
        at.y = std::floor(static_cast<float>(g.next(-300, 1230))) / 1024;
        at.z = std::floor(static_cast<float>(g.next(-300, 1230))) / 1024;
    }
    r.nintens = 12;
    r.sumiobs = 0;
    for (int n = 0; n < dez::NINTENS; ++n) {
        dez::reflection& x = r.intens[n];
        const bool used = n < r.nintens;
        x.h = static_cast<int>(g.next(-5, 6));
        x.k = static_cast<int>(g.next(0, 6));
        x.l = static_cast<int>(g.next(-5, 6));
        x.mult = used ? 2 + 2 * (n % 3) : 7;
        x.iobs = used ? static_cast<float>(g.next(5, 500)) : 1e6f;
        x.icalc = used ? -1 : 3e5f;
        for (int t = 0; t < 3; ++t) x.f[t] = static_cast<float>(g.next(1, 9));
        x.overlap[0] = static_cast<float>(g.next(0.5, 3));
        for (int q = 1; q < 5; ++q) x.overlap[q] = static_cast<float>(g.next(0.01, 1));
        if (used) r.sumiobs += x.iobs;
    }
}

// Independent double-precision evaluation of the same definition: the phase quantised to a
// truncated thousandth of a cycle, cos and -sin of that quantised phase, the scale to the
// observed total, and the overlap sum with offset 0 among the pairs.
struct reference {
    double icalc[dez::NINTENS] = {};
    double S = 0;
};

reference reference_of(const dez::run& r) {
    reference ref;
    const double twopi = 6.283185307;
    double total = 0;
    for (int n = 0; n < r.nintens; ++n) {
        const dez::reflection& x = r.intens[n];
        double A = 0, B = 0;
        for (int a = 0; a < r.nats; ++a) {
            const dez::atom& at = r.atoms[a];
            const double p[3] = {at.x, at.y, at.z};
            for (int s = 0; s < r.nsym; ++s) {
                const dez::symop& op = r.symelement[s];
                double phi = 0;
                const int hkl[3] = {x.h, x.k, x.l};
                for (int q = 0; q < 3; ++q) {
                    double c = op.trans[q];
                    for (int m = 0; m < 3; ++m) c += op.rot[q][m] * p[m];
                    phi += hkl[q] * c;
                }
                const double t = std::trunc(phi * 1000);
                const double w = x.f[at.attype] * at.frac;
                A += w * std::cos(twopi * t / 1000);
                if (r.centrosym == 0) B -= w * std::sin(twopi * t / 1000);
            }
        }
        ref.icalc[n] = (A * A + B * B) * x.mult;
        total += ref.icalc[n];
    }
    const double K = total == 0 ? 0 : r.sumiobs / total;
    for (int n = 0; n < r.nintens; ++n) ref.icalc[n] *= K;
    double S = 0;
    for (int n = 0; n < r.nintens; ++n) {
        const double dn = ref.icalc[n] - r.intens[n].iobs;
        S += r.intens[n].overlap[0] * dn * dn;
        for (int q = 0; q < 5 && n + q < r.nintens; ++q)
            S += 2 * r.intens[n].overlap[q] * dn * (ref.icalc[n + q] - r.intens[n + q].iobs);
    }
    ref.S = S / (double(r.sumiobs) * r.sumiobs);
    return ref;
}

}  // namespace

TEST(costab, cosines_of_thousandths_of_a_cycle) {
    auto r = fresh_run();
    EXPECT_EQ(r->costab[0], 1.0f);
    EXPECT_EQ(r->costab[250], static_cast<float>(std::cos(250 * 6.283185307 / 1000)));
    EXPECT_NEAR(r->costab[250], 0, 1e-9);
    EXPECT_EQ(r->costab[500], -1.0f);
    EXPECT_EQ(r->costab[123], static_cast<float>(std::cos(123 * 6.283185307 / 1000)));
}

TEST(rfactor, phase_index_truncates_with_the_sign_of_the_phase) {
    struct row {
        float phi;
        int i, absi, j;
    };
    const row rows[] = {
        {0.1234f, 123, 123, 373}, {-0.1234f, -123, 123, 127}, {1.75f, 750, 750, 0},
        {-0.3f, -300, 300, 950},  {2.0f, 0, 0, 250},          {-0.9999f, -999, 999, 251},
        {0.9999f, 999, 999, 249}, {-1.0005f, 0, 0, 250},      {-0.75f, -750, 750, 500},
    };
    for (const row& w : rows) {
        const int i = dez::phase_index(w.phi);
        EXPECT_EQ(i, w.i) << w.phi;
        EXPECT_EQ(std::abs(i), w.absi) << w.phi;
        EXPECT_EQ(dez::sine_index(i), w.j) << w.phi;
    }
}

TEST(rfactor, one_atom_in_p1) {
    auto r = fresh_run();
    p1_example(*r);
    const float S = dez::rfactor_plain(*r);
    // Unscaled 72, 50, 32 (A^2 + B^2 = f^2, times 2), scaled by 160/154.
    const double K = 160.0 / 154.0;
    EXPECT_NEAR(r->intens[0].icalc, 72 * K, 2e-3);
    EXPECT_NEAR(r->intens[1].icalc, 50 * K, 2e-3);
    EXPECT_NEAR(r->intens[2].icalc, 32 * K, 2e-3);
    EXPECT_NEAR(r->intens[0].icalc, 74.81, 0.005);
    EXPECT_NEAR(r->intens[1].icalc, 51.95, 0.005);
    EXPECT_NEAR(r->intens[2].icalc, 33.25, 0.005);
    EXPECT_NEAR(r->intens[0].icalc + r->intens[1].icalc + r->intens[2].icalc, 160, 1e-3);
    // The self coefficients enter three times; once only would give about 0.00456.
    EXPECT_NEAR(S, 0.01377, 5e-6);
}

TEST(rfactor, agrees_with_a_double_precision_evaluation) {
    for (int centrosym : {0, 1}) {
        auto r = fresh_run();
        p21c_fixture(*r, centrosym);
        const reference ref = reference_of(*r);
        const float S = dez::rfactor_plain(*r);
        for (int n = 0; n < r->nintens; ++n)
            EXPECT_NEAR(r->intens[n].icalc, ref.icalc[n], 2e-5 * r->sumiobs)
                << "centrosym " << centrosym << " reflection " << n;
        EXPECT_NEAR(S, ref.S, 1e-4 * ref.S) << "centrosym " << centrosym;
        EXPECT_GT(ref.S, 0.01);
        // Entries after the list are not written.
        EXPECT_EQ(r->intens[r->nintens].icalc, 3e5f);
    }
}

TEST(rfactor, centrosymmetric_flag_drops_the_sine_part) {
    // One atom, identity only: with the flag icalc is mult A^2 K, so reflections whose
    // phases differ only in their sine part come out different from the acentric case.
    auto r = fresh_run();
    p1_example(*r);
    r->centrosym = 1;
    dez::rfactor_plain(*r);
    double a2[3], total = 0;
    const double c[3] = {r->costab[100], r->costab[200], r->costab[300]};
    for (int n = 0; n < 3; ++n) {
        a2[n] = 2 * std::pow(r->intens[n].f[0] * c[n], 2);
        total += a2[n];
    }
    for (int n = 0; n < 3; ++n) EXPECT_NEAR(r->intens[n].icalc, a2[n] * 160 / total, 1e-3);
}

TEST(rfactor, symmetry_copies_are_not_reduced_into_the_cell) {
    auto r = fresh_run();
    p21c_fixture(*r, 0);
    r->atoms[1].x = 0.9f;
    r->atoms[1].y = 0.75f;
    r->atoms[1].z = -0.2f;
    dez::rfactor_plain(*r);
    // Atom 1 under operator 1 (-x, y+1/2, -z+1/2) is entry 1*nsym + 1.
    const float* e = &r->eachatom[(1 * 4 + 1) * 3];
    EXPECT_EQ(e[0], -0.9f);
    EXPECT_EQ(e[1], 0.5f + 0.75f);
    EXPECT_EQ(e[2], 0.5f + 0.2f);
}

TEST(rfactor, zero_calculated_total_gives_zero_intensities_and_a_finite_S) {
    enum { no_atoms, no_operators, no_scattering };
    for (int c : {no_atoms, no_operators, no_scattering}) {
        auto r = fresh_run();
        p21c_fixture(*r, 0);
        if (c == no_atoms) r->nats = 0;
        if (c == no_operators) r->nsym = 0;
        if (c == no_scattering)
            for (auto& x : r->intens)
                for (float& f : x.f) f = 0;
        const float S = dez::rfactor_plain(*r);
        for (int n = 0; n < r->nintens; ++n) EXPECT_EQ(r->intens[n].icalc, 0.0f) << c;
        ASSERT_TRUE(std::isfinite(S)) << c;
        EXPECT_NEAR(S, reference_of(*r).S, 1e-5 * S) << c;
    }
}

TEST(rfactor, fast_evaluation_returns_the_same_bits_as_the_plain_one) {
    for (int centrosym : {0, 1}) {
        auto a = fresh_run();
        auto b = fresh_run();
        p21c_fixture(*a, centrosym);
        p21c_fixture(*b, centrosym);
        const float sa = dez::rfactor_plain(*a);
        const float sb = dez::rfactor(*b);
        EXPECT_EQ(std::bit_cast<uint32_t>(sa), std::bit_cast<uint32_t>(sb));
        for (int n = 0; n < a->nintens; ++n)
            EXPECT_EQ(std::bit_cast<uint32_t>(a->intens[n].icalc),
                      std::bit_cast<uint32_t>(b->intens[n].icalc));
    }
}

TEST(phase_index, phases_beyond_int_range_stay_inside_the_table) {
    const float rows[] = {3e6f,
                          -3e6f,
                          1e30f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    for (float phi : rows) {
        const int i = dez::phase_index(phi);
        EXPECT_EQ(i, INT_MIN % 1000) << phi;
        const int j = dez::sine_index(i);
        EXPECT_TRUE(j >= 0 && j < 1000) << phi;
    }
    // The largest phases an int still holds truncate as usual.
    EXPECT_EQ(dez::phase_index(2147483.5f), 500);
    EXPECT_EQ(dez::phase_index(-2147483.5f), -500);
}

TEST(rfactor, no_observed_intensity_gives_S_zero_not_a_division_by_zero) {
    for (int nintens : {0, 3}) {
        auto r = fresh_run();
        p21c_fixture(*r, 0);
        r->nintens = nintens;
        for (int n = 0; n < nintens; ++n) r->intens[n].iobs = 0;
        r->sumiobs = 0;
        EXPECT_EQ(dez::rfactor_plain(*r), 0.0f) << nintens;
    }
}
