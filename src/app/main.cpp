// The program: with no argument, one run reading its script from standard input and reporting
// on standard output; a script file as the argument is read instead; --runs makes a batch of
// runs; a first argument that names a subcommand runs that subcommand. --plots DIR also writes
// a single run's pictures into DIR after the run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli.hpp"
#include "app/process.hpp"
#include "app/subcommands.hpp"
#include "batch/batch.hpp"
#include "calc/sites.hpp"
#include "core/record.hpp"
#include "driver/commands.hpp"
#include "plot/page.hpp"

int main(int argc, char** argv) {
    dez::hold_standard_descriptors();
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
    if (o.runs > 0) {
        dez::batch_request q;
        q.script = o.script;
        q.out = o.out;
        q.runs = o.runs;
        q.jobs = o.jobs;
        q.have_seed = o.have_seed;
        q.seed = o.seed;
        q.quiet = o.quiet;
        return dez::run_batch(q, argc, argv);
    }

    auto r = std::make_unique<dez::run>();
    r->stop = dez::catch_stop_signals();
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
    dez::picture_data pictures;
    if (!o.plots.empty()) r->pictures = &pictures;
    int status = dez::run_program(*r, o.have_seed ? &o.seed : nullptr);
    if (r->in != stdin) std::fclose(r->in);
    if (!o.plots.empty()) {
        // The script by its file name, without the folders that lead to it.
        const std::string script = o.script.empty()
                                       ? std::string("standard input")
                                       : o.script.substr(o.script.find_last_of('/') + 1);
        const std::string title =
            (r->title[0] != '\0' ? std::string(r->title) : std::string("untitled run")) + " (" +
            script + ")";
        // The structure the run ended with, when it built one.
        auto sol = std::make_unique<dez::solution>();
        dez::group_info group;
        const bool built = r->nats > 0 && r->evaluations.load() > 0;
        if (built) {
            dez::take_solution(*r, *sol);
            dez::take_group(*r, group);
        }
        const dez::written w =
            dez::write_run_plots(pictures, o.plots, title, built ? sol.get() : nullptr, &group);
        if (!w.ok()) {
            std::fprintf(stderr, "dezidero: --plots: %s\n", w.error.c_str());
            if (status == 0) status = 1;
        }
    }
    return status;
}
