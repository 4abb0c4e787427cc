// The program: with no argument, one run reading its script from standard input and reporting on
// standard output; a first argument that names a subcommand runs that subcommand. `--plots DIR`
// before anything else also writes the run's pictures into DIR after the run.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/subcommands.hpp"
#include "core/record.hpp"
#include "driver/commands.hpp"
#include "plot/page.hpp"

int main(int argc, char** argv) {
    if (argc > 1)
        if (const dez::subcommand* s = dez::find_subcommand(argv[1]))
            return s->fn(argc - 1, argv + 1, stdout, stderr);
    const char* plots = nullptr;
    if (argc > 1 && std::strcmp(argv[1], "--plots") == 0) {
        if (argc < 3 || argv[2][0] == '\0') {
            std::fprintf(stderr,
                         "dezidero: --plots needs a folder: dezidero --plots DIR < script\n");
            return 2;
        }
        plots = argv[2];
    }
    auto r = std::make_unique<dez::run>();
    r->in = stdin;
    r->out = stdout;
    r->err = stderr;
    dez::run_record rec;
    if (plots != nullptr) r->record = &rec;
    int status = dez::run_program(*r);
    if (plots != nullptr) {
        const std::string title =
            (r->title[0] != '\0' ? std::string(r->title) : std::string("untitled run")) +
            " (script on standard input)";
        const dez::written w = dez::write_run_plots(rec, plots, title);
        if (!w.ok()) {
            std::fprintf(stderr, "dezidero: --plots: %s\n", w.error.c_str());
            if (status == 0) status = 1;
        }
    }
    return status;
}
