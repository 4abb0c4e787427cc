#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "calc/rfactor.hpp"
#include "calc/rfactor_fast.hpp"

namespace {

using dez::rf_kernel;

std::vector<rf_kernel> kernels_here() {
    std::vector<rf_kernel> ks{rf_kernel::generic};
    if (dez::kernel_available(rf_kernel::avx2)) ks.push_back(rf_kernel::avx2);
    return ks;
}

const char* name(rf_kernel k) { return k == rf_kernel::avx2 ? "avx2" : "generic"; }

// The step-by-step index, for phases whose thousandths fit an int.
int reference_index(float phi) {
    return static_cast<int>(static_cast<double>(phi) * 1000.0) % 1000;
}

}  // namespace

// Every thousandth of a cycle up to 60 cycles either way, with the three floats on each side of
// it: where the truncation of the exact product and of a rounded one part.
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
    // and the largest phases whose thousandths still fit an int.
    for (float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-45f, -1e-45f, 0.99999994f, -0.99999994f,
                    0.0009999999f, -0.0009999999f, 8388607.5f, -8388607.5f, 2147483.5f,
                    -2147483.5f, 2097151.9f, -2097151.9f, 1048576.1f, 123456.789f})
        phis.push_back(x);
    std::vector<int32_t> got(phis.size());
    for (rf_kernel k : kernels_here()) {
        dez::phase_index_lanes(k, phis.data(), got.data(), static_cast<int>(phis.size()));
        int wrong = 0;
        for (std::size_t n = 0; n < phis.size(); ++n) {
            if (got[n] != reference_index(phis[n]) && ++wrong < 10)
                ADD_FAILURE() << name(k) << ": phase " << phis[n] << " (" << std::hexfloat
                              << phis[n] << std::defaultfloat << ") gives " << got[n]
                              << ", not " << reference_index(phis[n]);
        }
        EXPECT_EQ(wrong, 0) << name(k);
    }
}

// Phases whose thousandths leave the int range convert to INT_MIN, whose remainder by 1000 is
// -648; the lanes give them that index rather than reading outside the table.
TEST(rfactor_fast, phase_index_lanes_beyond_the_int_range) {
    const float inf = std::numeric_limits<float>::infinity();
    const float phis[] = {2147483.75f, -2147483.75f, 8388608.0f, -1e10f, 3e38f,
                          inf,         -inf,         std::numeric_limits<float>::quiet_NaN()};
    if (!dez::kernel_available(rf_kernel::avx2)) GTEST_SKIP() << "no AVX2 here";
    int32_t got[8];
    dez::phase_index_lanes(rf_kernel::avx2, phis, got, 8);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(got[n], -648) << phis[n];
}
