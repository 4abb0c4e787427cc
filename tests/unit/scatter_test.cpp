#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <set>

#include "calc/scatter.hpp"

using dez::ac;
using dez::fflp;

// The species whose rows hold an ion (or were filled first); every other element up to 75 holds
// the neutral atom, exactly as gemmi's copy of the table gives it.
const std::set<int> first_rows = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30, 33, 34, 35, 53, 75};

TEST(ac, every_element_up_to_75_and_the_new_rows_as_gemmi_has_them) {
    for (float v : ac[0]) EXPECT_EQ(v, 0.0f);
    for (int z = 1; z < dez::NATNUMBER; ++z) {
        EXPECT_NE(ac[z][0], 0.0f) << z;
        if (first_rows.count(z) != 0) continue;
        const auto& g = gemmi::IT92<double>::get(static_cast<gemmi::El>(z));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ac[z][2 * i], static_cast<float>(g.a(i))) << z << " a" << i + 1;
            EXPECT_EQ(ac[z][2 * i + 1], static_cast<float>(g.b(i))) << z << " b" << i + 1;
        }
        EXPECT_EQ(ac[z][8], static_cast<float>(g.c())) << z << " c";
    }
}

TEST(ac, hydrogen_and_chloride_rows_as_published) {
    const float h[9] = {0.493002f, 10.5109f, 0.322912f, 26.1257f, 0.140191f,
                        3.14236f,  0.04081f, 57.7997f,  0.003038f};
    const float cl[9] = {18.2915f, 0.0066f, 7.2084f,  1.1717f, 6.5337f,
                         19.5424f, 2.3386f, 60.4486f, -16.378f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(ac[1][i], h[i]) << i;
        EXPECT_EQ(ac[17][i], cl[i]) << i;
    }
    // The potassium and calcium ions carry a small negative exponent coefficient.
    EXPECT_EQ(ac[19][5], -0.002f);
    EXPECT_EQ(ac[20][1], -0.0074f);
}

TEST(fflp, carbon_and_hydrogen_at_twenty_degrees) {
    auto r = std::make_unique<dez::run>();
    r->lambda = 1.5406f;
    // The Gaussian sum divided by the square root of the Lorentz term sin(10 deg) sin(20 deg).
    const double sqrtp = std::sqrt(std::sin(10 / 57.29577951) * std::sin(20 / 57.29577951));
    EXPECT_NEAR(fflp(*r, 6, 20.0f), 20.15, 0.005);
    EXPECT_NEAR(fflp(*r, 6, 20.0f) * sqrtp, 4.910, 0.0005);
    EXPECT_NEAR(fflp(*r, 1, 20.0f), 3.366, 0.0005);
    EXPECT_NEAR(fflp(*r, 1, 20.0f) * sqrtp, 0.8204, 0.00005);
}

TEST(fflp, limits_of_angle_and_wavelength) {
    auto r = std::make_unique<dez::run>();
    r->lambda = 1.5406f;
    EXPECT_TRUE(std::isinf(fflp(*r, 6, 0.0f)));
    // No wavelength: s is infinite, the Gaussians with positive b vanish, c / sqrt(p) is left;
    // a negative b (K+) makes its term infinite.
    r->lambda = 0;
    const double sqrtp = std::sqrt(std::sin(10 / 57.29577951) * std::sin(20 / 57.29577951));
    EXPECT_NEAR(fflp(*r, 6, 20.0f), 0.2156 / sqrtp, 1e-4);
    EXPECT_TRUE(std::isinf(fflp(*r, 19, 20.0f)));
}

// A structure factor of a perovskite cell (Ba, Ti, three O) summed from the program's scattering
// factors, with the Lorentz term taken out again, against gemmi's structure-factor calculator on
// the same sites without displacement.
TEST(fflp, structure_factor_of_a_barium_titanate_cell_as_gemmi_has_it) {
    auto r = std::make_unique<dez::run>();
    r->lambda = 1.5406f;
    const double a = 4.0;
    gemmi::SmallStructure st;
    st.cell.set(a, a, a, 90, 90, 90);
    struct at {
        int z;
        double x, y, z3;
    };
    const at atoms[] = {
        {56, 0, 0, 0}, {22, 0.5, 0.5, 0.5}, {8, 0.5, 0.5, 0}, {8, 0.5, 0, 0.5}, {8, 0, 0.5, 0.5}};
    for (const at& t : atoms) {
        gemmi::SmallStructure::Site site;
        site.element = gemmi::Element(t.z);
        site.fract = gemmi::Fractional(t.x, t.y, t.z3);
        st.sites.push_back(site);
    }
    gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(st.cell);
    for (const gemmi::Miller& hkl : {gemmi::Miller{1, 0, 0}, gemmi::Miller{1, 1, 0},
                                     gemmi::Miller{1, 1, 1}, gemmi::Miller{2, 1, 0}}) {
        const double d = st.cell.calculate_d(hkl);
        const double tt = 2 * std::asin(1.5406 / (2 * d)) * 57.29577951;
        const double sqrtp = std::sqrt(std::sin(tt / 114.59155902) * std::sin(tt / 57.29577951));
        std::complex<double> f = 0;
        for (const at& t : atoms) {
            const double arg = 2 * M_PI * (hkl[0] * t.x + hkl[1] * t.y + hkl[2] * t.z3);
            f += fflp(*r, t.z, static_cast<float>(tt)) * sqrtp *
                 std::complex<double>(std::cos(arg), std::sin(arg));
        }
        const std::complex<double> g = calc.calculate_sf_from_small_structure(st, hkl);
        EXPECT_NEAR(std::abs(f), std::abs(g), 2e-3 * std::abs(g)) << hkl[0] << hkl[1] << hkl[2];
    }
}
