// The subcommands of the program: a first argument that names one runs it instead of a script.
// Each takes its own arguments (argv[0] is its name), writes to `out` and `err`, and returns the
// exit status: 0 done, 1 failed, 2 a usage error.
#pragma once

#include <cstdio>

namespace dez {

using subcommand_main = int (*)(int argc, char** argv, std::FILE* out, std::FILE* err);

struct subcommand {
    const char* name;
    subcommand_main fn;
    const char* summary;  // one line for --help
};

// The subcommands in the order --help lists them; ends with a row whose name is null.
extern const subcommand subcommand_table[];

// The subcommand named `name`, or nullptr.
const subcommand* find_subcommand(const char* name);

}  // namespace dez
