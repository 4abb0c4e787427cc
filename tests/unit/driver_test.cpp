/*
 * Drives the command table, the command loop, line reading, the word splitter and the random
 * generator, and compares their exact text or numbers. Tests of whole scripts put the script in a
 * session, run it through loop() or run_program, and read the report back from memory. The
 * read_line tests work on in-memory files instead. The splitter keeps its state in the run, so
 * init_pluck must load a text before pluck hands out its words.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errout.hpp"
#include "core/input.hpp"
#include "core/words.hpp"
#include "harness.hpp"

using dez::test::session;

TEST(command_table, keywords_offsets_and_order) {
    struct row {
        const char* keyword;
        int argoff;
    };
    // An offset of -1 goes with a keyword that takes no arguments. For the others it is the
    // keyword length plus one, which skips a separator, except for lambda, symm, symt and
    // structure, where it equals the length and the separator stays in the argument text.
    const row want[] = {
        {"title", 6},        {"lebailf", 8},     {"lebailg", 8},    {"lattice", 8},
        {"lambda", 6},       {"spacegroup", 11}, {"symm", 4},       {"symt", 4},
        {"algorithm", 10},   {"params", 7},      {"molecule", 9},   {"random", -1},
        {"structure", 9},    {"putatoms", -1},   {"printpars", -1}, {"grid", 5},
        {"enter_p", 8},      {"anneal", 7},      {"search", 7},     {"pattern", -1},
        {"moldraw", 8},      {"schakal", 8},     {"cif", 4},        {"fullprofcoords", 15},
        {"fullprofpcr", 12}, {"gsas", 5},        {"end", -1},
    };
    ASSERT_EQ(dez::ncommands, static_cast<int>(std::size(want)));
    for (int i = 0; i < dez::ncommands; ++i) {
        EXPECT_STREQ(dez::command_table[i].keyword, want[i].keyword);
        EXPECT_EQ(dez::command_table[i].argoff, want[i].argoff) << want[i].keyword;
        // No keyword begins another, so at most one matches a line.
        for (int j = 0; j < dez::ncommands; ++j) {
            if (i != j) {
                // The loops visit both orders of every pair, so a short keyword is tested against
                // the start of each longer one. This keeps the result of find_command independent
                // of the table order.
                EXPECT_NE(
                    std::strncmp(want[j].keyword, want[i].keyword, std::strlen(want[i].keyword)),
                    0);
            }
        }
    }
}

TEST(command_table, matching_is_by_prefix_and_case_sensitive) {
    EXPECT_STREQ(dez::find_command("titles")->keyword, "title");
    EXPECT_STREQ(dez::find_command("endstructure")->keyword, "end");
    EXPECT_EQ(dez::find_command(" title x"), nullptr);
    EXPECT_EQ(dez::find_command("Title x"), nullptr);
    EXPECT_EQ(dez::find_command(""), nullptr);
    // The offset 6 is applied blindly to what follows "title": in "titleABC" the A is skipped as
    // if it were the separator. The bare "title" ends at index 5, before the offset, so
    // command_args must give an empty text there and not point past the terminator.
    const dez::command& t = *dez::find_command("title");
    EXPECT_STREQ(dez::command_args(t, "titleABC"), "BC");
    EXPECT_STREQ(dez::command_args(t, "title"), "");
    EXPECT_STREQ(dez::command_args(t, "title "), "");
}

TEST(command_loop, title_report_and_end_stops_reading) {
    session s("titleABC\ntitle\nend\ntitle never\n");
    EXPECT_EQ(s.loop(), 0);
    EXPECT_EQ(s.out(), "EXPERIMENT: BC \n---------- \n\n"
                       "EXPERIMENT:  \n---------- \n\n"
                       "END\n");
    // The second title line has no text and clears the BC of the first. The line after "end" would
    // have set "never" if it had been read.
    EXPECT_STREQ(s.r().title, "");
}

TEST(command_loop, long_title_is_cut_to_99_characters) {
    // The script line has 156 characters, which one read takes whole, so the cut comes from
    // storing the title and not from splitting the line.
    session s("title " + std::string(150, 'a') + "\n");
    s.loop();
    EXPECT_EQ(std::string(s.r().title), std::string(99, 'a'));
}

TEST(command_loop, a_250_character_line_is_two_lines) {
    // 199 characters, then the remaining 51: the second part begins "title".
    std::string line = std::string(199, 'x') + "title" + std::string(46, 'y');
    session s(line + "\n");
    EXPECT_EQ(s.loop(), 0);
    // One of the 46 y is lost to the separator position, which leaves 45. The part of 199 x
    // matches no keyword and does not stop the run.
    EXPECT_EQ(std::string(s.r().title), std::string(45, 'y'));
}

TEST(read_line, carriage_return_before_newline_is_dropped) {
    const char text[] = "abc\r\nd\re\r\n\r\nlast\r";
    FILE* f = fmemopen(const_cast<char*>(text), sizeof text - 1, "r");
    char buf[dez::LINELEN];
    // A carriage return goes only when a newline follows directly. One inside a line stays, and so
    // does one at the end of the input with no newline after it.
    const char* want[] = {"abc\n", "d\re\n", "\n", "last\r"};
    for (const char* w : want) {
        ASSERT_TRUE(dez::read_line(f, buf));
        EXPECT_STREQ(buf, w);
    }
    EXPECT_FALSE(dez::read_line(f, buf));
    std::fclose(f);
}

TEST(read_line, carriage_return_at_the_buffer_end_takes_its_newline_along) {
    // The 198 letters and the carriage return make 199 characters, all that one read takes. If the
    // newline were left behind, the next read would return an empty line instead of "next".
    std::string text = std::string(198, 'a') + "\r\nnext\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    char buf[dez::LINELEN];
    ASSERT_TRUE(dez::read_line(f, buf));
    EXPECT_EQ(std::string(buf), std::string(198, 'a') + "\n");
    ASSERT_TRUE(dez::read_line(f, buf));
    EXPECT_STREQ(buf, "next\n");
    std::fclose(f);
}

TEST(run_program, empty_input_prints_started_line_and_banner) {
    session s("");
    EXPECT_EQ(dez::run_program(s.r()), 0);
    const std::string out = s.out();
    const std::string rule = std::string(92, '=') + "\n";
    const std::size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The rest of this line is not compared, only its start and the blank line after it.
    EXPECT_EQ(out.substr(0, 8), "Started ");
    EXPECT_EQ(out.substr(nl, 2), "\n\n");
    EXPECT_EQ(out.substr(nl + 2),
              rule + "                                DEZIDERO                           \n" +
                  rule + "\n\n");
}

TEST(run_program, errout_frame_is_printed_twice_and_the_status_is_1) {
    session s;
    dez::report_fatal(s.r(), "Can't understand nintens");
    EXPECT_EQ(s.out(), "Can't understand nintens\nI die.Program terminates with error message\n"
                       "Can't understand nintens\n");
    // lebailf without arguments is fatal. The title report before it must survive and the title
    // after it must not be reached.
    session t("title x\nlebailf\ntitle never\n");
    EXPECT_EQ(dez::run_program(t.r()), 1);
    const std::string out = t.out();
    EXPECT_NE(out.find("EXPERIMENT: x \n"), std::string::npos);
    EXPECT_NE(out.find("I die.Program terminates with error message\n"), std::string::npos);
    EXPECT_EQ(out.find("never"), std::string::npos);
}

TEST(pluck, words_come_out_in_order) {
    struct row {
        const char* text;
        std::vector<std::string> words;
    };
    // Only blanks separate words, so a tab stays inside its word.
    const row rows[] = {
        {"ab  cd", {"ab", "cd"}}, {"   12", {"12"}},      {"", {}},
        {"1\t2", {"1\t2"}},       {"a b   ", {"a", "b"}}, {" x ", {"x"}},
    };
    session s;
    for (const row& rw : rows) {
        dez::init_pluck(s.r(), rw.text);
        for (const std::string& w : rw.words) EXPECT_EQ(dez::pluck(s.r()), w) << rw.text;
        // Reading past the last word may be repeated and gives an empty word each time.
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(dez::pluck(s.r()), "") << rw.text;
    }
}

TEST(pluck, earlier_words_keep_their_text) {
    session s;
    dez::init_pluck(s.r(), "x 90 rest");
    // All three words are taken before any is compared, so a splitter that reused one buffer for
    // its result would fail here.
    const char* first = dez::pluck(s.r());
    const char* second = dez::pluck(s.r());
    const char* third = dez::pluck(s.r());
    EXPECT_STREQ(first, "x");
    EXPECT_STREQ(second, "90");
    EXPECT_STREQ(third, "rest");
}

TEST(pluck, text_of_199_characters_fits_and_200_overflow) {
    session s;
    const std::string fits(199, 'a');
    dez::init_pluck(s.r(), fits.c_str());
    EXPECT_EQ(dez::pluck(s.r()), fits);
    const std::string over(200, 'a');
    try {
        dez::init_pluck(s.r(), over.c_str());
        FAIL() << "no overflow";
    } catch (const dez::fatal_error& e) {
        EXPECT_STREQ(e.what(), "overflow loading pluckbuf.");
    }
}

TEST(rng, matches_the_c_library_generator) {
    for (unsigned seed : {0u, 1u, 12345u, 1766371054u}) {
        dez::rng g;
        g.seed(seed);
        std::srand(seed);
        // Each draw is compared in step with the library, so a difference is reported at the first
        // draw where the sequences part.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(g.next(), std::rand()) << "seed " << seed << " draw " << i;
    }
}

TEST(rng, scripted_integers_come_in_order_then_stop_the_run) {
    const int32_t list[] = {5, 2147483647, 0};
    dez::rng g;
    g.script(list, 3);
    EXPECT_EQ(g.next(), 5);
    EXPECT_EQ(g.next(), 2147483647);
    EXPECT_EQ(g.next(), 0);
    EXPECT_EQ(g.draws(), 3u);
    // An exhausted script raises a fatal error rather than starting again or falling back to
    // generated numbers.
    EXPECT_THROW(g.next(), dez::fatal_error);
}
