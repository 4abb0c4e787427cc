/*
 * Checks how an operator text such as "-x+1/2" is turned into three rotation coefficients, a
 * translation and the text of the inverted operator, and how the commands "symm", "symt" and
 * "spacegroup" store their data. The first two tests call the parsing functions directly. The
 * others run a script through loop() and then compare the tables it left in the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "experiment/symmetry.hpp"
#include "harness.hpp"

using dez::test::session;

TEST(operator_text, coefficients_translation_and_inverted_text) {
    struct row {
        const char* text;
        int coef[3];
        // Compared exactly and with its sign kept: "x-1/4" gives -0.25, not 0.75.
        float trans;
        // The text moves one place to the right, and the reversed sign goes into the place before
        // the coordinate: "x-y" becomes "-x+y", "-x" becomes " +x". A fraction n/d becomes (d-n)/d
        // with its sign untouched, so "-1/4" becomes "-3/4", the same as +1/4 but for a whole
        // translation.
        const char* inverted;
    };
    const row rows[] = {
        {"x", {1, 0, 0}, 0, "-x"},
        {"-x", {-1, 0, 0}, 0, " +x"},
        {"x+1/2", {1, 0, 0}, 0.5f, "-x+1/2"},
        {"x-1/4", {1, 0, 0}, -0.25f, "-x-3/4"},
        {"-y+1/4", {0, -1, 0}, 0.25f, " +y+3/4"},
        {"x-y", {1, -1, 0}, 0, "-x+y"},
        {"x-y+1/3", {1, -1, 0}, 1.0f / 3.0f, "-x+y+2/3"},
        {"-z+1/6", {0, 0, -1}, 1.0f / 6.0f, " +z+5/6"},
        {"1/2+x", {1, 0, 0}, 0.5f, " 1/2-x"},
        // Outside the fraction notation: integers and decimals are no translation, and the
        // characters that no rule rewrites are kept.
        {"x+1", {1, 0, 0}, 0, "-x+1"},
        {"x+0.5", {1, 0, 0}, 0, "-x+0.5"},
        {"X", {0, 0, 0}, 0, " X"},
        {"2x", {1, 0, 0}, 0, " -x"},
        {"x-x", {-1, 0, 0}, 0, "-x+x"},  // the last occurrence decides
        {"-1/2-1/4", {0, 0, 0}, -0.25f, " -1/2-3/4"},
        // A "/" at either end has no fraction around it.
        {"/2", {0, 0, 0}, 0, " /2"},
        {"x/", {1, 0, 0}, 0, "-x/"},
    };
    for (const row& rw : rows) {
        session s;
        // Filled with 9, which no row expects, so that a coefficient the parser leaves unwritten
        // shows up.
        int coef[3] = {9, 9, 9};
        dez::rot_parse(rw.text, coef);
        EXPECT_EQ(coef[0], rw.coef[0]) << rw.text;
        EXPECT_EQ(coef[1], rw.coef[1]) << rw.text;
        EXPECT_EQ(coef[2], rw.coef[2]) << rw.text;
        EXPECT_EQ(dez::trans_parse(s.r(), rw.text), rw.trans) << rw.text;
        // One place more than SYMTEXTLEN, since the inverted text can be a character longer than
        // its source.
        char inv[dez::SYMTEXTLEN + 1];
        dez::invert_string(rw.text, inv);
        EXPECT_STREQ(inv, rw.inverted) << rw.text;
        EXPECT_EQ(s.out(), "") << rw.text;
    }
}

TEST(operator_text, fraction_digits_outside_zero_to_nine) {
    session s;
    // 1/0 lies within the digits: infinite, without a message.
    EXPECT_TRUE(std::isinf(dez::trans_parse(s.r(), "x+1/0")));
    // Checked before the next call, so that the warning matched below can only come from "a/2".
    EXPECT_EQ(s.out(), "");
    // a/2: the numerator is the character code of "a" less that of "0", with the warning and
    // no newline after it.
    EXPECT_EQ(dez::trans_parse(s.r(), "x+a/2"), float('a' - '0') / 2.0f);
    EXPECT_EQ(s.out(), "Error in parsing fraction");
}

TEST(symm, operators_get_texts_written_from_their_numbers) {
    session s("symm -3\n"
              "1 0 0 0 1 0 0 0 1 0 0 0\n"
              "-1 0 0 0 1 0 0 0 -1 0.5 -0.25 1.3333333\n"
              "0 -1 0 1 -1 0 0 0 1 0.1234 0.375 0.99996\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    const dez::run& r = s.r();
    const char* const text[3][3] = {
        {"x", "y", "z"}, {"-x+1/2", "y+3/4", "-z+1/3"}, {"-y+0.1234", "x-y+3/8", "z"}};
    // Unlike the results of invert_string, these carry no leading blank or plus. Translations are
    // brought into 0 to 1 first: -0.25 is written 3/4 and its inverse 1/4, while 0.1234 fits no
    // fraction and stays decimal, with 1 - 0.1234 = 0.8766 as its inverse.
    const char* const inv[3][3] = {
        {"-x", "-y", "-z"}, {"x+1/2", "-y+1/4", "z+2/3"}, {"y+0.8766", "-x+y+5/8", "-z"}};
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 3; ++q) {
            EXPECT_STREQ(r.symtext[k][q], text[k][q]) << k << q;
            EXPECT_STREQ(r.syminv[k][q], inv[k][q]) << k << q;
        }
    // A row without terms and with no translation is "0"; a later "symm" rewrites the texts
    // of an earlier "symt".
    session s2("symt 1\nx y z\nsymm 1\n0 0 0 0 0 0 0 0 0 0.583333 0.0001 -0.5\n");
    ASSERT_EQ(s2.loop(), 0) << s2.message();
    EXPECT_EQ(s2.r().centrosym, 0);
    EXPECT_STREQ(s2.r().symtext[0][0], "7/12");
    EXPECT_STREQ(s2.r().symtext[0][1], "0");
    EXPECT_STREQ(s2.r().symtext[0][2], "1/2");
}

TEST(symt, later_command_replaces_count_and_operators) {
    session s("symt 2\nx y z\n-x y+1/2 -z\nsymt -1\n-x -y z\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    const dez::run& r = s.r();
    // The size of the count gives nsym and its sign gives centrosym, so "symt -1" sets both to 1.
    EXPECT_EQ(r.nsym, 1);
    EXPECT_EQ(r.centrosym, 1);
    EXPECT_EQ(r.symelement[0].rot[0][0], -1.0f);
    EXPECT_EQ(r.symelement[0].rot[2][2], 1.0f);
    EXPECT_STREQ(r.symtext[0][1], "-y");
    EXPECT_STREQ(r.syminv[0][2], "-z");
    EXPECT_EQ(r.symelement[1].trans[1], 0.5f);  // beyond the new count: kept
}

TEST(symt, longest_texts_that_fit) {
    const std::string t19 = "x+1/2+1/2+1/2+1/2+y";  // 19 characters
    session s("symt 1\n" + t19 + " y z\nsymt -1\n" + t19.substr(1) + " y z\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    EXPECT_EQ(std::string(s.r().symtext[0][0]), t19.substr(1));
    // Inverting puts a blank in front, so the 18 characters of the second text give 19.
    EXPECT_EQ(std::string(s.r().syminv[0][0]).size(), 19u);
}

TEST(symt, sixteen_operators_fill_the_table) {
    for (const char* count : {"16", "-16"}) {
        std::string script = std::string("symt ") + count + "\n";
        // The denominator runs from 1 to 9 and starts again, staying a single digit as the parser
        // needs. The last operator, k = 15, gets 15 % 9 + 1 = 7.
        for (int k = 0; k < 16; ++k) script += "x y z+1/" + std::to_string(k % 9 + 1) + "\n";
        session s(script);
        ASSERT_EQ(s.loop(), 0) << s.message();
        EXPECT_EQ(s.r().nsym, 16);
        EXPECT_EQ(s.r().centrosym, count[0] == '-' ? 1 : 0);
        EXPECT_EQ(s.r().symelement[15].trans[2], 1.0f / 7.0f);
    }
}

TEST(spacegroup, symbol_of_nineteen_characters_fits_twenty_does_not) {
    const std::string s19 = "P 1 21/c 1 (setting";  // 19 characters
    session ok("spacegroup " + s19 + "\n");
    ASSERT_EQ(ok.loop(), 0) << ok.message();
    EXPECT_EQ(std::string(ok.r().space_group_symbol), s19);
    session bad("spacegroup " + s19 + ")\n");
    // A refused command makes loop() return 1, with the reason in message() and nothing in the
    // report.
    EXPECT_EQ(bad.loop(), 1);
    EXPECT_EQ(bad.message(), "spacegroup: symbol \"" + s19 + ")\" is longer than 19 characters");
    EXPECT_EQ(bad.out(), "");
}
