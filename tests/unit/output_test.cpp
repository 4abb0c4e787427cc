/*
 * Runs the file-writing commands through a session and compares the report on the output and the
 * bytes of the written file with fixed text. A test builds the session with its script, puts the
 * structure straight into the run, and only then calls loop(), which carries out the command. The
 * fixture gives each of its tests a scratch folder, so names are passed as full paths. Other tests
 * cover untitled and empty structures, the CIF operator list, the data block name, and the
 * refusals that stop a run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "output/cif.hpp"

using dez::test::session;

namespace {

// A scratch folder for the files a test writes, removed afterwards.
class output_files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/dez_output_XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string contents(const std::string& file) {
        // Binary mode keeps line ends as they are, which the byte for byte comparisons rely on. A
        // file that cannot be opened gives an empty string, not an error.
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_;
};

// The last coordinate is called `zc` because `z` is the atomic number here.
void set_atom(dez::atom& a, int z, const char* symbol, float frac, float x, float y, float zc) {
    a.atnumber = z;
    a.frac = frac;
    std::snprintf(a.atsymbol, sizeof a.atsymbol, "%s", symbol);
    a.x = x;
    a.y = y;
    a.z = zc;
}

// A small solved structure: title with a blank, a monoclinic cell, a centrosymmetric group of
// two stored operators (the second inverted text of each with its blank sign slot), and three
// atoms, one of them half occupied and one outside the unit cell.
void fill_structure(dez::run& r) {
    std::strcpy(r.title, "test run");
    r.cella = 5;
    r.cellb = 6;
    r.cellc = 7;
    r.alpha = 90;
    r.beta = 100;
    r.gama = 90;
    // The volume is stored, not worked out: 5 * 6 * 7 * sin(100°) would be about 206.81, so
    // 206.750000 in the CIF shows that the writer prints this field as it stands.
    r.volume = 206.75f;
    r.lambda = 1.5406f;
    std::strcpy(r.space_group_symbol, "P21/c");
    r.nsym = 2;
    r.centrosym = 1;
    const char* text[2][3] = {{"x", "y", "z"}, {"-x", "y+1/2", "-z+1/2"}};
    const char* inv[2][3] = {{"-x", "-y", "-z"}, {" +x", "-y+1/2", " +z+1/2"}};
    for (int k = 0; k < 2; ++k)
        for (int q = 0; q < 3; ++q) {
            std::strcpy(r.symtext[k][q], text[k][q]);
            std::strcpy(r.syminv[k][q], inv[k][q]);
        }
    r.nats = 3;
    set_atom(r.atoms[0], 6, "C", 0.5f, 0.1f, 0.2f, 0.3f);
    // The expected files repeat -0.125 and 1.25 unchanged, so a writer that moved atoms into the
    // unit cell would fail.
    set_atom(r.atoms[1], 6, "C", 1, -0.125f, 1.25f, 0.5f);
    set_atom(r.atoms[2], 8, "O", 1, 0.25f, 0.5f, 0.75f);
}

const char cif_rule[] =
    "#===================================================================================\n\n";

// Splits text into lines that keep their newline, so comparisons also cover the line ends. "a\nb"
// gives "a\n" and "b"; empty text gives no lines, and a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t nl = s.find('\n', at);
        if (nl == std::string::npos) {
            // Text after the last newline becomes a line without one.
            v.push_back(s.substr(at));
            break;
        }
        v.push_back(s.substr(at, nl - at + 1));
        at = nl + 1;
    }
    return v;
}

}  // namespace

TEST_F(output_files, viewer_cif_and_atom_list_files_byte_for_byte) {
    struct row {
        const char* command;
        const char* file;
        std::string report;
        std::string content;
    };
    // The second line that the FULLPROF list prints below each atom; it is the same for every atom
    // here.
    const std::string codes = "         0.000000 0.000000 0.000000 0.0 0.000000 0   0   0 \n";
    // Labels number the atoms through the whole list, not per element, and the start differs:
    // fullprofcoords counts from 0 (C0, C1, O2), cif from 1 (C1, C2, O3). The half occupancy of
    // the first atom shows up in the fullprofcoords, gsas and cif rows, while moldraw and schakal
    // print coordinates only. The schakal text ends without a newline.
    const row rows[] = {
        {"moldraw", "m.dat",
         "VISUALIZATION FILES: An input file for the program  MOLDRAW, called %s has been printed.\n"
         "-------------------\n\n",
         "TITLE  \ntest run \nCELL \n"
         "5.000000 6.000000 7.000000 90.000000 100.000000 90.000000 \n"
         "COORD \n"
         "6 0.100000 0.200000 0.300000 \n"
         "6 -0.125000 1.250000 0.500000 \n"
         "8 0.250000 0.500000 0.750000 \n"
         "0   0   0   0 \nGROUP \nP21/c \n"},
        {"schakal", "s.dat",
         "VISUALIZATION FILES: An input file for the program SCHAKAL, called %s has been printed.\n"
         "-------------------\n\n",
         "TITL   test run \n"
         "CELL   A=5.000000 B=6.000000 C=7.000000 AL=90.000000 BE=100.000000 GA=90.000000 \n"
         "ATOM  C 0.100000 0.200000 0.300000 \n"
         "ATOM  C -0.125000 1.250000 0.500000 \n"
         "ATOM  O 0.250000 0.500000 0.750000 \n"
         "SPGR P21/c"},
        {"fullprofcoords", "f.dat",
         "The atomic coordinates in FULLPROF format have been printed in file called %s.\n\n",
         "This file contains the atomic coordinates in FULLPROF format. Please insert them in a *.pcr file using a text editor.\n"
         "Experiment: test run \n"
         "C0  C   0.100000 0.200000 0.300000 0.0 0.500000 0   0   0 \n" +
             codes + "C1  C   -0.125000 1.250000 0.500000 0.0 1.000000 0   0   0 \n" + codes +
             "O2  O   0.250000 0.500000 0.750000 0.0 1.000000 0   0   0 \n" + codes},
        {"gsas", "g.dat",
         "The coordinates have been printed in a format appropiate for the program GSAS, in file called %s.\n"
         "Please insert them in the respective GSAS menu, typing: @r, return, filename, return.\n\n",
         "i 1 C 0.100000 0.200000 0.300000 0.500000 / i / \n"
         "i 2 C -0.125000 1.250000 0.500000 1.000000 / i / \n"
         "i 3 O 0.250000 0.500000 0.750000 1.000000 / i / \n"},
        {"cif", "c.cif",
         "VISUALIZATION FILES: An input file for the program MERCURY, called %s has been printed.\n"
         "-------------------\n\n",
         std::string(cif_rule) + "data_test_run\n\n" + cif_rule +
             "# 1. POWDER SPECIMEN AND CRYSTAL DATA\n\n"
             "_symmetry_space_group_name_H-M 'P21/c'\n\n"
             "loop_ \n\t _symmetry_equiv_pos_site_id\n\t _symmetry_equiv_pos_as_xyz\n"
             "1 x,y,z\n2 -x,y+1/2,-z+1/2\n3 -x,-y,-z\n4 +x,-y+1/2,+z+1/2\n\n"
             "_cell_length_a     5.000000\n_cell_length_b     6.000000\n"
             "_cell_length_c     7.000000\n_cell_angle_alpha 90.000000\n"
             "_cell_angle_beta  100.000000\n_cell_angle_gamma 90.000000\n"
             "_cell_volume       206.750000\n" +
             cif_rule +
             "# 2. ATOMIC COORDINATES AND DISPLACEMENT PARAMETERS\n\n"
             "loop_\n  _atom_site_label\n  _atom_site_fract_x\n  _atom_site_fract_y\n"
             "  _atom_site_fract_z\n  _atom_site_U_iso_or_equiv\n"
             "  _atom_site_thermal_displace_type\n  _atom_site_occupancy\n"
             "  _atom_site_type_symbol\n"
             "C1 0.100000 0.200000 0.300000 0.025 Uiso 0.500000 C  \n"
             "C2 -0.125000 1.250000 0.500000 0.025 Uiso 1.000000 C  \n"
             "O3 0.250000 0.500000 0.750000 0.025 Uiso 1.000000 O  \n"},
    };
    for (const row& rw : rows) {
        const std::string file = path(rw.file);
        session s(std::string(rw.command) + " " + file + "\n");
        fill_structure(s.r());
        EXPECT_EQ(s.loop(), 0) << s.message();
        std::string report = rw.report;
        // Each report holds exactly one %s, the place of the file name. The path is known only at
        // run time, so it is put in here.
        report.replace(report.find("%s"), 2, file);
        // The whole output is compared, so any extra line printed by the command fails the test
        // too.
        EXPECT_EQ(s.out(), report) << rw.command;
        EXPECT_EQ(contents(file), rw.content) << rw.command;
    }
}

TEST_F(output_files, control_file_fills_its_template) {
    const std::string file = path("p.pcr");
    session s("fullprofpcr " + file + "\n");
    fill_structure(s.r());
    ASSERT_EQ(s.loop(), 0) << s.message();
    EXPECT_EQ(
        s.out(),
        "An input file for the program FULLPROF, called " + file +
            " has been printed. Some parameters are appropiate for data taken at the Z7I2 beamline, Vadede.\n"
            "The crystal structure can be visualized with the program ORTEP-3 for Windows. \n\n");
    // With three atoms the file has 45 + 2 * 3 = 51 lines, indices 0 to 50. Lines up to the atom
    // heading at 30 keep their index whatever the atom count; later ones move down by two per
    // atom.
    const std::vector<std::string> l = lines_of(contents(file));
    // 46 template items, the atom item taking two lines per atom.
    ASSERT_EQ(l.size(), 45u + 2 * 3);
    EXPECT_EQ(l[0], "COMMC: test run \n");
    // The run's wavelength fills the first two columns.
    EXPECT_EQ(l[9],
              "1.540600 1.540600 1.0000 15.1000 20.0000  0.7899  0.0000   34.00    0.0000 \n");
    EXPECT_EQ(l[24], "test run \n");
    // The leading 3 is the atom count; the same line starts with 0 in the test without atoms.
    EXPECT_EQ(l[27], "  3 0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0  12   0  \n");
    EXPECT_EQ(l[29], "P21/c                  <--Space group symbol \n");
    EXPECT_EQ(l[31], "C1  C   0.100000 0.200000 0.300000 0.0 0.500000 0   0   0 \n");
    EXPECT_EQ(l[35], "O3  O   0.250000 0.500000 0.750000 0.0 1.000000 0   0   0 \n");
    EXPECT_EQ(l[36], "         0.000000 0.000000 0.000000 0.0 0.000000 0   0   0 \n");
    EXPECT_EQ(l[37],
              "!  Scale       Shape1      Bov     Str1     Str2     Str3    Strain-Model \n");
    // The cell line is at 38 when there are no atoms, and 38 + 6 = 44 here.
    EXPECT_EQ(l[44], "5.000000 6.000000 7.000000 90.000000 100.000000 90.000000 \n");
    EXPECT_EQ(l.back(),
              "   0.01200    0.00   0.01200    0.00            SHAPE: SHP1 CSHP1 & SHP2 CSHP2  \n");
}

TEST_F(output_files, untitled_control_file_names_its_phase) {
    const std::string file = path("p.pcr");
    // The structure is left unfilled on purpose: no title, no atoms and a cell of zeros must still
    // give a complete file.
    session s("fullprofpcr " + file + "\n");
    ASSERT_EQ(s.loop(), 0) << s.message();
    const std::vector<std::string> l = lines_of(contents(file));
    ASSERT_EQ(l.size(), 45u);
    EXPECT_EQ(l[0], "COMMC:  \n");
    // Only the phase name falls back to "solution"; the COMMC line above keeps the blank title.
    EXPECT_EQ(l[24], "solution \n");
    EXPECT_EQ(l[27], "  0 0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0  12   0  \n");
    // With no atoms the atom heading is followed directly by the scale heading.
    EXPECT_EQ(l[30],
              "!Atom Typ       X        Y        Z     Biso      Occ     In Fin N_t  /Codes \n");
    EXPECT_EQ(l[31],
              "!  Scale       Shape1      Bov     Str1     Str2     Str3    Strain-Model \n");
    EXPECT_EQ(l[38], "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 \n");
}

TEST_F(output_files, cif_operator_lines_and_labels) {
    // Four stored operators, listed alone and then with their inversion partners, whose
    // leading blank sign slots are dropped; the tenth atom's label carries its number.
    const char* text[4][3] = {{"x", "y", "z"},
                              {"-x+1/2", "-y", "z+1/2"},
                              {"-x", "y+1/2", "-z+1/2"},
                              {"x+1/2", "-y+1/2", "-z"}};
    const char* inv[4][3] = {{"-x", "-y", "-z"},
                             {" +x+1/2", " +y", "-z+1/2"},
                             {" +x", "-y+1/2", " +z+1/2"},
                             {"-x+1/2", " +y+1/2", " +z"}};
    const std::string stored = "1 x,y,z\n2 -x+1/2,-y,z+1/2\n3 -x,y+1/2,-z+1/2\n4 x+1/2,-y+1/2,-z\n";
    const std::string partners =
        "5 -x,-y,-z\n6 +x+1/2,+y,-z+1/2\n7 +x,-y+1/2,+z+1/2\n8 -x+1/2,+y+1/2,+z\n";
    for (int centro = 0; centro <= 1; ++centro) {
        const std::string file = path("ops.cif");
        session s("cif " + file + "\n");
        dez::run& r = s.r();
        r.nsym = 4;
        r.centrosym = centro;
        for (int k = 0; k < 4; ++k)
            for (int q = 0; q < 3; ++q) {
                std::strcpy(r.symtext[k][q], text[k][q]);
                std::strcpy(r.syminv[k][q], inv[k][q]);
            }
        r.nats = 10;
        for (int n = 0; n < 9; ++n) set_atom(r.atoms[n], 6, "C", 1, 0, 0, 0);
        set_atom(r.atoms[9], 8, "O", 1, 0.5f, 0.5f, 0.5f);
        ASSERT_EQ(s.loop(), 0) << s.message();
        const std::string cif = contents(file);
        // The wanted text runs from the heading to the first cell line, so a missing, extra or
        // reordered operator breaks the match.
        const std::string want =
            "_symmetry_equiv_pos_as_xyz\n" + stored + (centro ? partners : "") + "\n_cell_length_a";
        EXPECT_NE(cif.find(want), std::string::npos) << cif;
        EXPECT_NE(cif.find("C9 0.000000 0.000000 0.000000 0.025 Uiso 1.000000 C  \n"
                           "O10 0.500000 0.500000 0.500000 0.025 Uiso 1.000000 O  \n"),
                  std::string::npos);
    }
}

TEST(cif_block_name, any_title_gives_a_valid_name) {
    struct row {
        std::string title;
        std::string name;
    };
    const std::string long_title(99, 'a');
    // Characters from '!' to '~' stay; blanks, control characters and bytes outside ASCII each
    // become one underscore. The é is two bytes in UTF-8, so with the blank after it "caf" is
    // followed by three underscores. An empty title gives "solution", but one of blanks only does
    // not.
    const row rows[] = {
        {"test", "test"},
        {"", "solution"},
        {"my run\tone", "my_run_one"},
        {"  ", "__"},
        {"caf\xc3\xa9 #1 'x'", "caf___#1_'x'"},
        {"!~\x7f", "!~_"},
        {long_title, std::string(dez::CIF_BLOCKNAME, 'a')},
    };
    for (const row& rw : rows) {
        // The extra element holds the terminating null when a long title fills all CIF_BLOCKNAME
        // characters.
        char name[dez::CIF_BLOCKNAME + 1];
        dez::cif_block_name(rw.title.c_str(), name);
        EXPECT_EQ(name, rw.name) << rw.title;
    }
}

TEST_F(output_files, refusals_stop_the_run_after_the_report_line) {
    // The folder in this path is never created, so the open itself fails.
    const std::string missing = path("no such folder/x.out");
    const char* commands[] = {"moldraw", "schakal", "cif", "fullprofcoords", "gsas", "fullprofpcr"};
    struct row {
        std::string name;
        int nats;             // atoms in the table: 3 stay in the stream buffer, 200 overflow it
        std::string message;  // after "<command>: "
    };
    // /dev/full opens normally and then refuses the data with ENOSPC. Both atom counts must give
    // the same message, whether the error appears in a write or only when the buffer is flushed at
    // the end.
    const row rows[] = {
        {"", 3, "no file name given"},
        {missing, 3, "cannot create file \"" + missing + "\": No such file or directory"},
        {"/dev/full", 3, "could not write file \"/dev/full\" completely: No space left on device"},
        {"/dev/full", 200,
         "could not write file \"/dev/full\" completely: No space left on device"},
    };
    for (const char* cmd : commands)
        for (const row& rw : rows) {
            const std::string line = std::string(cmd) + (rw.name.empty() ? "" : " " + rw.name);
            session s(line + "\nend\n");
            fill_structure(s.r());
            // Only the count is raised; entries past the third are not set here, which does not
            // matter because no file content is checked.
            s.r().nats = rw.nats;
            EXPECT_EQ(s.loop(), 1) << line;
            EXPECT_EQ(s.message(), std::string(cmd) + ": " + rw.message) << line;
            // The report line naming the file comes first; "end" is never reached.
            const std::string out = s.out();
            EXPECT_NE(out.find(rw.name.empty() ? "called " : "called " + rw.name),
                      std::string::npos)
                << line;
            EXPECT_EQ(out.find("END"), std::string::npos) << line;
        }
    // The writers must not create a missing folder on their own.
    EXPECT_FALSE(std::filesystem::exists(path("no such folder")));
}

TEST_F(output_files, file_names_keep_their_blanks_and_are_replaced) {
    // The name is the whole rest of the line; writing it again truncates the first file.
    const std::string file = path(" two words ");
    session s("gsas " + file + "\n");
    fill_structure(s.r());
    ASSERT_EQ(s.loop(), 0) << s.message();
    // One line per atom; had the trailing blank been lost, this exact name would not exist and the
    // count would be 0.
    EXPECT_EQ(lines_of(contents(file)).size(), 3u);
    // This second run has no atoms, so gsas has nothing to write. The file must end up empty,
    // which shows that the old three lines are replaced and not appended to or left behind.
    session t("gsas " + file + "\n");
    ASSERT_EQ(t.loop(), 0) << t.message();
    EXPECT_EQ(contents(file), "");
}
