/*
 * Checks how a "structure" block is read into putcmd and how putatoms turns the stored statements
 * into the atom table. A script goes through a session's command loop first, which stores the
 * block without needing its molecules. Tests of the builder then write molecules and the cell
 * straight into the run, call putatoms, and compare the atom table or the text of the refusal.
 * Where the script itself contains the "putatoms" command, the build happens inside the loop, so
 * whatever it needs must be in the run before the loop starts.
 */
#include "builder/structure.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/errout.hpp"
#include "harness.hpp"

using dez::test::failure;
using dez::test::session;

namespace {

// Stores molecule `m` with `n` atoms of atomic number `z`, atom i at (i, 2i, -i) / 4 Angstrom,
// and a cell whose conversion takes cartesian to fractional by dividing by 10.
void molecule(dez::run& r, int m, int n, int z) {
    // The type is set to the molecule number so that a test can tell from a placed atom where it
    // came from. With the cell below, atom i lands at fractional (0.025i, 0.05i, -0.025i) before
    // any shift: atom 2 is at x = 2/4 = 0.5 Angstrom, which gives 0.05.
    dez::moldef& mol = r.molecule[m];
    mol.natinmol = n;
    for (int i = 0; i < n; ++i) {
        dez::atom& a = mol.molatoms[i];
        a.atnumber = z;
        a.attype = m;
        a.frac = 1;
        std::snprintf(a.atsymbol, sizeof a.atsymbol, "X%d", i + 1);
        a.x = static_cast<float>(i) / 4;
        a.y = static_cast<float>(2 * i) / 4;
        a.z = static_cast<float>(-i) / 4;
    }
    r.cellconv[0][0] = r.cellconv[1][1] = r.cellconv[2][2] = 0.1f;
}

const char heading[] =
    "STRUCTURE definition: molecule number, internal degrees of freedom, Eulerian angles, molecular positions.\n";

}  // namespace

TEST(structure, stores_and_echoes_the_block_up_to_endstructure) {
    session s("structure 16 extra\n"
              "getmol 0\n"
              " remark\n"
              "\n"
              "putmol 0 0 0 0 0 0\n"
              "endstructure and more\n"
              "title after\n");
    EXPECT_EQ(s.loop(), 0);
    const dez::run& r = s.r();
    // A line is echoed with an empty line after it, so the blank statement shows up as two
    // newlines. The closing line is echoed too, but it is not among the 4 lines counted.
    EXPECT_EQ(s.out(),
              std::string(heading) +
                  "getmol 0\n\n remark\n\n\n\nputmol 0 0 0 0 0 0\n\nendstructure and more\n\n"
                  "The asymmetric unit has 16 atoms, defined by 4 lines in putcmd.\n\n\n"
                  "EXPERIMENT: after \n---------- \n\n");
    EXPECT_EQ(r.nats, 16);
    EXPECT_STREQ(r.putcmd[0], "getmol 0");
    EXPECT_STREQ(r.putcmd[1], " remark");
    EXPECT_STREQ(r.putcmd[2], "");
    EXPECT_STREQ(r.putcmd[3], "putmol 0 0 0 0 0 0");
    EXPECT_STREQ(r.putcmd[4], "");
}

TEST(structure, block_length_limit_and_end_of_input) {
    struct row {
        int lines;          // statement lines in the block
        bool endstructure;  // followed by "endstructure", then "title x"
        int stored;
        bool ended;  // the run ended at "endstructure", read as "end"
    };
    // The block takes at most 100 lines. At exactly 100 it closes by itself, so "endstructure" is
    // left for the command loop, which matches it as "end" and stops before "title x". With 99 the
    // block still consumes "endstructure" and the title is set.
    const row rows[] = {
        {99, true, 99, false},  {100, true, 100, true},
        {101, true, 100, true},  // the 101st line goes to the command loop, then "endstructure"
        {3, false, 3, false},    // end of input inside the block
        {0, true, 0, false},
    };
    for (const row& rw : rows) {
        std::string script = "structure 0\n";
        for (int i = 0; i < rw.lines; ++i) script += "getmol " + std::to_string(i % 5) + "\n";
        if (rw.endstructure) script += "endstructure\ntitle x\n";
        session s(script);
        s.r().putcmd[rw.stored][0] = 'g';  // the end mark must be written over this
        EXPECT_EQ(s.loop(), 0);
        // Starting the text at "defined by " keeps a count of 0 from matching the tail of 100.
        const std::string summary =
            "defined by " + std::to_string(rw.stored) + " lines in putcmd.\n\n\n";
        const std::string out = s.out();
        EXPECT_NE(out.find(summary), std::string::npos) << rw.lines;
        EXPECT_EQ(s.r().putcmd[rw.stored][0], '\0') << rw.lines;
        EXPECT_EQ(s.r().ended, rw.ended) << rw.lines;
        const bool titled = rw.endstructure && !rw.ended;
        EXPECT_STREQ(s.r().title, titled ? "x" : "") << rw.lines;
    }
}

TEST(structure, refuses_atom_counts_outside_the_table) {
    struct row {
        const char* line;
        const char* message;
        int nats;
    };
    // 200 is the largest count accepted, and a missing count reads as 0. A number too large for
    // int gets the same refusal as 201, and nats is still 0 after a refusal.
    const row rows[] = {
        {"structure 200", "", 200},
        {"structure", "", 0},
        {"structure 201", "RECOMPILE -- nats > NATS", 0},
        {"structure 99999999999", "RECOMPILE -- nats > NATS", 0},
        {"structure -1", "structure: atom count -1 outside 0 to 200", 0},
    };
    for (const row& rw : rows) {
        session s(std::string(rw.line) + "\nendstructure\n");
        s.loop();
        EXPECT_EQ(s.message(), rw.message) << rw.line;
        EXPECT_EQ(s.r().nats, rw.nats) << rw.line;
        // A search limited to position 0 asks whether the output begins with the heading, which
        // must hold for refused counts as well.
        EXPECT_EQ(s.out().rfind(heading, 0), 0u) << rw.line;
    }
}

TEST(putatoms, molecules_of_10_and_6_atoms_fill_16_entries_in_program_order) {
    session s("structure 16\n"
              "getmol 2\nputmol 0.5 0 0 0 0 0\n"
              "getmol 4\nputmol 0 0.5 0 0 0 0\n"
              "endstructure\n");
    s.loop();
    dez::run& r = s.r();
    molecule(r, 2, 10, 6);
    molecule(r, 4, 6, 8);
    dez::putatoms(r, r.curpar);
    ASSERT_EQ(r.lastatom, 16);
    for (int i = 0; i < 16; ++i) {
        // Entries from 10 on belong to the second molecule and restart its numbering: entry 12 is
        // its atom 2, expected at x = 0.05, y = 0.5 + 0.1 and z = -0.05.
        const int j = i < 10 ? i : i - 10;
        const dez::atom& a = r.atoms[i];
        EXPECT_EQ(a.atnumber, i < 10 ? 6 : 8) << i;
        EXPECT_EQ(a.attype, i < 10 ? 2 : 4) << i;
        char label[8];
        std::snprintf(label, sizeof label, "X%d", j + 1);
        EXPECT_STREQ(a.atsymbol, label) << i;
        EXPECT_FLOAT_EQ(a.x, (i < 10 ? 0.5f : 0) + 0.025f * j) << i;
        EXPECT_FLOAT_EQ(a.y, (i < 10 ? 0 : 0.5f) + 0.05f * j) << i;
        EXPECT_FLOAT_EQ(a.z, -0.025f * j) << i;
    }
    // The work copy holds the last molecule loaded.
    EXPECT_EQ(r.nwksp, 6);
    EXPECT_EQ(r.wksp[0].atnumber, 8);
}

TEST(putatoms, rebuilds_from_the_stored_molecules_at_every_run) {
    session s("structure 8\n"
              "getmol 1\n"
              "rot_axis 1 2 1 3 4 5 6 7 8\n"
              "rot_body_var z 2\nrot_body_fix y 33.5\nrot_body_var x 3\n"
              "putmol 0.1 0.2 0.3 4 -5 0\n"
              "endstructure\n");
    s.loop();
    dez::run& r = s.r();
    molecule(r, 1, 8, 7);
    // The helper puts its atoms on one straight line, so a turn about atoms 1 and 2 would leave
    // the others where they are. Moving atom 1 off that line tilts the axis, and only then can the
    // change of v[0] below move atom 8.
    r.molecule[1].molatoms[0].y = 1;  // a bond off the axes
    const dez::moldef stored = r.molecule[1];
    dez::parvec v = {};
    // Statements count parameters from 1, so v[0] is the torsion's parameter 1, while v[3] and
    // v[4] are the 4 and -5 of the putmol line.
    v[0] = 71;
    v[1] = -140;
    v[2] = 12.25f;
    v[3] = 0.3f;
    v[4] = 0.05f;
    dez::putatoms(r, v);
    const auto first = r.atoms;
    dez::putatoms(r, v);
    EXPECT_EQ(std::memcmp(first.data(), r.atoms.data(), sizeof first), 0);
    // The turns must act on the work copy alone. If they reached the stored molecule, they would
    // add up from build to build.
    EXPECT_EQ(std::memcmp(&stored, &r.molecule[1], sizeof stored), 0);
    EXPECT_EQ(r.lastatom, 8);
    // A different vector moves the atoms.
    v[0] = 72;
    dez::putatoms(r, v);
    EXPECT_NE(first[7].x, r.atoms[7].x);
}

TEST(putatoms, statement_lines_match_by_prefix_and_take_arguments_after_one_skipped_character) {
    struct row {
        const char* program;  // putcmd lines, one per newline
        int placed;
        float x0;  // fractional x of the first atom placed
    };
    const row rows[] = {
        // Molecule 1 has 2 atoms, 2 has 3, 0 has 4.
        {"getmol 1\nputmol 0.5 0 0 0 0 0\n", 2, 0.5f},
        {"getmol\nputmol\n", 4, 0},
        {"getmol1\nputmol 0.5 0 0 0 0 0\n", 4, 0.5f},  // "1" is the skipped character
        {"getmolX2\nputmolX0.25 0 0 0 0 0\n", 3, 0.25f},
        {"getmol 2\nputmolecules 0.5\n", 3, 0},  // argument text "cules 0.5" reads 0
        {"getmol 2\n getmol 1\nGetmol 1\nremark\nputmol 0.5 0 0 0 0 0\n", 3, 0.5f},
        {"getmol 2\nputmol 0.5 0 0 0 0 0\n\ngetmol 1\nputmol 0 0 0 0 0 0\n", 3,
         0.5f},                                      // empty line ends
        {"getmol 3\nputmol 0.5 0 0 0 0 0\n", 0, 0},  // never filled: 0 atoms
        {"putmol 0.5 0 0 0 0 0\ngetmol 1\n", 0, 0},  // nothing loaded yet
        {"", 0, 0},
    };
    for (const row& rw : rows) {
        // Declaring 0 atoms keeps the check for too few placed atoms from refusing the rows that
        // place none.
        std::string script = "structure 0\n";
        script += rw.program;
        script += "endstructure\n";
        session s(script);
        s.loop();
        dez::run& r = s.r();
        // The sizes 4, 2 and 3 differ so that lastatom shows which molecule was loaded. The first
        // atom of each lies at the origin, so its fractional x is just the shift given to putmol.
        molecule(r, 0, 4, 6);
        molecule(r, 1, 2, 7);
        molecule(r, 2, 3, 8);
        r.molecule[3].natinmol = 0;
        dez::putatoms(r, r.curpar);
        EXPECT_EQ(r.lastatom, rw.placed) << rw.program;
        if (rw.placed > 0) {
            EXPECT_FLOAT_EQ(r.atoms[0].x, rw.x0) << rw.program;
        }
    }
}

TEST(putatoms, refusals_name_the_statement_and_the_number) {
    struct row {
        const char* script;
        const char* message;
    };
    const row rows[] = {
        {"structure 0\ngetmol 5\n", "getmol: molecule number 5 outside 0 to 4"},
        {"structure 0\ngetmol -1\n", "getmol: molecule number -1 outside 0 to 4"},
        {"structure 0\ngetmol 4\n", "RECOMPILE -- NATINMOL too small"},
        {"structure 5\ngetmol 0\nputmol 0 0 0 0 0 0\n",
         "putatoms: the structure program placed 4 atoms, fewer than the 5 of the asymmetric unit"},
        {"structure 3\ngetmol 0\nputmol 0 0 0 0 0 0\n", ""},  // extra atoms are ignored
        // The work copy starts empty at every run, whatever the previous run left.
        {"structure 0\nrot_axis 1 2 1 3\ngetmol 0\n",
         "rot_axis: atom number 1 outside the 0 atoms of the work copy"},
        {"structure 0\ngetmol 1\nrot_axis 1 2 1 3\n",
         "rot_axis: atom number 3 outside the 2 atoms of the work copy"},
        {"structure 0\ngetmol 0\nrot_axis 1 2 0\n",
         "rot_axis: parameter number 0 outside 1 to 100"},
        {"structure 0\ngetmol 0\nrot_axis 1 1 1\n", "atom1=atom2 in rot_axis_var."},
        {"structure 0\ngetmol 0\nrot_body_var z 101\n",
         "rot_body_var: parameter number 101 outside 1 to 100"},
        {"structure 0\ngetmol 0\nrot_body_var\n", "in rot_body_var, no params"},
        {"structure 0\ngetmol 0\nrot_body_fix v 10\n", "in rot_body_fix, cant understand axis"},
        {"structure 0\ngetmol 0\nputmol 0 0 0 0 0 -101\n",
         "putmol: parameter number -101 outside -100 to 100"},
    };
    for (const row& rw : rows) {
        session s(std::string(rw.script) + "endstructure\n");
        s.loop();
        dez::run& r = s.r();
        // The messages depend on these sizes: 4 atoms fall one short of the 5 declared, and atom 3
        // is the first one outside molecule 1.
        molecule(r, 0, 4, 6);
        molecule(r, 1, 2, 7);
        // Molecule 4 is a valid number with one atom more than the table holds, so the refusal
        // comes from its size and not from the range check.
        r.molecule[4].natinmol = dez::NATINMOL + 1;
        // A previous run leaves a full work copy behind.
        r.nwksp = 4;
        EXPECT_EQ(failure([&] { dez::putatoms(r, r.curpar); }), rw.message) << rw.script;
    }
}

TEST(putatoms, command_lists_the_first_nats_atoms) {
    session s("structure 3\ngetmol 0\nputmol -0.25 0.5 10 0 0 0\nendstructure\nputatoms\n");
    // Filled before the loop, since the script's own "putatoms" command builds while the loop
    // runs.
    molecule(s.r(), 0, 5, 17);
    EXPECT_EQ(s.loop(), 0);
    const std::string out = s.out();
    const std::string want = "manually putting atoms into array\n"
                             "  1  17  -0.2500   0.5000  10.0000\n"
                             "  2  17  -0.2250   0.5500   9.9750\n"
                             "  3  17  -0.2000   0.6000   9.9500\n";
    // Without this stop, a shorter output would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(out.size(), want.size());
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
    // The listing ends at the 3 declared atoms, yet the build places the whole molecule of 5.
    EXPECT_EQ(s.r().lastatom, 5);
}

TEST(putatoms, empty_program_and_no_atoms_declared_lists_nothing) {
    // The first "putatoms" comes before any block, so an untouched run must build without a
    // refusal, just like the empty block after it.
    session s("putatoms\nstructure\nendstructure\nputatoms\n");
    EXPECT_EQ(s.loop(), 0);
    EXPECT_EQ(
        s.out(),
        "manually putting atoms into array\n" + std::string(heading) +
            "endstructure\n\nThe asymmetric unit has 0 atoms, defined by 0 lines in putcmd.\n\n\n"
            "manually putting atoms into array\n");
}
