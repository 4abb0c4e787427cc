// `import`, `setup` and `check` against hostile files and faults: text of a file that would
// become a command, molecule files that crash, hang or exhaust the libraries, cells without a
// volume, and a script that a full disk would cut. The hostile files are made here, small.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/input.hpp"
#include "prepare/check.hpp"
#include "prepare/import.hpp"
#include "prepare/setup.hpp"

#include "subcommand_call.hpp"

namespace {

const std::string src = DEZ_SOURCE_DIR;
const std::string bebtz = src + "/examples/bebtz";
const std::string fixtures = src + "/tests/setup";
const std::string lists = std::string(DEZ_TEST_DATA) + "/reflection-lists/";

class scratch_dir {
public:
    scratch_dir() {
        char tmpl[] = "/tmp/dez_prepare_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~scratch_dir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using dez::test::call;
using dez::test::outcome;
using dez::test::subcommand_fn;
using dez::test::with;

// The same in a child process that is killed after `seconds` (a hang fails the test instead of
// stopping it) and may lower its own limits first; status 128 + n after signal n.
outcome call_apart(subcommand_fn fn, const char* name, const std::vector<std::string>& args,
                   unsigned seconds = 30, long file_bytes = -1) {
    int pipes[2];
    if (pipe(pipes) != 0) return {-1, "", "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipes[0]);
        alarm(seconds);
        if (file_bytes >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{};
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = static_cast<rlim_t>(file_bytes);
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        const outcome r = call(fn, name, args);
        const std::string msg = std::to_string(r.status) + "\n" + r.err;
        if (write(pipes[1], msg.data(), msg.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipes[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipes[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    close(pipes[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFSIGNALED(ws)) return {128 + WTERMSIG(ws), "", got};
    const std::size_t nl = got.find('\n');
    if (nl == std::string::npos) return {-1, "", got};
    return {std::atoi(got.substr(0, nl).c_str()), "", got.substr(nl + 1)};
}

// The lines of a script as the command loop reads them: in pieces of at most 199 characters.
std::vector<std::string> pieces_read(const std::string& script) {
    std::vector<std::string> v;
    std::FILE* f = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
    char line[dez::LINELEN];
    while (dez::read_line(f, line)) {
        dez::cut_newline(line);
        v.push_back(line);
    }
    std::fclose(f);
    return v;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Every line of the script is read in one piece and holds only printable characters, and
// none begins with `keyword`.
void expect_sound_script(const std::string& script, const char* keyword) {
    const std::vector<std::string> lines = lines_of(script);
    EXPECT_EQ(pieces_read(script), lines);
    for (const std::string& l : lines) {
        for (char c : l) EXPECT_TRUE(c >= ' ' && c <= '~') << l;
        EXPECT_NE(l.rfind(keyword, 0), 0u) << l;
    }
}

const std::vector<std::string> bebtz_run = {"--lambda", "1.5406", "--reflections",
                                            bebtz + "/bebtz.gsas"};

}  // namespace

// A phase export whose group text runs past what a run reads in one piece, and texts with
// control characters in them: the imported script's lines stay whole and none is a command
// that the file slipped in.
TEST(prepare_lines, file_texts_never_become_commands) {
    scratch_dir d;
    const std::string group = "P 1" + std::string(200, ' ') + "moldraw x";
    const std::string csv =
        d.write("phase.csv", "\"Phase name:\",\"LaB6\"\n\"Space group:\",\"" + group +
                                 "\"\n\"a\",\"b\",\"c\",\"alpha\",\"beta\",\"gamma\",\"volume\"\n"
                                 "4.155816,4.155816,4.155816,90.0,90.0,90.0,71.774\n");
    const std::string listing = lists + "LaB6_LeBail_PubPlotTest_reflections.csv";
    const outcome a = call(dez::import_main, "import",
                           {listing, "--out", d.path("lab6.dat"), "--phase-csv", csv});
    ASSERT_EQ(a.status, 0) << a.err;
    expect_sound_script(a.out, "moldraw");
    EXPECT_NE(a.out.find("# space group P 1 "), std::string::npos) << a.out;

    // A group with a newline and a tab, as a quoted CSV field can hold them.
    const std::string csv2 = d.write(
        "phase2.csv", "\"Space group:\",\"P\tm -3 m\r\nmoldraw y\"\n4.1,4.1,4.1,90,90,90,69\n");
    const outcome b = call(dez::import_main, "import",
                           {listing, "--out", d.path("lab6b.dat"), "--phase-csv", csv2});
    if (b.status == 0) expect_sound_script(b.out, "moldraw");

    // A reflection file or result name that cannot stand in a line as it is: refused.
    const outcome c = call(dez::import_main, "import", {listing, "--out", d.path("a\nmoldraw z")});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("cannot stand in a script line"), std::string::npos) << c.err;

    // setup: a title and a molecule file name with a newline, a file name longer than a line.
    const std::string odd = d.write("m\nmoldraw evil.xyz", read_file(fixtures + "/phenacetin.xyz"));
    const std::string longname =
        d.write(std::string(220, 'p') + ".xyz", read_file(fixtures + "/phenacetin.xyz"));
    for (const std::string& mol : {odd, longname}) {
        const outcome s = call(
            dez::setup_main, "setup",
            with(bebtz_run, {"--molecule", mol, "--cell", "10 11 12 90 95 90", "--spacegroup",
                             "P21/c", "--title", "t\nmoldraw evil\x01" + std::string(150, 'x')}));
        ASSERT_EQ(s.status, 0) << s.err;
        expect_sound_script(s.out, "moldraw");
        EXPECT_NE(s.out.find("\ntitle t moldraw evil"), std::string::npos);
    }
    const outcome r = call(dez::setup_main, "setup",
                           {"--molecule", longname, "--lambda", "1.5", "--reflections",
                            d.path("r\nmoldraw_x.gsas"), "--cell", "10 11 12 90 95 90"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a script line holds a file name"), std::string::npos) << r.err;
}

// Molecule files that crashed, aborted, exhausted memory or never ended: each is refused with
// its cause and status 1, in a child process that a hang would not survive.
TEST(prepare_molecules, hostile_files_are_refused_in_time) {
    scratch_dir d;
    const std::string mol2 = read_file(fixtures + "/bebtz.mol2");
    const std::string sdf = read_file(fixtures + "/bebtz.sdf");
    // One atom line written twice (a hydrogen atom then bonded to two others).
    std::string dup = mol2;
    {
        const std::size_t at = dup.find("      9 H");
        const std::size_t end = dup.find('\n', at) + 1;
        dup.insert(end, dup.substr(at, end - at));
    }
    std::string nan_sdf = sdf;
    nan_sdf.replace(nan_sdf.find("   13.5072"), 10, "       nan");
    const std::string huge_sdf = "x\n  made by hand\n\n  0  0  0     0  0            999 V3000\n"
                                 "M  V30 BEGIN CTAB\nM  V30 COUNTS 2000000000 0 0 0 0\n"
                                 "M  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 END ATOM\n"
                                 "M  V30 END CTAB\nM  END\n$$$$\n";
    std::string huge_mol2 = mol2;
    huge_mol2.replace(huge_mol2.find(" 49 54"), 6, " 2000000000 54");
    std::string chain, grid, sites;
    for (int k = 0; k < 8000; ++k) {
        char l[100];
        std::snprintf(l, sizeof l,
                      "HETATM%5d  C   UNL     1    %8.3f   0.000   0.000  1.00  0.00           C\n",
                      k % 99999 + 1, (k * 1.5) - 6000 * std::floor(k * 1.5 / 6000));
        chain += l;
    }
    grid = "1000\na lattice of carbon atoms 1.5 Angstrom apart, no bonds\n";
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k)
                grid += "C " + std::to_string(1.5 * i) + " " + std::to_string(1.5 * j) + " " +
                        std::to_string(1.5 * k) + "\n";
    sites = "data_x\n_cell_length_a 500\n_cell_length_b 500\n_cell_length_c 500\n"
            "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
            "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
            "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    for (int k = 0; k < 100000; ++k)
        sites += "C" + std::to_string(k) + " " + std::to_string((k % 300) * 0.003) + " " +
                 std::to_string((k / 300 % 300) * 0.003) + " " +
                 std::to_string((k / 90000) * 0.003) + "\n";
    sites += "loop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n";
    for (int k = 0; k + 1 < 100000; ++k)
        sites += "C" + std::to_string(k) + " C" + std::to_string(k + 1) + "\n";
    // Sites all bonded to each other through the CIF's bond list.
    std::string clique = sites.substr(0, sites.find("C0 "));
    for (int k = 0; k < 60; ++k)
        clique += "C" + std::to_string(k) + " " + std::to_string(k * 0.01) + " 0 0\n";
    clique += "loop_\n_geom_bond_atom_site_label_1\n_geom_bond_atom_site_label_2\n";
    for (int i = 0; i < 60; ++i)
        for (int j = i + 1; j < 60; ++j) {
            char l[32];
            std::snprintf(l, sizeof l, "C%d C%d\n", i, j);
            clique += l;
        }
    symlink("/dev/zero", d.path("x.sdf").c_str());
    mkfifo(d.path("pipe.pdb").c_str(), 0600);
    mkdir(d.path("folder.xyz").c_str(), 0700);

    struct row {
        std::string file;
        const char* message;
    };
    const std::vector<row> rows = {
        {d.write("dup.mol2", dup), "Angstrom apart: an atom written twice"},
        {d.write("one.pdb", "ATOM      1  C"), "Open Babel cannot read a molecule"},
        {d.write("nan.sdf", nan_sdf), "has a coordinate that is not a finite number"},
        {d.write("huge.sdf", huge_sdf), "holds 2000000000 atoms"},
        {d.write("huge.mol2", huge_mol2), "holds 2000000000 atoms"},
        {d.write("huge.xyz", "2000000000\n\nC 0 0 0\n"), "holds 2000000000 atoms"},
        {d.write("long.pdb", "ATOM  " + std::string(40000, '1') + "\n"), "is longer than 4096"},
        {d.path("x.sdf"), "is not a regular file"},
        {d.path("pipe.pdb"), "is not a regular file"},
        {d.path("folder.xyz"), "is not a regular file"},
        {d.write("chain.pdb", chain), "holds 8000 atoms"},
        {d.write("grid.xyz", grid), "rings, more than the molecules the set-up can use have"},
        {d.write("sites.cif", sites), "lists 100000 atom sites"},
        {d.write("clique.cif", clique), "lists more than 8 bonds an atom"},
    };
    for (const row& rw : rows) {
        const outcome r =
            call_apart(dez::setup_main, "setup",
                       with(bebtz_run, {"--molecule", rw.file, "--cell", "10 11 12 90 95 90",
                                        "--spacegroup", "P21/c"}));
        EXPECT_EQ(r.status, 1) << rw.file << ": " << r.err;
        EXPECT_NE(r.err.find(rw.message), std::string::npos) << rw.file << ": " << r.err;
    }
    // The files these bounds must keep reading.
    for (const std::string& f : {fixtures + "/bebtz.mol2", fixtures + "/bebtz.sdf"})
        EXPECT_EQ(call(dez::setup_main, "setup",
                       with(bebtz_run, {"--molecule", f, "--cell",
                                        "24.525 12.0583 14.7963 90 "
                                        "93.414 90",
                                        "--spacegroup", "P21/c"}))
                      .status,
                  0)
            << f;
    // check reads at most 16 MiB, so an endless source ends.
    const outcome c = call_apart(dez::check_main, "check", {"/dev/zero"});
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("is larger than 16 MiB"), std::string::npos) << c.err;
}

// Cells without a volume, from the command line and from a file's header, are refused; the
// angles 60 60 170 gave a script of "nan" coordinates before.
TEST(prepare_cells, cells_without_volume_are_refused) {
    scratch_dir d;
    for (const char* cell : {"10 10 10 60 60 170", "10 10 10 90 90 inf", "10 10 nan 90 90 90",
                             "1e39 10 10 90 90 90"}) {
        const outcome r = call(dez::setup_main, "setup",
                               with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz",
                                                "--cell", cell, "--spacegroup", "P21/c"}));
        EXPECT_EQ(r.status, 1) << cell;
        EXPECT_EQ(r.out, "") << cell;
        EXPECT_NE(r.err.find("cell"), std::string::npos) << r.err;
    }
    const outcome s = call(dez::setup_main, "setup",
                           with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz", "--cell",
                                            "10 10 10 60 60 170", "--spacegroup", "P21/c"}));
    EXPECT_NE(s.err.find("has no volume"), std::string::npos) << s.err;

    // A FullProf phase file whose header gives an angle of 1e308, and --cell with angles that
    // close nothing.
    std::string phase = read_file(lists + "si_codfil1.hkl");
    const std::size_t cell = phase.find("CELL:");
    ASSERT_NE(cell, std::string::npos);
    const std::size_t eol = phase.find('\n', cell);
    phase.replace(cell, eol - cell, "CELL: 5.43134 5.43134 5.43134 90 90 1e308");
    const outcome a =
        call(dez::import_main, "import", {d.write("si.hkl", phase), "--out", d.path("si.dat")});
    EXPECT_EQ(a.status, 1) << a.out;
    EXPECT_NE(a.err.find("has no volume"), std::string::npos) << a.err;
    EXPECT_EQ(a.out, "");
    const outcome b = call(dez::import_main, "import",
                           {lists + "si_codfil1.hkl", "--out", d.path("si2.dat"), "--cell", "5",
                            "5", "5", "60", "60", "170"});
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.err.find("has no volume"), std::string::npos) << b.err;
}

// A script written with --out over an earlier one on a disk that fills: the earlier script
// stays whole, nothing is left beside it, and the status says it failed.
TEST(prepare_out, a_failed_write_leaves_the_old_script) {
    scratch_dir d;
    const std::string old(20000, 'o');
    const std::string target = d.write("script.in", old);
    const outcome r =
        call_apart(dez::setup_main, "setup",
                   {"--molecule", bebtz + "/published.cif", "--lambda", "1.5406", "--reflections",
                    bebtz + "/bebtz.gsas", "--keep-hydrogens", "--out", target},
                   30, 1024);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("could not write file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(std::system(("test $(ls -A '" + d.dir() + "' | wc -l) = 1").c_str()), 0);
    // And where the disk has room, the new script replaces it.
    const outcome ok =
        call(dez::setup_main, "setup",
             {"--molecule", bebtz + "/published.cif", "--lambda", "1.5406", "--reflections",
              bebtz + "/bebtz.gsas", "--keep-hydrogens", "--out", target});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(read_file(target).rfind("# Written by dezidero setup", 0), 0u);
}
