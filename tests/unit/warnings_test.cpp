/*
 * Compares, word for word, the messages given for input that can be read but probably is not what
 * the user meant: near-miss keywords, operator texts that are partly passed over, and suspect
 * reflection lists. Most tests send a script through run_script, which catches what the run writes
 * to its err stream and also checks that the report does not depend on that stream. One table
 * calls operator_text_oddities directly and so needs no run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "experiment/operator_text.hpp"
#include "harness.hpp"

using dez::test::scratch_file;
using dez::test::session;

namespace {

struct caught {
    // The report is what the session's out() returns; messages holds what went to the run's err
    // stream.
    std::string report, messages;
};

// Runs `script` through the command loop twice, with and without a message stream: the
// messages of the first run, and the report, which must be the same both times.
caught run_script(const std::string& script) {
    session quiet(script);
    // The value loop() returns is not looked at here or below, so a script that stops early is
    // still compared by its texts.
    quiet.loop();
    session s(script);
    char* buf = nullptr;
    std::size_t len = 0;
    FILE* err = open_memstream(&buf, &len);
    // Must be set before loop(), since the messages are written while the script runs.
    s.r().err = err;
    s.loop();
    // The buffer and its length are only sure to be up to date after a flush or close, so the
    // stream is closed before buf is read.
    std::fclose(err);
    // The session outlives the stream, so the pointer is cleared to keep it from referring to a
    // closed FILE.
    s.r().err = nullptr;
    caught c{s.out(), std::string(buf, len)};
    // open_memstream allocates the buffer but leaves freeing it to the caller; the string in c is
    // a copy made before this.
    std::free(buf);
    // A non-fatal check, because the fatal ASSERT forms return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(c.report, quiet.out()) << "messages changed the report";
    return c;
}

}  // namespace

// Lines that begin with no keyword: a keyword in other case, one edit away or after a blank,
// with what that command takes after it, is named; remarks as users write them stay quiet.
TEST(script_warnings, lookalike_keywords_are_named_and_remarks_stay_quiet) {
    struct row {
        std::string script;
        std::string messages;
    };
    // What follows the word decides: "Search 100000" is named, "Search for the orientation" is
    // not. The word is quoted in the user's spelling but without a colon after it, so "Lambda:" is
    // reported as 'Lambda'.
    const row rows[] = {
        {"Lambda 1.5406\n", "line 1: 'Lambda' is no command; the line is taken as a remark\n"},
        {"lattic 5.1 6.2 7.3 90 90 90\n",
         "line 1: 'lattic' is no command; the line is taken as a remark\n"},
        {"latice 5.1 6.2 7.3 90 90 90\n",
         "line 1: 'latice' is no command; the line is taken as a remark\n"},
        {"lattcie 5.1 6.2 7.3 90 90 90\n",  // neighbours swapped
         "line 1: 'lattcie' is no command; the line is taken as a remark\n"},
        {"LEBAILF refl.dat 12\n",
         "line 1: 'LEBAILF' is no command; the line is taken as a remark\n"},
        {"  lambda 1.5406\n",
         "line 1: 'lambda' after a blank is no command; the line is taken as a remark\n"},
        {"END\n", "line 1: 'END' is no command; the line is taken as a remark\n"},
        {"Random\n", "line 1: 'Random' is no command; the line is taken as a remark\n"},
        {"Cif out.cif\n", "line 1: 'Cif' is no command; the line is taken as a remark\n"},
        {"Title My compound\n", "line 1: 'Title' is no command; the line is taken as a remark\n"},
        {"Spacegroup P 21/c\n",
         "line 1: 'Spacegroup' is no command; the line is taken as a remark\n"},
        {"Symt 1\n", "line 1: 'Symt' is no command; the line is taken as a remark\n"},
        {"Search 100000\n", "line 1: 'Search' is no command; the line is taken as a remark\n"},
        {"serach 100000\n", "line 1: 'serach' is no command; the line is taken as a remark\n"},
        // Data lines that handlers read count as lines.
        {"symt 1\nx y z\nLambda: 1.54\n",
         "line 3: 'Lambda' is no command; the line is taken as a remark\n"},
        // Remarks: free text, or a lookalike word followed by what its command does not take.
        {"this is the setup of the cell\n", ""},
        {"And now the molecule\n", ""},
        {"End of the setup part\n", ""},
        {"Lambda is the wavelength\n", ""},
        {"Cif file follows below\n", ""},
        {"Random search first, then annealing\n", ""},
        {"Search for the orientation\n", ""},
        {"# lattice 5 5 5 90 90 90 from the Le Bail fit\n", ""},
        {"! remark\n", ""},
        {"\n", ""},
        {"   \n", ""},
        {"  molecule follows\n", ""},
    };
    for (const row& rw : rows) {
        // Adds the script to any failure, including one from the report check inside run_script,
        // which does not say which row it was running.
        SCOPED_TRACE(rw.script);
        // The whole text is compared, so an extra message fails a row just as a missing one does;
        // an empty string demands silence.
        EXPECT_EQ(run_script(rw.script).messages, rw.messages);
    }
}

// Each kind of text that the operator parser reads otherwise than it looks, and texts in the
// notation, which give nothing.
TEST(operator_text, oddities_name_what_is_passed_over) {
    struct row {
        const char* text;
        // In the order they are reported. One text can give several: in "-X+1/2" the capital is
        // passed over, and that leaves no coordinate to read.
        std::vector<std::string> oddities;
    };
    // The parser takes one digit on each side of the "/", so "1/12" is read as 1/1 and "10/4" as
    // 0/4. The two bytes \xc3\xa9 are one UTF-8 character and must be named as one, not as two
    // stray bytes.
    const row rows[] = {
        {"x", {}},
        {"-y+1/2", {}},
        {"x-y+1/3", {}},
        {"1/2+x", {}},
        {"-z+5/6", {}},
        {"x+0.5",
         {"the decimal '0.5' is passed over: write the translation as a fraction such as 1/2"}},
        {"-x+.25",
         {"the decimal '.25' is passed over: write the translation as a fraction such as 1/2"}},
        {"-X+1/2",
         {"the capital 'X' is passed over: write 'x'",
          "no coordinate x, y or z is read: the row of the rotation is 0"}},
        {"x+1",
         {"the number '1' is no fraction and is passed over: the translation is read from "
          "fractions such as 1/2 only"}},
        {"2x",
         {"the coefficient '2' is passed over: a coordinate can only be taken once, with its sign"}},
        {"x+1/12", {"the denominator '12' is read as its first digit only"}},
        {"x+10/4", {"the numerator '10' is read as its last digit only"}},
        {"x+1/0", {"the fraction over 0 gives an infinite translation"}},
        {"x+1/2+1/4", {"the text holds several fractions: the last one decides"}},
        {"x-x", {"'x' appears more than once: the last one decides"}},
        {"x,", {"a comma: \"symt\" stops the run at a comma; separate the three texts by blanks"}},
        {"x;", {"the separator ';' is passed over; separate the three texts by blanks"}},
        {"x+a", {"the letter 'a' is passed over"}},
        {"x+", {"the '+' at the end stands before nothing"}},
        {"x+\xc3\xa9", {"the character '\xc3\xa9' is passed over"}},
        {"x~", {"the character '~' is passed over"}},
        {"/2",
         {"the '/' has no one-digit number on each side", "no coordinate x, y or z is read: "
                                                          "the row of the rotation is 0"}},
    };
    for (const row& rw : rows)
        EXPECT_EQ(dez::operator_text_oddities(rw.text), rw.oddities) << rw.text;
}

TEST(operator_text, symt_names_the_line_and_text_on_the_message_stream) {
    const caught c = run_script("title t\nsymt -2\nx y z\n-x y+0.5 -Z+1/2\n");
    EXPECT_EQ(c.messages,
              "line 4: operator text 'y+0.5': the decimal '0.5' is passed over: write the "
              "translation as a fraction such as 1/2\n"
              "line 4: operator text '-Z+1/2': the capital 'Z' is passed over: write 'z'\n"
              "line 4: operator text '-Z+1/2': no coordinate x, y or z is read: the row of the "
              "rotation is 0\n");
}

// Lists that read but cannot be meant: each kind named once with its first reflection; a sound
// list gives no message.
TEST(reflection_warnings, suspect_lists_are_named) {
    struct row {
        std::string file;
        std::string messages;  // with FILE for the file's name
    };
    // The sixth number of each line is 2theta, the seventh the peak width and the eighth the
    // intensity. In the last row 2theta runs 40, 30, 30: only the second reflection is counted,
    // because an equal 2theta is not a lower one.
    const row rows[] = {
        {"1 0 0 6 0.0 30.0 0.1 10.0\n2 0 0 6 0.0 40.0 0.1 20.0\n", ""},
        {"1 0 0 6 0.0 30.0 0.1 0.0\n2 0 0 6 0.0 40.0 0.1 0.0\n",
         "lebailg: FILE: the intensities of the 2 reflections add up to 0\n"},
        {"1 0 0 6 0.0 0.0 0.1 10.0\n2 0 0 6 0.0 40.0 0.1 20.0\n",
         "lebailg: FILE: 1 reflection at 2theta 0 or below, the first is reflection 1 (1 0 0)\n"},
        {"1 0 0 6 0.0 30.0 0.1 10.0\n2 0 0 6 0.0 40.0 0.0 20.0\n3 0 0 6 0.0 50.0 0 5\n",
         "lebailg: FILE: 2 reflections with a peak width of 0 or below, the first is reflection 2 "
         "(2 0 0)\n"},
        {"1 0 0 6 0.0 40.0 0.1 10.0\n2 0 0 6 0.0 30.0 0.1 20.0\n3 0 0 6 0.0 30.0 0.1 5.0\n",
         "lebailg: FILE: 1 reflection at a lower 2theta than the reflection before (the overlap "
         "coefficients join neighbours in the list), the first is reflection 2 (2 0 0)\n"},
    };
    for (const row& rw : rows) {
        // Made anew for each row and kept until the end of the pass, since run_script reads the
        // file twice, once per session.
        scratch_file f(rw.file);
        std::string want = rw.messages;
        // The sound list has no FILE in its expected text, and replace() at npos would throw,
        // hence the test.
        if (const std::size_t p = want.find("FILE"); p != std::string::npos)
            want.replace(p, 4, f.path());
        // Each reflection ends in a newline, so counting newlines gives the number that "lebailg"
        // is told to read. A row added without the final newline would come out one short.
        const int n = static_cast<int>(std::count(rw.file.begin(), rw.file.end(), '\n'));
        EXPECT_EQ(run_script("lebailg " + f.path() + " " + std::to_string(n) + "\n").messages, want)
            << rw.file;
    }
}
