// The program: with no argument, one run reading its script from standard input and reporting on
// standard output; a first argument that names a subcommand runs that subcommand.
#include <cstdio>
#include <memory>

#include "app/process.hpp"
#include "app/subcommands.hpp"
#include "driver/commands.hpp"

int main(int argc, char** argv) {
    dez::hold_standard_descriptors();
    if (argc > 1)
        if (const dez::subcommand* s = dez::find_subcommand(argv[1]))
            return s->fn(argc - 1, argv + 1, stdout, stderr);
    auto r = std::make_unique<dez::run>();
    r->stop = dez::catch_stop_signals();
    r->in = stdin;
    r->out = stdout;
    r->err = stderr;
    return dez::run_program(*r);
}
