/*
 * Feeds the pattern command to a session's loop and compares the whole printed report, character
 * by character, with the expected text. The tests put reflections and the current vector straight
 * into the run and ask for no evaluation, so the report has to come from the stored values. The
 * command also writes a diff into each reflection, which is checked after the loop.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

using dez::test::session;

namespace {

const char head[] = "\n"
                    "DIFFRACTION INTENSITIES FOR THE CURRENT STRUCTURAL DESCRIPTION: \n"
                    "--------------------------------------------------------------  \n";
const char columns[] =
    "h  k  l   2theta  Iobs. Icalc.  Icalc-Iobs  Overlap coefficients (Fi,i Fi,i+1 Fi,i+2 Fi,i+3 Fi,i+4) \n"
    "--------------------------------------------------------------------------------------------------- \n";

void two_reflections(dez::run& r) {
    const int hkl[2][3] = {{1, -2, 3}, {10, -11, 123}};
    const float tt[2] = {12.3456f, 150.5f}, iobs[2] = {1234.56f, 7.25f},
                icalc[2] = {1000.04f, 9.5f};
    for (int n = 0; n < 2; ++n) {
        dez::reflection& x = r.intens[n];
        x.h = hkl[n][0];
        x.k = hkl[n][1];
        x.l = hkl[n][2];
        x.twotheta = tt[n];
        x.iobs = iobs[n];
        x.icalc = icalc[n];
        // The first reflection gets 2.8209 divided by 1 to 5, printed as 2.821 1.410 0.940 0.705
        // 0.564; the second has only its self overlap.
        for (int q = 0; q < 5; ++q) x.overlap[q] = n == 0 ? 2.8209f / (q + 1) : (q == 0 ? 0.5f : 0);
    }
    r.nintens = 2;
    r.npar = 2;
    r.curpar[0] = 1.5f;
    r.curpar[1] = -0.125f;
    // S sits in its own slot outside the npar parameters; 0.01377 prints as 0.014 in both the
    // parameter block and the closing line.
    r.curpar[dez::SSLOT] = 0.01377f;
}

}  // namespace

TEST(pattern, rows_of_the_last_evaluation_and_wide_indices) {
    session s("pattern\npattern\n");
    two_reflections(s.r());
    EXPECT_EQ(s.loop(), 0);
    // Indices of three characters and below -9 widen their columns.
    const std::string once =
        std::string(head) + "Parameters: 1.5000 -0.1250 \nS=0.014 \n\n" + columns +
        " 1 -2  3  12.346 | 1234.6 1000.0 -234.5 |    2.821   1.410   0.940   0.705   0.564 \n"
        "10 -11 123 150.500 |    7.2    9.5    2.2 |    0.500   0.000   0.000   0.000   0.000 \n"
        "Pattern S = 0.014\n\n";
    // Nothing is recomputed: the second report is the same.
    EXPECT_EQ(s.out(), once + once);
    // The setup leaves diff unset, so this value comes from the command; it is kept unrounded
    // although the row prints -234.5.
    EXPECT_EQ(s.r().intens[0].diff, 1000.04f - 1234.56f);
    EXPECT_EQ(s.r().intens[1].diff, 9.5f - 7.25f);
}

TEST(pattern, no_reflections_and_no_evaluation) {
    session s("pattern\n");
    s.loop();
    EXPECT_EQ(s.out(),
              std::string(head) + "Parameters: \nS=0.000 \n\n" + columns + "Pattern S = 0.000\n\n");

    // Before any evaluation every icalc is 0, so diff is -iobs.
    session t("pattern\n");
    t.r().nintens = 1;
    t.r().intens[0].h = 1;
    t.r().intens[0].iobs = 50;
    t.loop();
    EXPECT_NE(t.out().find(" 1  0  0   0.000 |   50.0    0.0  -50.0 |    0.000"), std::string::npos)
        << t.out();
    EXPECT_EQ(t.r().intens[0].diff, -50.0f);
}
