/*
 * Each test writes a reflection list to a scratch file, hands a session a script naming it, runs
 * the script with `loop()` and compares the reflection table, the sums and the printed text with
 * values worked out by hand. A zero from `loop()` means the commands ran; otherwise `message()`
 * holds the error text. Changes made to the run before `loop()`, such as a preset field or a
 * replaced opener, are in force while the commands execute.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "harness.hpp"

using dez::test::scratch_file;
using dez::test::session;

namespace {

// The fields are number, h, k, l, multiplicity, an unchecked 0.0, two-theta, width and intensity.
// Lines for lebailg lack the leading number.
std::string fullprof_line(int n, float twotheta, float fwhm, float intensity) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d 1 2 3 4 0.0 %.3f %.3f %.2f\n", n, twotheta, fwhm, intensity);
    return buf;
}

}  // namespace

TEST(lebailf, widths_and_overlap_coefficients) {
    scratch_file f("h\nh\n" + fullprof_line(1, 10, 0.235f, 1) + fullprof_line(2, 10.2f, 0.235f, 1) +
                   fullprof_line(3, 10.4f, 0.235f, 1) + fullprof_line(4, 10.6f, 0.235f, 1) +
                   fullprof_line(5, 10.8f, 0.235f, 1) + fullprof_line(6, 11.0f, 0.235f, 1));
    session s("lebailf " + f.path() + " 6\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    const auto& in = s.r().intens;
    // Sigma is the width over 2.35: 0.235 / 2.35 = 0.1. Two such peaks give a summed variance of
    // 0.02, and overlap[0] is 1 / (2.506628 * sqrt(0.02)) = 2.8209.
    EXPECT_FLOAT_EQ(in[0].sigma, 0.1f);
    EXPECT_NEAR(in[0].overlap[0], 2.8209, 5e-5);
    // 0.2 degrees apart: t = 1; 0.4 apart: t = 4; 0.6: t = 9; 0.8: t = 16 > 10, cut.
    EXPECT_NEAR(in[0].overlap[1], 1.0378, 5e-5);
    EXPECT_NEAR(in[0].overlap[2], 1 / (2.506628 * std::sqrt(0.02) * std::exp(4.0)), 1e-6);
    EXPECT_NEAR(in[0].overlap[3], 1 / (2.506628 * std::sqrt(0.02) * std::exp(9.0)), 1e-6);
    EXPECT_GT(in[0].overlap[3], 0.0f);
    EXPECT_EQ(in[0].overlap[4], 0.0f);
    // Reflection 2 lies at 10.2 and its fourth neighbour at 11.0, again 0.8 apart, so this zero
    // comes from the cut and not from the end of the table.
    EXPECT_EQ(in[1].overlap[4], 0.0f);
    // Toward the end of the table the coefficients that would reach past it are 0.
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(in[5].overlap[j], 0.0f) << j;
    EXPECT_GT(in[4].overlap[1], 0.0f);
    for (int j = 2; j <= 4; ++j) EXPECT_EQ(in[4].overlap[j], 0.0f) << j;
    EXPECT_FLOAT_EQ(s.r().sumiobs, 6);
}

TEST(lebailg, intensity_carries_multiplicity_and_lorentz_factor) {
    scratch_file f("1 0 0 6 0.0 30.0 0.1 1000.0\n");
    session s("lebailg " + f.path() + " 1\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    // The expected number equals 1000 * 6 / (sin 15 * sin 30) * 1e-5, with angles in degrees: 6000
    // / 0.12941 = 46364. The lebailf reader, in contrast, stores the intensity as it stands.
    EXPECT_NEAR(s.r().intens[0].iobs, 0.46364, 5e-6);
    EXPECT_NE(s.out().find("\t   0.5 "), std::string::npos);
}

TEST(lebailf, three_hundred_reflections_then_a_second_list_replacing_them) {
    std::string lines = "h\nh\n";
    for (int i = 0; i < 300; ++i) lines += fullprof_line(i + 1, 5 + 0.5f * i, 0.1f, 2);
    scratch_file big(lines);
    scratch_file small("1 0 0 2 0.0 30.0 0.1 5.0\n2 0 0 2 0.0 40.0 0.1 7.0\n");
    session s("lebailf " + big.path() + " 300\nlebailg " + small.path() + " 2\n");
    dez::run& r = s.r();
    r.intens[0].f[0] = 3;  // a scattering factor: no reader touches it
    ASSERT_EQ(s.loop(), 0) << s.message();
    EXPECT_NE(s.out().find("Sumiobs= 600.0, 300 reflections read.\n\n"), std::string::npos);
    EXPECT_EQ(r.nintens, 2);
    EXPECT_EQ(r.intens[1].twotheta, 40.0f);
    // The sum starts afresh with the second list; added to the first it would exceed 600.
    EXPECT_FLOAT_EQ(r.sumiobs, r.intens[0].iobs + r.intens[1].iobs);
    EXPECT_EQ(r.intens[0].f[0], 3.0f);
    EXPECT_EQ(r.intens[299].twotheta, 154.5f);  // beyond the new count: kept
}

TEST(lebail_lines, bounded_in_length_and_read_errors_named) {
    const std::string refl = "1 1 0 0 2 0.0 10.0 0.1 50.0";
    // Pads with trailing blanks up to n bytes. n must not be below the length of `refl`, since the
    // unsigned difference would wrap to a huge count.
    auto padded = [&](std::size_t n) { return refl + std::string(n - refl.size(), ' '); };
    struct row {
        std::string command, text;  // text: the file, or "@" and a path to read instead
        std::string message;        // after "<command>: "; "" : read as one reflection
    };
    // The limit counts bytes before the line ending, and one carriage return belongs to that
    // ending: 4096 bytes plus "\r\n" pass, while a second "\r" makes 4097. Header lines of lebailf
    // have the larger limit. /dev/zero never yields a newline, so only the limit ends that read.
    const row rows[] = {
        {"lebailf", "h\nh\n" + padded(4096) + "\n", ""},
        {"lebailf", "h\nh\n" + padded(4096) + "\r\n", ""},
        {"lebailf", "h\nh\n" + padded(4096), ""},
        {"lebailf", "h\nh\n" + padded(4097) + "\n", "line 3 of @ is longer than 4096 bytes"},
        {"lebailf", "h\nh\n" + padded(4096) + "\r\r\n", "line 3 of @ is longer than 4096 bytes"},
        {"lebailf", std::string(100000, 'h') + "\nh\n" + refl + "\n", ""},
        {"lebailf", "@/dev/zero", "line 1 of @ is longer than 1048576 bytes"},
        {"lebailg", "@/dev/zero", "line 1 of @ is longer than 4096 bytes"},
        {"lebailg", "@/", "cannot read @: Is a directory"},
    };
    for (const row& rw : rows) {
        const bool named = rw.text[0] == '@';
        scratch_file f(named ? "" : rw.text);
        const std::string path = named ? rw.text.substr(1) : f.path();
        session s(rw.command + " " + path + " 1\n");
        const int status = s.loop();
        std::string want = rw.message;
        if (const std::size_t at = want.find('@'); at != std::string::npos)
            want.replace(at, 1, path);
        // Cut to 40 characters so that a failure does not print a line of 100000 bytes.
        const std::string where = rw.command + " " + rw.text.substr(0, 40);
        if (want.empty()) {
            EXPECT_EQ(status, 0) << where << ": " << s.message();
            EXPECT_EQ(s.r().intens[0].twotheta, 10.0f) << where;
        } else {
            EXPECT_EQ(s.message(), rw.command + ": " + want) << where;
        }
    }
}

// A list that arrives through a pipe cannot be looked at twice: its header is not checked, and
// every line reaches the reader.
TEST(lebailf, reads_a_list_from_a_pipe) {
    session s("lebailf piped 2\n");
    // The opener ignores the path and returns the output of a shell command. The doubled
    // backslashes leave "\n" for the shell's printf to expand.
    s.r().hooks.opener = [](const char*, const char* mode) -> FILE* {
        return popen("printf 'h\\nh\\n1 1 0 0 2 0 10.0 0.1 50\\n2 0 0 1 2 0 12.0 0.1 70\\n'", mode);
    };
    ASSERT_EQ(s.loop(), 0) << s.message();
    EXPECT_EQ(s.r().nintens, 2);
    EXPECT_EQ(s.r().intens[0].h, 1);
    EXPECT_FLOAT_EQ(s.r().intens[1].iobs, 70);
    EXPECT_FLOAT_EQ(s.r().sumiobs, 120);
}
