// The program: with no argument, one run reading its script from standard input and reporting
// on standard output; a script file as the argument is read instead; --runs makes a batch of
// runs; a first argument that names a subcommand runs that subcommand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/batch.hpp"
#include "app/cli.hpp"
#include "app/subcommands.hpp"
#include "driver/commands.hpp"

int main(int argc, char** argv) {
    if (argc > 1)
        if (const dez::subcommand* s = dez::find_subcommand(argv[1]))
            return s->fn(argc - 1, argv + 1, stdout, stderr);
    dez::options o;
    std::string why;
    if (!dez::parse_options(argc, argv, o, why)) {
        std::fprintf(stderr, "dezidero: %s\nTry 'dezidero --help' for more information.\n",
                     why.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(dez::help_text().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::fputs(dez::version_text(), stdout);
        return 0;
    }
    if (o.runs > 0) return dez::run_batch(o, argc, argv);

    auto r = std::make_unique<dez::run>();
    r->in = stdin;
    if (!o.script.empty()) {
        r->in = std::fopen(o.script.c_str(), "r");
        if (r->in == nullptr) {
            std::fprintf(stderr, "dezidero: cannot read script '%s': %s\n", o.script.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    r->out = stdout;
    r->err = stderr;
    const int status = dez::run_program(*r, o.have_seed ? &o.seed : nullptr);
    if (r->in != stdin) std::fclose(r->in);
    return status;
}
