// A small batch for the tests of the batch page and for the README's pictures: runs the script
// in the working folder K times, each run with its own run state and its clock fixed at its
// own seed (SEED, SEED+1, ...), its report and result files in DIR/run-NNNN/, its pictures
// beside them; then groups the runs by final S (a run whose S is within 20 % of the lowest S
// of the group before joins it) and writes the batch pictures and DIR/index.html.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "driver/commands.hpp"
#include "plot/page.hpp"

namespace {
std::time_t fixed_now = 0;
std::time_t fixed_clock() { return fixed_now; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: dez_plot_batch DIR K SEED SCRIPT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int k = std::atoi(argv[2]);
    const unsigned long long seed0 = std::strtoull(argv[3], nullptr, 10);
    std::vector<std::unique_ptr<dez::run_record>> records;
    std::vector<dez::batch_run> runs;
    std::string title;
    for (int i = 0; i < k; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "run-%04d", i + 1);
        const std::string folder = dir + "/" + name;
        std::filesystem::create_directories(folder);
        auto r = std::make_unique<dez::run>();
        records.push_back(std::make_unique<dez::run_record>());
        r->in = std::fopen(argv[4], "r");
        r->out = std::fopen((folder + "/report.txt").c_str(), "w");
        if (r->in == nullptr || r->out == nullptr) {
            std::fprintf(stderr, "dez_plot_batch: cannot open the script or the report\n");
            return 1;
        }
        r->result_dir = folder.c_str();
        r->record = records.back().get();
        fixed_now = static_cast<std::time_t>(seed0 + static_cast<unsigned long long>(i));
        r->hooks.clock = fixed_clock;
        const int status = dez::run_program(*r);
        if (i == 0) title = r->title;
        std::fclose(r->in);
        std::fclose(r->out);

        dez::batch_run b;
        b.name = name;
        b.seed = seed0 + static_cast<unsigned long long>(i);
        b.final_s = status == 0 ? r->curpar[dez::SSLOT] : NAN;
        b.status = status == 0 ? "" : "stopped by an error";
        b.record = records.back().get();
        for (const auto& e : std::filesystem::directory_iterator(folder))
            b.files.push_back(e.path().filename().string());
        std::sort(b.files.begin(), b.files.end());
        const dez::written w = dez::write_run_plots(
            *b.record, folder, std::string(r->title) + " (" + name + ", " + argv[4] + ")");
        if (!w.ok()) {
            std::fprintf(stderr, "dez_plot_batch: %s\n", w.error.c_str());
            return 1;
        }
        b.pictures = w.files;
        runs.push_back(std::move(b));
    }
    std::vector<dez::batch_run*> order;
    for (dez::batch_run& b : runs)
        if (std::isfinite(b.final_s)) order.push_back(&b);
    std::sort(order.begin(), order.end(), [](const dez::batch_run* a, const dez::batch_run* b) {
        return a->final_s < b->final_s;
    });
    int group = -1;
    double first = 0;
    for (dez::batch_run* b : order) {
        if (group < 0 || b->final_s > 1.2 * first) {
            ++group;
            first = b->final_s;
        }
        b->group = group;
    }
    const dez::written w =
        dez::write_batch_page(runs, dir, title + ": batch of " + std::to_string(k) + " runs",
                              "seeds from " + std::to_string(seed0));
    if (!w.ok()) {
        std::fprintf(stderr, "dez_plot_batch: %s\n", w.error.c_str());
        return 1;
    }
    return 0;
}
