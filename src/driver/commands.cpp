/*
 * Runs a script of commands: a line is matched by prefix against the keyword table, and the
 * handler found gets the text from a fixed byte offset on. run_program does the start-up, then
 * command_loop reads lines until cmd_end sets r.ended or the input runs out. A line that begins
 * with no keyword is a remark; if it resembles a mistyped command, a hint goes to r.err and
 * nothing is run. Fatal errors, a lost report and a stopped run travel as exceptions through the
 * loop to run_program, which turns them into messages and an exit status. r.err may be null, which
 * silences its messages.
 */
#include "driver/commands.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/structure.hpp"
#include "calc/rfactor.hpp"
#include "core/errout.hpp"
#include "core/input.hpp"
#include "experiment/cell.hpp"
#include "experiment/molecule.hpp"
#include "experiment/reflections.hpp"
#include "experiment/symmetry.hpp"
#include "output/cif.hpp"
#include "output/coords.hpp"
#include "output/pattern.hpp"
#include "output/pcr.hpp"
#include "output/viewers.hpp"
#include "search/anneal.hpp"
#include "search/grid.hpp"
#include "search/params.hpp"
#include "search/search.hpp"
#include "search/vector.hpp"

namespace dez {

// Each keyword with the byte where its arguments start and its handler, with the header that
// declares the handler.
// clang-format off
const command command_table[] = {
    {"title", 6, cmd_title},                    // driver/commands.hpp
    {"lebailf", 8, cmd_lebailf},                // experiment/reflections.hpp
    {"lebailg", 8, cmd_lebailg},                // experiment/reflections.hpp
    {"lattice", 8, cmd_lattice},                // experiment/cell.hpp
    {"lambda", 6, cmd_lambda},                  // experiment/cell.hpp
    {"spacegroup", 11, cmd_spacegroup},         // experiment/symmetry.hpp
    {"symm", 4, cmd_symm},                      // experiment/symmetry.hpp
    {"symt", 4, cmd_symt},                      // experiment/symmetry.hpp
    {"algorithm", 10, cmd_algorithm},           // search/anneal.hpp
    {"params", 7, cmd_params},                  // search/params.hpp
    {"molecule", 9, cmd_molecule},              // experiment/molecule.hpp
    {"random", -1, cmd_random},                 // search/params.hpp
    {"structure", 9, cmd_structure},            // builder/structure.hpp
    {"putatoms", -1, cmd_putatoms},             // builder/structure.hpp
    {"printpars", -1, cmd_printpars},           // search/params.hpp
    {"grid", 5, cmd_grid},                      // search/grid.hpp
    {"enter_p", 8, cmd_enter_p},                // search/params.hpp
    {"anneal", 7, cmd_anneal},                  // search/anneal.hpp
    {"search", 7, cmd_search},                  // search/search.hpp
    {"pattern", -1, cmd_pattern},               // output/pattern.hpp
    {"moldraw", 8, cmd_moldraw},                // output/viewers.hpp
    {"schakal", 8, cmd_schakal},                // output/viewers.hpp
    {"cif", 4, cmd_cif},                        // output/cif.hpp
    {"fullprofcoords", 15, cmd_fullprofcoords}, // output/coords.hpp
    {"fullprofpcr", 12, cmd_fullprofpcr},       // output/pcr.hpp
    {"gsas", 5, cmd_gsas},                      // output/coords.hpp
    {"end", -1, cmd_end},                       // driver/commands.hpp
};
// clang-format on
const int ncommands = sizeof command_table / sizeof command_table[0];

// Only the keyword's own length is compared, so whatever follows it does not matter: "endless"
// selects "end". A new keyword that begins with an existing one must stand before it in the table,
// or the shorter one would take its lines.
const command* find_command(const char* line) {
    for (const command& c : command_table)
        if (std::strncmp(line, c.keyword, std::strlen(c.keyword)) == 0) return &c;
    return nullptr;
}

const char* command_args(const command& cmd, const char* line) {
    // The length test keeps the pointer inside the line: "cif" alone has 3 bytes and offset 4,
    // which would point past the terminator. A length equal to the offset is fine and gives the
    // empty string at the terminator.
    if (cmd.argoff < 0 || std::strlen(line) < static_cast<std::size_t>(cmd.argoff)) return "";
    return line + cmd.argoff;
}

namespace {
// The clock hook is called without an argument, so std::time needs this wrapper.
std::time_t wall_clock() { return std::time(nullptr); }
}  // namespace

void init_run(run& r, unsigned seed) {
    // A clock set beforehand by the caller is kept; only a null hook gets the system clock.
    if (r.hooks.clock == nullptr) r.hooks.clock = wall_clock;
    init_search(r);
    init_molecules(r);
    init_calc(r);
    r.random.seed(seed);
}

namespace {
// Takes the time as an argument so that a seed derived from the clock and the time printed come
// from one reading.
void start_at(run& r, std::time_t now, unsigned seed) {
    init_run(r, seed);
    char date[64];
    // The text from ctime_r ends in a newline of its own, so an empty line follows "Started".
    std::fprintf(r.out, "Started %s\n", ctime_r(&now, date));
    static const char rule[] =
        "============================================================================================\n";
    std::fprintf(r.out, "%s", rule);
    std::fprintf(r.out, "                                DEZIDERO                           \n");
    std::fprintf(r.out, "%s", rule);
    std::fprintf(r.out, "%s", "");
    std::fprintf(r.out, "\n\n");
}
}  // namespace

void start_run(run& r) {
    // init_run sets this hook too, but it runs only inside start_at, after the clock has been read
    // here.
    if (r.hooks.clock == nullptr) r.hooks.clock = wall_clock;
    const std::time_t now = r.hooks.clock();
    // The conversion keeps the low bits of the time that fit an unsigned. This converted value is
    // both printed and used, so giving it back as the seed starts the generator alike.
    const auto seed = static_cast<unsigned>(now);
    if (r.err != nullptr) std::fprintf(r.err, "dezidero: seed %u\n", seed);
    start_at(r, now, seed);
}

void start_run(run& r, unsigned seed) {
    if (r.hooks.clock == nullptr) r.hooks.clock = wall_clock;
    start_at(r, r.hooks.clock(), seed);
}

// The offset 6 skips one byte after "title" whatever it is: "title: X" leaves " X" as the title.
void cmd_title(run& r, const char*, const char* args) {
    copy_text(r.title, args, TITLELEN);
    std::fprintf(r.out, "EXPERIMENT: %s \n", r.title);
    std::fprintf(r.out, "---------- \n");
    std::fprintf(r.out, "\n");
}

void cmd_end(run& r, const char*, const char*) {
    std::fprintf(r.out, "END\n");
    // The loop tests this flag before it reads again, so input after "end" stays unread.
    r.ended = true;
}

namespace {

// What may follow a keyword on a line that means it, for telling a mistyped command from a
// remark in free text.
enum class shape { none, number, file, file_count, text };

// clang-format off
const struct { const char* keyword; shape args; } keyword_shapes[] = {
    {"title", shape::text},        {"lebailf", shape::file_count}, {"lebailg", shape::file_count},
    {"lattice", shape::number},    {"lambda", shape::number},      {"spacegroup", shape::text},
    {"symm", shape::number},       {"symt", shape::number},        {"algorithm", shape::number},
    {"params", shape::number},     {"molecule", shape::number},    {"random", shape::none},
    {"structure", shape::none},    {"putatoms", shape::none},      {"printpars", shape::none},
    {"grid", shape::number},       {"enter_p", shape::number},     {"anneal", shape::number},
    {"pattern", shape::none},      {"moldraw", shape::file},       {"schakal", shape::file},
    {"cif", shape::file},          {"fullprofcoords", shape::file}, {"fullprofpcr", shape::file},
    {"gsas", shape::file},         {"end", shape::none},           {"search", shape::number},
};
// clang-format on

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The underscore counts as part of a word so that "enter_p" is read as one.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Edits (insertion, deletion, substitution, swap of neighbours) between a and b, letter case
// aside; only whether it is 0, 1 or more is needed, and words are short.
int edits(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    // The distance is at least the difference in length, so this already means more than one edit,
    // and the table need not be filled.
    if (n > m + 1 || m > n + 1) return 2;
    // d[i][j] is the distance between the first i characters of a and the first j of b. The first
    // row and column are pure insertions or deletions.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Without this case a swap would cost two substitutions: "tilte" against "title" gives
            // 1 here, not 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The blank-separated words of `text`.
std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> w;
    for (const char* p = text; *p != '\0';) {
        while (is_blank(*p)) ++p;
        const char* q = p;
        while (*q != '\0' && !is_blank(*q)) ++q;
        // Trailing blanks leave q at p on the terminator; the test keeps them from adding an empty
        // word.
        if (q > p) w.emplace_back(p, q);
        p = q;
    }
    return w;
}

bool is_number_word(const std::string& w) {
    // Only the start is checked: an optional sign, an optional point, then one digit. "-.5" and
    // "3abc" pass, "-" and "." do not.
    std::size_t i = w[0] == '-' || w[0] == '+' ? 1 : 0;
    if (i < w.size() && w[i] == '.') ++i;
    return i < w.size() && w[i] >= '0' && w[i] <= '9';
}

bool fits(shape s, const char* rest) {
    while (*rest == ':' || *rest == '=' || is_blank(*rest)) ++rest;
    const std::vector<std::string> w = words_of(rest);
    switch (s) {
    // A command without arguments must stand alone, so a remark such as "End of the data" is not
    // reported.
    case shape::none: return w.empty();
    case shape::number: return !w.empty() && is_number_word(w[0]);
    case shape::file: return w.size() == 1;
    case shape::file_count: return w.size() == 2 && is_number_word(w[1]);
    case shape::text: return true;
    }
    return false;
}

}  // namespace

bool looks_like_command(const char* line, std::string& word, bool& indented) {
    const char* p = line;
    while (is_blank(*p)) ++p;
    const char* q = p;
    while (is_word_char(*q)) ++q;
    // A line whose first word is missing or starts with no letter returns here with word and
    // indented untouched.
    if (q == p || !((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    word.assign(p, q);
    indented = p > line;
    // A keyword needs a row in keyword_shapes as well as in command_table, or its misspellings go
    // unreported.
    for (const auto& k : keyword_shapes) {
        const std::string kw = k.keyword;
        // An exact match counts only after blanks, since find_command takes it at the line's
        // start. Zero edits then means other letter case. One edit needs a keyword of four letters
        // or more, so "and" is not taken for "end", while "grd" still points to "grid".
        const bool near = word == kw ? indented
                                     : edits(word, kw) == 0 || (edits(word, kw) == 1 &&
                                                                kw.size() >= 4 && word.size() >= 3);
        if (near && fits(k.args, q)) return true;
    }
    return false;
}

void command_loop(run& r) {
    while (!r.ended) {
        // The end of input without "end" is a normal finish, not an error.
        if (!read_line(r, r.line)) return;
        cut_newline(r.line);
        flush_report(r);
        check_stop(r);
        if (const command* c = find_command(r.line)) {
            // The arguments point into r.line itself, so a handler that reads another line into
            // r.line loses them.
            c->fn(r, r.line, command_args(*c, r.line));
        } else if (r.err != nullptr) {
            std::string word;
            bool indented = false;
            if (looks_like_command(r.line, word, indented))
                std::fprintf(r.err,
                             "line %d: '%s'%s is no command; the line is taken as a remark\n",
                             r.lineno, word.c_str(), indented ? " after a blank" : "");
        }
    }
}

void report_fatal(run& r, const char* msg) {
    std::fprintf(r.out, "%s\nI die.", msg);
    std::fprintf(r.out, "Program terminates with error message\n%s\n", msg);
    if (r.err != nullptr) {
        // The copy for a user who redirects the report, on one line.
        std::size_t n = std::strlen(msg);
        while (n > 0 && msg[n - 1] == '\n') --n;
        // Trailing newlines of the message are left out by the precision, and the format adds
        // exactly one.
        std::fprintf(r.err, "dezidero: %.*s\n", static_cast<int>(n), msg);
    }
}

namespace {

// The shortest text that reads back as v, both with strtof and with strtod and a narrowing
// to float as "enter_p" reads its words.
void put_float(char*& at, char* end, float v) {
    // Gives the shortest digits for a float, so 0.1f becomes "0.1" and not the long expansion of
    // its double. to_chars writes no terminator, hence the test below that a byte is left for it.
    const auto res = std::to_chars(at, end, v);
    if (res.ec == std::errc() && res.ptr < end) {
        *res.ptr = '\0';
        // Reading as double and then narrowing rounds twice and could land on a neighbouring
        // float, so the result is checked. NaN equals nothing, itself included, and needs the
        // second test to be accepted.
        if (static_cast<float>(std::strtod(at, nullptr)) == v || v != v) {
            at = res.ptr;
            return;
        }
    }
    // The float widened to double, in enough digits to give that double back exactly.
    const int n = std::snprintf(at, static_cast<std::size_t>(end - at), "%.17g", double(v));
    // snprintf returns the length it wanted, not what it wrote. With 10 bytes left and 17 wanted,
    // the position moves by 9, onto the terminator, so later calls stay within the buffer.
    if (n > 0) at += n < end - at ? n : end - at - 1;
}

// Declared apart from its definition because GCC takes the format attribute in this place only on
// a declaration; it has the arguments checked against the format.
void append(char*& at, char* end, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void append(char*& at, char* end, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(at, static_cast<std::size_t>(end - at), fmt, ap);
    va_end(ap);
    if (n > 0) at += n < end - at ? n : end - at - 1;
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return nullptr;
    }
}

}  // namespace

// cap must be at least 1, for the terminator. Each piece starts on the terminator of the one
// before, and text that does not fit is cut.
void stop_line(const run_stopped& e, char* buf, std::size_t cap) {
    char* at = buf;
    char* const end = buf + cap;
    if (const char* name = signal_name(e.signal))
        append(at, end, "Run interrupted by %s", name);
    else
        append(at, end, "Run interrupted by signal %d", e.signal);
    // With no search under way there is no best vector to print, so the line ends here.
    if (e.during == nullptr) {
        append(at, end, ".\n");
        return;
    }
    append(at, end, " during %s: best S=", e.during);
    // The best S is kept in the same array as the parameters, at SSLOT; the parameters are the
    // first npar entries.
    put_float(at, end, e.best[SSLOT]);
    // A single blank before the first value suits the argument offset 8 of "enter_p", so the text
    // from the keyword on can be used as a script line.
    append(at, end, ", enter_p");
    for (int i = 0; i < e.npar; ++i) {
        append(at, end, " ");
        put_float(at, end, e.best[i]);
    }
    append(at, end, "\n");
}

int run_program(run& r, const unsigned* seed) {
    const char* lost = "the report could not be written";
    try {
        if (seed != nullptr)
            start_run(r, *seed);
        else
            start_run(r);
        command_loop(r);
        // Stands inside the try block so that a report_lost thrown for the last output still gives
        // status 1.
        flush_report(r);
    } catch (const fatal_error& e) {
        report_fatal(r, e.what());
        // An exception thrown in this handler would not reach the ones beside it, so the stream is
        // flushed directly and the result tested.
        if (std::fflush(r.out) != 0 && r.err != nullptr)
            std::fprintf(r.err, "dezidero: %s: %s\n", lost, std::strerror(errno));
        return 1;
    } catch (const report_lost& e) {
        if (r.err != nullptr) std::fprintf(r.err, "dezidero: %s: %s\n", lost, std::strerror(e.err));
        return 1;
    } catch (const run_stopped& e) {
        // The line goes to both streams: the report may be a file that nobody watches.
        char line[4096];
        // The text is built once so that both streams get the same line; SIGINT (2) then ends with
        // status 130, SIGTERM (15) with 143.
        stop_line(e, line, sizeof line);
        std::fprintf(r.out, "%s", line);
        std::fflush(r.out);
        if (r.err != nullptr) std::fprintf(r.err, "%s", line);
        // A run stopped for another reason than a signal (a batch abandoned) fails.
        return e.signal > 0 ? 128 + e.signal : 1;
    }
    return 0;
}

}  // namespace dez
