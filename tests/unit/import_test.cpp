/*
 * Runs the import command on reflection lists of FullProf and GSAS-II and checks the script it
 * prints, the file it writes and the messages it gives. Arguments go through the helper import(),
 * which yields the exit status and the two output streams as text. In the round trip and the
 * capacity test the printed script is then fed to a session, whose command loop reads the written
 * file back into the run, so writer and reader are checked against each other. The expected
 * numbers are worked out here from typed-in source rows, apart from the program's own conversion.
 * The last test gives the same source files straight to the script's reading commands, which must
 * refuse them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/numbers.hpp"
#include "harness.hpp"
#include "prepare/import.hpp"

using dez::test::session;

#include "subcommand_call.hpp"

namespace {

// Ends in a slash, so a file name is appended to it as it stands.
const std::string data = std::string(DEZ_TEST_DATA) + "/reflection-lists/";

// A scratch folder removed with everything in it at the end of the test.
class scratch_dir {
public:
    scratch_dir() {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/dez_import_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    // Removes the folder recursively because import puts its own output there too, beside the
    // files made by write().
    ~scratch_dir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Only builds the name. Tests use it for files that import is to create, and for one that must
    // not exist.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Returns the full path, so that a call can stand directly in an argument list or a table row.
    // An existing file of that name is overwritten.
    std::string write(const std::string& name, const std::string& text) const {
        FILE* f = std::fopen(path(name).c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return path(name);
    }

private:
    std::string dir_;
};

using dez::test::outcome;

// Runs `dezidero import` with these arguments, the standard streams caught in strings.
outcome import(const std::vector<std::string>& args) {
    return dez::test::call(dez::import_main, "import", args);
}

// Splits at newlines without keeping them. A final newline adds no empty entry, but blank lines
// inside the text stay: "a\n\nb\n" gives "a", "" and "b", and empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t e = text.find('\n', p);
        // On a last line without a newline e is npos; e - p is then larger than what is left, and
        // substr stops at the end of the text.
        v.push_back(text.substr(p, e - p));
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return v;
}

// The script lines that are commands (the remarks begin with '#').
std::vector<std::string> commands_of(const std::string& out) {
    std::vector<std::string> v;
    for (const std::string& l : lines_of(out))
        if (!l.empty() && l[0] != '#') v.push_back(l);
    return v;
}

// One reflection as it stands in a source file: 2theta and the full width at half maximum in
// degrees, the intensity before any conversion or scaling.
struct source_row {
    int h, k, l, mult;
    double twotheta, fwhm, intensity;
};

// The intensity import writes before any scale: FullProf's as given or divided by the
// polarisation factor, GSAS-II's Fo2 as given.
double written_intensity(const source_row& s, bool gsas, double cthm) {
    // A negative cthm stands for "no polarisation factor". Otherwise the cosine is of 2theta
    // itself, not of theta: with cthm 0.8009 at 28.443 degrees the divisor is about 0.8096, so
    // 105432.1 becomes about 130226.
    if (gsas || cthm < 0) return s.intensity;
    const double c = std::cos(s.twotheta / dez::deg_per_rad);
    return s.intensity / (0.5 * (1 + cthm * c * c));
}

// What the reader must hold for a source row: the written intensity times the common scale
// that makes the largest 10 000; GSAS-II's Fo2 then through lebailg's conversion, worked out
// here in double.
double expected_iobs(const source_row& s, bool gsas, double cthm, double scale) {
    const double i = written_intensity(s, gsas, cthm) * scale;
    // x is 2theta in radians, so the two sines are those of theta and 2theta. For the Si 1 1 1 row
    // of the GSAS-II text file the scaled intensity is 10000 and the multiplicity 8, which gives
    // 80000 / (0.2457 * 0.4763 * 100000), about 6.84.
    if (gsas) {
        const double x = s.twotheta / dez::deg_per_rad;
        return i * s.mult / (std::sin(x / 2) * std::sin(x) * 100000.0);
    }
    return i;
}

}  // namespace

// Each layout: the script lines, the count, and the written file read back by the program's
// reader, reflection by reflection.
TEST(import, each_layout_round_trips_through_the_reader) {
    // The source rows are compared with the reader's list index by index, so they must stand in
    // the order in which import writes them.
    struct row {
        const char* file;
        std::vector<std::string> options;
        std::vector<std::string> commands;  // with OUT for the written file's name
        bool gsas;
        double cthm;  // < 0: intensities kept
        std::vector<source_row> source;
    };
    const std::vector<source_row> si_codfil = {{1, 1, 1, 8, 28.443, 0.0812, 105432.10},
                                               {2, 2, 0, 12, 47.303, 0.0905, 62210.50},
                                               {3, 1, 1, 24, 56.123, 0.0987, 35870.20},
                                               {4, 0, 0, 6, 69.131, 0.1120, 8990.70},
                                               {3, 3, 1, 24, 76.377, 0.1210, 13020.40}};
    const std::vector<source_row> si_hkl = {
        {1, 1, 1, 8, 28.443, 0.081, 105432.1},
        {2, 2, 0, 12, 47.303, 0.090, 62210.5},
        {3, 1, 1, 24, 56.123, 0.099, 35870.2},
        {4, 0, 0, 6, 69.131, 0.112, 8990.7},
        {3, 3, 1, 24, 76.377, 0.121, 1546061.1}};  // the row whose fields touch
    // The last two reflections, 2 2 1 and 3 0 0, share one angle and one intensity. The comparison
    // by index therefore also requires that import keeps rows of equal 2theta in their source
    // order.
    const std::vector<source_row> lab6 = {
        {1, 0, 0, 6, 21.35890, 0.08893, 1303.118},  {1, 1, 0, 12, 30.38789, 0.08614, 2958.799},
        {1, 1, 1, 8, 37.44652, 0.08419, 3403.463},  {2, 0, 0, 6, 43.51281, 0.08271, 3239.918},
        {2, 1, 0, 24, 48.96510, 0.08156, 2409.722}, {2, 1, 1, 24, 53.99782, 0.08070, 1607.440},
        {2, 2, 0, 12, 63.23007, 0.07971, 1618.896}, {2, 2, 1, 24, 67.56068, 0.07959, 1963.711},
        {3, 0, 0, 6, 67.56068, 0.07959, 1963.711}};
    const std::vector<source_row> si_gsas = {{1, 1, 1, 8, 28.443, 0.0812, 5120.5},
                                             {2, 2, 0, 12, 47.303, 0.0905, 3010.25}};
    const std::string lattice_si = "lattice 5.4311 5.4311 5.4311 90 90 90";
    // The options supply what the expected commands need beyond the source file. The first row
    // passes no wavelength and still expects a lambda line; the last passes none either and
    // expects no such line. Only the first row asks for the polarisation factor, so the others
    // have a cthm of -1.
    const row rows[] = {
        {"si_codfil1.hkl",
         {"--xray", "--cthm", "0.8009"},
         {"lebailf OUT 5", lattice_si, "lambda 1.54056", "spacegroup F d -3 m"},
         false,
         0.8009,
         si_codfil},
        {"si_cw_hkl1.hkl",
         {"--neutron", "--lambda", "1.3"},
         {"lebailf OUT 5", lattice_si, "lambda 1.3", "spacegroup F d -3 m"},
         false,
         -1,
         si_hkl},
        {"LaB6_LeBail_PubPlotTest_reflections.csv",
         {"--phase-csv", data + "LaB6_phase.csv", "--lambda", "1.5405"},
         {"lebailg OUT 9", "lattice 4.155816 4.155816 4.155816 90 90 90", "lambda 1.5405",
          "spacegroup P m -3 m"},
         true,
         -1,
         lab6},
        {"two_phases_gsas2.txt",
         {"--phase", "Si", "--cell", "5.4311", "5.4311", "5.4311", "90", "90", "90", "--spacegroup",
          "F d -3 m"},
         {"lebailg OUT 2", lattice_si, "spacegroup F d -3 m"},
         true,
         -1,
         si_gsas},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.file);
        scratch_dir dir;
        const std::string out = dir.path("written.dat");
        std::vector<std::string> args = {data + rw.file, "--out", out};
        args.insert(args.end(), rw.options.begin(), rw.options.end());
        const outcome o = import(args);
        ASSERT_EQ(o.status, 0) << o.err;
        std::vector<std::string> want = rw.commands;
        // The scratch folder's name is known only now, so the placeholder in the first command is
        // filled in here.
        want[0].replace(want[0].find("OUT"), 3, out);
        // Compares the whole list, so an extra command, a missing one or a changed order fails as
        // well.
        EXPECT_EQ(commands_of(o.out), want) << o.out;
        EXPECT_NE(o.err.find("wrote " + std::to_string(rw.source.size()) + " reflections"),
                  std::string::npos)
            << o.err;

        // The script as printed, remarks included, runs through the command loop.
        session s(o.out);
        // Warnings are caught in a temporary file. After the rewind, an immediate end of file
        // means that nothing was written to it.
        FILE* err = std::tmpfile();
        s.r().err = err;
        ASSERT_EQ(s.loop(), 0) << s.message();
        std::rewind(err);
        EXPECT_EQ(std::fgetc(err), EOF) << "the imported script draws a warning";
        std::fclose(err);
        // The stream has just been closed, so the run must not keep a pointer to it.
        s.r().err = nullptr;
        // Stops the test on a wrong count, before the loop below indexes the reader's array by the
        // source rows.
        ASSERT_EQ(s.r().nintens, static_cast<int>(rw.source.size()));
        double largest = 0;
        for (const source_row& src : rw.source)
            largest = std::max(largest, written_intensity(src, rw.gsas, rw.cthm));
        // The largest is taken after the polarisation division, since that can change which
        // reflection is strongest. For the Si phase of the GSAS-II text file it is 5120.5, and the
        // scale is about 1.9529.
        const double scale = 10000 / largest;
        char factor[64];
        // The factor is compared as text, so this format has to match the remark's digit for
        // digit.
        std::snprintf(factor, sizeof factor, "# intensities multiplied by %.10g, so", scale);
        EXPECT_NE(o.out.find(factor), std::string::npos) << o.out;
        for (std::size_t i = 0; i < rw.source.size(); ++i) {
            const source_row& src = rw.source[i];
            const dez::reflection& e = s.r().intens[i];
            EXPECT_EQ(e.h, src.h);
            EXPECT_EQ(e.k, src.k);
            EXPECT_EQ(e.l, src.l);
            EXPECT_EQ(e.mult, src.mult);
            EXPECT_FLOAT_EQ(e.twotheta, static_cast<float>(src.twotheta));
            // The reader holds a standard deviation, not the source's full width: 0.0812 becomes
            // about 0.03455.
            EXPECT_FLOAT_EQ(e.sigma, static_cast<float>(src.fwhm / 2.35));
            const double want_i = expected_iobs(src, rw.gsas, rw.cthm, scale);
            // The margin is relative, so weak reflections are checked as strictly as strong ones;
            // for an expected value of 10000 it is 0.02.
            EXPECT_NEAR(e.iobs, want_i, 2e-6 * want_i) << "reflection " << i;
        }
    }
}

// The same FullProf file is imported with X-rays, with neutrons and with neither, and the remark
// must tell the three apart. With neither, the error stream also has to point to --xray. The
// GSAS-II text file, given no options for them, must name the cell, the wavelength and the space
// group as absent.
TEST(import, remark_lines_name_the_factor_used) {
    scratch_dir dir;
    const std::string out = dir.path("w.dat");
    const outcome x = import({data + "si_codfil1.hkl", "--out", out, "--xray", "--cthm", "0.8"});
    EXPECT_NE(x.out.find("# intensities: Iobs divided by the X-ray polarisation factor (1 + Cthm "
                         "cos^2 2theta)/2 with Cthm 0.8\n"),
              std::string::npos)
        << x.out;
    const outcome n = import({data + "si_codfil1.hkl", "--out", out, "--neutron"});
    EXPECT_NE(n.out.find("(neutrons: no polarisation factor)"), std::string::npos) << n.out;
    const outcome none = import({data + "si_codfil1.hkl", "--out", out});
    EXPECT_NE(none.out.find("polarisation factor included"), std::string::npos) << none.out;
    EXPECT_NE(none.err.find("give --xray"), std::string::npos) << none.err;
    const outcome g = import({data + "two_phases_gsas2.txt", "--out", out});
    EXPECT_NE(g.out.find("# no cell in the file"), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("# no wavelength in the file"), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("# no space group in the file"), std::string::npos) << g.out;
}

TEST(import, several_phases_are_listed_and_the_first_taken) {
    scratch_dir dir;
    const outcome o = import({data + "two_phases_gsas2.txt", "--out", dir.path("w.dat")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("2 phases in the file:\n  1: LaB6 (3 reflections)\n  2: Si (2 "
                         "reflections)\n"),
              std::string::npos)
        << o.err;
    // The trailing number is the reflection count, which shows the phase taken: 3 for LaB6, 2 for
    // Si.
    EXPECT_EQ(commands_of(o.out)[0], "lebailg " + dir.path("w.dat") + " 3");
    const outcome by_number =
        import({data + "two_phases_gsas2.txt", "--out", dir.path("w.dat"), "--phase", "2"});
    EXPECT_EQ(commands_of(by_number.out)[0], "lebailg " + dir.path("w.dat") + " 2");
    // A phase that is not in the file gives status 1, like an unreadable file, and not the 2 of a
    // usage error.
    const outcome missing =
        import({data + "two_phases_gsas2.txt", "--out", dir.path("w.dat"), "--phase", "Quartz"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no phase 'Quartz'"), std::string::npos) << missing.err;
}

// Absent and zero-width reflections dropped, the list put in order of 2theta, and the capacity
// cut at the lowest 300 angles, each said with its count.
TEST(import, drops_and_order_are_reported_and_the_capacity_kept) {
    std::string csv = "\"Histogram\",\"PWDR many\"\n\n\"Phase name\",\"phase #\"\n\"X\",0\n\n"
                      "\"h\",\"k\",\"l\",\"d-sp\",\"2-theta\",\"F_obs\",\"F_calc\",\"phase\","
                      "\"mult\",\"sig\",\"gam\",\"FWHM\",\"Prfo\",\"phase #\"\n";
    // 303 usable reflections from 2theta 10.3 down to 10.0 (the wrong order), one absent and
    // one of zero width.
    for (int n = 302; n >= 0; --n) {
        char buf[160];
        // h is tied to the angle: n = 302 gives h 303 at 10.302 and n = 0 gives h 1 at 10.000.
        // Once sorted, index i must hold h = i + 1, and the first reflection past the capacity is
        // h 301 at 10.300, the angle named in the message.
        std::snprintf(buf, sizeof buf, "%d,0,0,1.0,%.3f,100.0,100.0,0.00,2,0.03,0.03,0.05,1.0,0\n",
                      n + 1, 10.0 + 0.001 * n);
        csv += buf;
    }
    // Multiplicity 0 marks this row as absent, and the next has a FWHM of 0. Both lie above the
    // other angles, so if they were still in the list at the capacity cut, it would report 5
    // dropped reflections and not 3.
    csv += "7,7,7,1.0,12.0,50.0,50.0,0.00,0,0.03,0.03,0.05,1.0,0\n";
    csv += "8,8,8,1.0,13.0,50.0,50.0,0.00,2,0.03,0.03,0.0,1.0,0\n";
    scratch_dir dir;
    const std::string in = dir.write("many.csv", csv);
    const outcome o = import({in, "--out", dir.path("w.dat")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("wrote 300 reflections"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("put in order of 2theta"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("dropped 1 absent reflections"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("dropped 1 reflections of zero width"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("dropped 3 reflections from 2theta 10.3 on: the program holds 300"),
              std::string::npos)
        << o.err;
    session s(o.out);
    FILE* err = std::tmpfile();
    s.r().err = err;
    ASSERT_EQ(s.loop(), 0) << s.message();
    std::rewind(err);
    EXPECT_EQ(std::fgetc(err), EOF) << "the reader finds the list out of order";
    std::fclose(err);
    s.r().err = nullptr;
    ASSERT_EQ(s.r().nintens, 300);
    EXPECT_EQ(s.r().intens[0].h, 1);
    EXPECT_FLOAT_EQ(s.r().intens[0].twotheta, 10.0f);
    // The last one kept is the 300th lowest angle, 10.299.
    EXPECT_EQ(s.r().intens[299].h, 300);
}

TEST(import, files_that_cannot_be_read_right_are_refused) {
    scratch_dir dir;
    struct row {
        std::string file;
        const char* message;
    };
    // The text of a good file, from which the damaged ones below are made by one change each.
    std::string si;
    {
        FILE* f = std::fopen((data + "si_cw_hkl1.hkl").c_str(), "r");
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) si += buf;
        std::fclose(f);
    }
    std::string shifted = si;  // digits of D(A) run into the columns of 2T
    // Both strings are 18 characters long, so the rest of the line keeps its columns and only the
    // extra digit 3 crosses into the 2T field.
    shifted.replace(shifted.find("1.920072    47.303"), 18, "1.9200723   47.303");
    std::string renamed = si;
    renamed.replace(renamed.find("Iobs"), 4, "Fobs");
    // In the shortened file the first reflection line ends after 21 characters, just behind the
    // multiplicity, so the field at columns 22 to 31 is the first one missing. The last row names
    // a file that is never created.
    const row rows[] = {
        // The real time-of-flight list: the 2T column holds microseconds.
        {data + "arg_si.hkl", "times of flight, not angles"},
        {dir.write("plain.dat", "1 1 1 8 0.0 28.4 0.08 100.0\n"),
         "none of the headers known:\n  FullProf Le Bail phase file CODFILn.hkl"},
        {dir.write("shifted.hkl", shifted),
         "line 5: columns 32 to 41 should hold 2T but hold '3   47.303'"},
        {dir.write("renamed.hkl", renamed), "the column names are not Code h k l"},
        {dir.write("short.hkl",
                   si.substr(0, si.find("  1   1   1   1")) + "  1   1   1   1     8\n"),
         "line 4: columns 22 to 31 should hold D(A)"},
        {dir.path("absent.hkl"), "cannot open"},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.file);
        const outcome o = import({rw.file, "--out", dir.path("w.dat")});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(rw.message), std::string::npos) << o.err;
        // A refused file must leave standard output empty, so that no partial script can be taken
        // for a result.
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
}

// No a.hkl is created here. Status 2, not the 1 of a file that cannot be opened, shows that the
// arguments are judged before the file.
TEST(import, usage_errors_exit_with_status_2) {
    // In order: no file, two files, too few cell values, a cell angle that is no number, a
    // negative wavelength, a Cthm out of range, Cthm without --xray, both radiations at once, an
    // unknown option, and an option without its value.
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"a.hkl", "b.hkl"},
        {"a.hkl", "--cell", "1", "2", "3"},
        {"a.hkl", "--cell", "1", "2", "3", "90", "x", "90"},
        {"a.hkl", "--lambda", "-1"},
        {"a.hkl", "--cthm", "2", "--xray"},
        {"a.hkl", "--cthm", "0.8"},
        {"a.hkl", "--xray", "--neutron"},
        {"a.hkl", "--frobnicate"},
        {"a.hkl", "--out"},
    };
    for (const auto& args : rows) {
        const outcome o = import(args);
        // The first row has no arguments, and back() must not be called on an empty vector.
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(o.err.find("Try 'dezidero import --help'."), std::string::npos) << o.err;
    }
    // Asking for help is no error: status 0, with the usage on standard output.
    const outcome help = import({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: dezidero import FILE"), std::string::npos);
}

// The readers of the script refuse every layout above, naming it and the import command.
TEST(lebail_readers, refuse_the_layouts_of_other_programs) {
    struct row {
        const char* command;
        const char* file;
        const char* layout;
    };
    const row rows[] = {
        {"lebailf", "si_codfil1.hkl", "a FullProf Le Bail phase file (CODFILn.hkl)"},
        {"lebailf", "arg_si.hkl", "a FullProf reflection list written with Hkl=1"},
        {"lebailf", "si_cw_hkl1.hkl", "a FullProf reflection list written with Hkl=1"},
        {"lebailg", "LaB6_LeBail_PubPlotTest_reflections.csv",
         "a GSAS-II reflection list exported as CSV"},
        {"lebailg", "two_phases_gsas2.txt", "a GSAS-II reflection list exported as text"},
    };
    for (const row& rw : rows) {
        const std::string path = data + rw.file;
        // The count of 5 need not fit the file, since the layout is to be refused whatever count
        // is given.
        session s(std::string(rw.command) + " " + path + " 5\n");
        EXPECT_EQ(s.loop(), 1);
        // The message is compared whole, so it must carry the command, the path and the layout,
        // and end in an import command for that same path.
        EXPECT_EQ(s.message(), std::string(rw.command) + ": " + path + " is " + rw.layout +
                                   ", which this command cannot read; convert it with: dezidero "
                                   "import " +
                                   path);
        EXPECT_EQ(s.out(), "") << "refused before anything is printed";
    }
}
