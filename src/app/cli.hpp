// The command line of the program: a script on standard input or named as the argument, one
// run or a batch of runs, and the options that go with them. Options take the GNU long form,
// "--name VALUE" or "--name=VALUE"; a usage error names what was wrong.
#pragma once

#include <string>

namespace dez {

struct options {
    bool help = false;
    bool version = false;
    std::string script;  // empty: standard input
    bool have_seed = false;
    unsigned seed = 0;
    int runs = 0;  // 0: one run, no batch
    int jobs = 0;  // 0: every core the process may use
    std::string out;
    std::string plots;  // a single run's pictures go there; empty: none
    bool quiet = false;
};

// Reads the options of argv[1..argc-1]; false with the reason in `why` on a usage error.
bool parse_options(int argc, char** argv, options& o, std::string& why);

// The version line and the help text, each ending in a newline.
const char* version_text();
std::string help_text();

}  // namespace dez
