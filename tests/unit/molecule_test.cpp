/*
 * Feeds `molecule` commands to a session as script text and checks the run they leave behind. Each
 * test builds the session, runs loop() and then reads the molecule tables and the type list shared
 * by all molecules. Reflections have to be in the run before loop(), because the factors are
 * filled in while the command is carried out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calc/scatter.hpp"
#include "harness.hpp"

using dez::test::session;

// Two reflections in the table before the molecules, one more added after them.
TEST(molecule, new_types_get_scattering_factors_for_the_reflections_loaded_then) {
    session s("molecule 0 2\n6 C 0 0 0 1\n26 Fe 0 0 0 1\n"
              "molecule 1 2\n6 C 0 0 0 1\n29 Cu 0 0 0 1\n");
    dez::run& r = s.r();
    r.lambda = 1.5406f;
    r.nintens = 2;
    r.intens[0].twotheta = 20;
    r.intens[1].twotheta = 35.5f;
    r.intens[2].twotheta = 40;  // beyond nintens: never filled
    ASSERT_EQ(s.loop(), 0) << s.message();
    ASSERT_EQ(r.ntypes, 3);
    // Types are numbered by first appearance: carbon 0, iron 1, copper 2. The second molecule's
    // carbon reuses type 0, so four atoms give three types.
    const int z_of_type[3] = {6, 26, 29};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(r.attype_of_z[z_of_type[t]], t);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(r.intens[i].f[t], dez::fflp(r, z_of_type[t], r.intens[i].twotheta));
        EXPECT_EQ(r.intens[2].f[t], 0.0f);
    }
    EXPECT_NEAR(r.intens[0].f[0], 20.15, 0.005);
    EXPECT_EQ(r.molecule[1].molatoms[0].attype, 0);
    // Iron and copper are scattered as their ions, whatever the label says.
    EXPECT_EQ(dez::ac[26][0], 11.1764f);  // Fe3+
    EXPECT_EQ(dez::ac[29][0], 11.8168f);  // Cu2+
    EXPECT_EQ(r.attype_of_z[8], -1);
}

TEST(molecule, a_second_read_replaces_atoms_but_keeps_types_and_short_lines_keep_old_fields) {
    session s("molecule 2 2\n6 C1 1 2 3 0.5\n8 O1 4 5 6 1\n"
              "molecule 2 1\n7 N1 9\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    const dez::moldef& m = s.r().molecule[2];
    EXPECT_EQ(m.natinmol, 1);
    const dez::atom& a = m.molatoms[0];
    EXPECT_EQ(a.atnumber, 7);
    EXPECT_STREQ(a.atsymbol, "N1");
    EXPECT_EQ(a.x, 9.0f);
    EXPECT_EQ(a.y, 2.0f);  // not on the line: kept
    EXPECT_EQ(a.frac, 0.5f);
    // Carbon and oxygen took types 0 and 1 in the first read and keep them, so nitrogen becomes
    // type 2.
    EXPECT_EQ(a.attype, 2);
    EXPECT_EQ(m.molatoms[1].atnumber, 8);  // beyond the new count: untouched
    EXPECT_EQ(s.r().ntypes, 3);
}

TEST(molecule, long_label_is_cut_and_the_coordinates_still_read) {
    session s("molecule 0 1\n6 ABCDEFGHIJKLMNOPQRSTUVWXYZ 1.5 2.5 3.5 0.75\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    const dez::atom& a = s.r().molecule[0].molatoms[0];
    // Eleven characters stay; the other fifteen letters must be skipped, or x would be read from
    // them.
    EXPECT_STREQ(a.atsymbol, "ABCDEFGHIJK");
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.z, 3.5f);
    EXPECT_EQ(a.frac, 0.75f);
}

TEST(molecule, limits_accepted_at_the_edge) {
    std::string script = "molecule 4 103\n";
    for (int i = 0; i < 103; ++i) script += "75 Re 0 0 0 1\n";
    // A count of zero is accepted and takes no atom lines.
    script += "molecule 0 0\n";
    session s(script);
    ASSERT_EQ(s.loop(), 0) << s.message();
    EXPECT_EQ(s.r().molecule[4].natinmol, 103);
    EXPECT_EQ(s.r().molecule[0].natinmol, 0);
    EXPECT_EQ(s.r().ntypes, 1);
}
