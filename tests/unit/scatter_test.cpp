#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "calc/scatter.hpp"

using dez::ac;
using dez::fflp;

TEST(ac, rows_present_exactly_for_the_listed_species) {
    const std::set<int> present = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30, 33, 34, 35, 53, 75};
    for (int z = 0; z < dez::NATNUMBER; ++z) {
        if (present.count(z)) {
            EXPECT_NE(ac[z][0], 0.0f) << z;
        } else {
            for (float v : ac[z]) EXPECT_EQ(v, 0.0f) << z;
        }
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
