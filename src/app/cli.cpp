/*
 * Turns the command line into an options record and supplies the version and help texts.
 * parse_options goes through the arguments once, from left to right, and checks each value as it
 * meets it; rules that join several options wait until the loop is over, so their order does not
 * matter. The first error ends the parse with its reason in `why`, and `o` then keeps what was
 * read before it. A repeated option overwrites the earlier value, while a second script is an
 * error.
 */
#include "app/cli.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/subcommands.hpp"

namespace dez {

namespace {

// A whole decimal number from `lo` to `hi`, nothing else.
bool whole_number(const char* text, unsigned long lo, unsigned long hi, unsigned long& v) {
    // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge number. Asking
    // for a digit first shuts these out, and the empty text too.
    if (text[0] < '0' || text[0] > '9') return false;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    v = std::strtoul(text, &end, 10);
    // *end is the first character not used: "12x" stops at the x and is refused.
    return errno == 0 && *end == '\0' && v >= lo && v <= hi;
}

}  // namespace

bool parse_options(int argc, char** argv, options& o, std::string& why) {
    bool have_jobs = false, have_out = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Whatever does not begin with "--" is a script name or an error. A lone "-" passes as a
        // script name; "-j" is an unknown option.
        if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-' || arg == "--") {
            if (arg == "--") {
                // "--" makes the next argument the script even when it begins with a dash, as in
                // "-- -x". It covers that one argument, and options after it are still read. As
                // the last argument it does nothing.
                if (i + 1 >= argc) break;
                ++i;
            } else if (arg.size() > 1 && arg[0] == '-') {
                why = "unknown option '" + arg + "'";
                return false;
            }
            if (!o.script.empty()) {
                why = "more than one script given ('" + o.script + "' and '" + argv[i] + "')";
                return false;
            }
            o.script = argv[i];
            continue;
        }
        std::string name = arg, value;
        bool inline_value = false;
        // The split is at the first '=', so "--out=a=b" gives the value "a=b".
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inline_value = true;
        }
        if (name == "--help" || name == "--version" || name == "--quiet") {
            if (inline_value) {
                why = "option '" + name + "' takes no value";
                return false;
            }
            (name == "--help" ? o.help : name == "--version" ? o.version : o.quiet) = true;
            continue;
        }
        // The name is checked before a value is fetched, so a mistyped last option is called
        // unknown and not short of a value.
        if (name != "--seed" && name != "--runs" && name != "--jobs" && name != "--out" &&
            name != "--plots") {
            why = "unknown option '" + name + "'";
            return false;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                why = "option '" + name + "' needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like: "--out --quiet" names a folder
            // "--quiet".
            value = argv[++i];
        }
        unsigned long v = 0;
        if (name == "--seed") {
            // The upper limit is the largest 32-bit unsigned number, so the cast below loses
            // nothing.
            if (!whole_number(value.c_str(), 0, 4294967295UL, v)) {
                why = "--seed needs a whole number from 0 to 4294967295, not '" + value + "'";
                return false;
            }
            o.have_seed = true;
            o.seed = static_cast<unsigned>(v);
        } else if (name == "--runs" || name == "--jobs") {
            // 0 is refused because options keeps it for "not given": no batch for runs, every core
            // for jobs.
            if (!whole_number(value.c_str(), 1, 1000000, v)) {
                why = name + " needs a whole number from 1 to 1000000, not '" + value + "'";
                return false;
            }
            (name == "--runs" ? o.runs : o.jobs) = static_cast<int>(v);
            if (name == "--jobs") have_jobs = true;
        } else if (name == "--plots") {
            if (value.empty()) {
                why = "--plots needs a folder name";
                return false;
            }
            o.plots = value;
        } else {
            if (value.empty()) {
                why = "--out needs a folder name";
                return false;
            }
            o.out = value;
            have_out = true;
        }
    }
    // Help and version skip the rules on combinations, but an error met in the loop has already
    // returned false, even after "--help".
    if (o.help || o.version) return true;
    // When both were given without --runs, the message names --jobs.
    if (o.runs == 0 && (have_jobs || have_out)) {
        why = std::string(have_jobs ? "--jobs" : "--out") + " belongs to a batch: give --runs K";
        return false;
    }
    if (o.runs > 0 && !o.plots.empty()) {
        why = "--plots belongs to a single run: a batch draws its pictures always";
        return false;
    }
    if (o.runs > 0 && o.script.empty()) {
        why = "a batch (--runs) needs a script file";
        return false;
    }
    return true;
}

// The pieces join at compile time, so DEZ_VERSION must be defined as a string literal.
const char* version_text() { return "dezidero " DEZ_VERSION "\n"; }

std::string help_text() {
    std::string t =
        "Usage: dezidero [--seed N] [--plots DIR] [SCRIPT]\n"
        "       dezidero --runs K [--jobs N] [--seed S] [--out DIR] [--quiet] SCRIPT\n"
        "       dezidero SUBCOMMAND [ARGUMENTS]\n"
        "\n"
        "Solves a crystal structure from powder diffraction intensities by simulated annealing.\n"
        "With no SCRIPT the command script is read from standard input; the report goes to\n"
        "standard output. A script file named like a subcommand is given as ./NAME.\n"
        "\n"
        "Options:\n"
        "  --seed N     seed the random generator with N instead of the clock (a run seeded\n"
        "               from the clock says its seed on standard error)\n"
        "  --runs K     run the script K times, run k seeded with S + k - 1, each in its own\n"
        "               folder DIR/run-0001 and so on, and compare the results\n"
        "  --jobs N     runs at a time (default: every core the process may use)\n"
        "  --out DIR    folder of the batch (default: the script's name with -runs); it must\n"
        "               not exist or be empty\n"
        "  --quiet      no progress line on standard error\n"
        "  --plots DIR  after a single run, write its pictures (SVG) into DIR; a batch\n"
        "               draws its runs' pictures and DIR/index.html always\n"
        "  --help       show this text\n"
        "  --version    show the version\n"
        "\n"
        "Under mpirun, a batch hands its runs out to every process.\n";
    bool any = false;
    // The table ends at the entry whose name is null. The heading is added with the first entry,
    // so an empty table leaves no bare heading.
    for (const subcommand* s = subcommand_table; s->name != nullptr; ++s) {
        if (!any) t += "\nSubcommands:\n";
        any = true;
        std::string line = "  " + std::string(s->name);
        // Summaries start at column 15: "  check" has 7 characters and gets 8 blanks. A name of 13
        // or more letters fills the column and gets a single blank, so that it does not run into
        // its summary.
        if (line.size() < 15)
            line.resize(15, ' ');
        else
            line += ' ';
        t += line + s->summary + "\n";
    }
    return t;
}

}  // namespace dez
