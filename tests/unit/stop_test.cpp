// Whole runs through run_program: a run stopped by SIGINT or SIGTERM says what it had found and
// writes no result file, and a report that cannot be written ends the run with status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/process.hpp"
#include "core/run.hpp"
#include "driver/commands.hpp"

namespace {

std::time_t fixed_clock() { return 7; }

struct outcome {
    int status = 0;
    std::string out, err;
    float s = 0;  // S of the current vector at the end
};

// Runs `script` as the program does, with the clock fixed (so the seed too), the report in
// `out` (a memory stream when null) and the messages in a string.
outcome run_whole(const std::string& script, long raise_at = -1, int sig = 0, FILE* out = nullptr) {
    auto r = std::make_unique<dez::run>();
    std::string text = script;
    r->in = fmemopen(text.data(), text.size(), "r");
    char *obuf = nullptr, *ebuf = nullptr;
    std::size_t olen = 0, elen = 0;
    r->out = out != nullptr ? out : open_memstream(&obuf, &olen);
    r->err = open_memstream(&ebuf, &elen);
    r->hooks.clock = fixed_clock;
    r->hooks.raise_at = raise_at;
    r->hooks.raise_signal = sig;
    // A test started in the background may have inherited SIGINT ignored.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::atomic<int>* flag = dez::catch_stop_signals();
    r->stop = flag;
    outcome o;
    o.status = dez::run_program(*r);
    flag->store(0);
    o.s = r->curpar[dez::SSLOT];
    std::fclose(r->in);
    std::fclose(r->out);
    std::fclose(r->err);
    if (obuf != nullptr) o.out.assign(obuf, olen);
    o.err.assign(ebuf, elen);
    std::free(obuf);
    std::free(ebuf);
    return o;
}

// Three atoms in P-1 with four parameters, then `search` and a CIF file.
std::string script_with(const std::string& search, const std::string& cif) {
    return "title Three atoms in P-1\n"
           "lebailf " DEZ_GOLDEN_DIR "/anneal_search/refl.dat 24\n"
           "lattice 8 9 10 90 90 90\nlambda 1.5406\nsymt -1\nx y z\n"
           "molecule 0 3\n6 C1 0 0 0 1\n7 N1 1.3 0 0 1\n8 O1 -0.6 1.1 0 1\n"
           "params 4\n0 360\n0 1\n0 1\n0 0.5\n"
           "structure 3\ngetmol 0\nrot_body_var z 1\nputmol 0 0 0 2 3 4\nendstructure\n"
           "random\n" +
           search + "cif " + cif + "\nend\n";
}

std::string last_line(const std::string& s) {
    const std::size_t at = s.rfind('\n', s.size() - 2);
    return s.substr(at == std::string::npos ? 0 : at + 1);
}

class scratch {
public:
    scratch() {
        char tmpl[] = "/tmp/dez_stop_XXXXXX";
        if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    }
    ~scratch() { std::filesystem::remove_all(dir); }
    std::string dir;
};

}  // namespace

TEST(stopped_run, says_its_best_vector_and_writes_no_result_file) {
    const std::string anneal = "algorithm 1 2\nanneal 0.5 0.8 150 0.01\n";
    const std::string grid = "grid 1 0 1 0.25 2 0 1 0.5\n";
    const std::string search = "search 3000 lines=0\n";
    struct row {
        std::string search;
        long raise_at;  // evaluations before the one during which the signal comes
        int sig;
        std::string line;  // the last line; "" : checked by its parts alone
    };
    const row rows[] = {
        // In the second temperature (the first has 150 trials and one evaluation more); the
        // best vector is told with its angle and fractions in range, with the S of those.
        {anneal, 200, SIGTERM,
         "Run interrupted by SIGTERM during anneal: best S=0.20911169, enter_p 220.42853 "
         "0.23994851 0.8080293 0.2632585\n"},
        // During the first trial: the best is the starting vector of the anneal.
        {anneal, 2, SIGINT, ""},
        // During "random": no search was running.
        {anneal, 0, SIGTERM, "Run interrupted by SIGTERM.\n"},
        // Six grid points are evaluated.
        {grid, 6, SIGINT, ""},
        // Inside a round of "search", whose trials are evaluated together: it tells no vector.
        {search, 1203, SIGINT, "Run interrupted by SIGINT.\n"},
    };
    for (const row& rw : rows) {
        scratch dir;
        const std::string cif = dir.dir + "/sol.cif";
        const outcome o = run_whole(script_with(rw.search, cif), rw.raise_at, rw.sig);
        const std::string where = rw.search + " at " + std::to_string(rw.raise_at);
        EXPECT_EQ(o.status, 128 + rw.sig) << where;
        const std::string line = last_line(o.out);
        if (!rw.line.empty()) {
            EXPECT_EQ(line, rw.line) << where;
        }
        EXPECT_EQ(last_line(o.err), line) << where;
        EXPECT_EQ(o.out.find("END"), std::string::npos) << where;
        // The stop comes in the temperature in progress: no later one is begun.
        std::size_t temps = 0;
        for (std::size_t p = o.out.find("Temperature="); p != std::string::npos;
             p = o.out.find("Temperature=", p + 1))
            ++temps;
        EXPECT_EQ(temps, rw.raise_at == 200 ? 1u : 0u) << where;
        EXPECT_FALSE(std::filesystem::exists(cif)) << where;
        EXPECT_TRUE(std::filesystem::is_empty(dir.dir)) << where;
        const std::size_t at = line.find("best S=");
        if (rw.raise_at == 0 || rw.search == search) continue;
        ASSERT_NE(at, std::string::npos) << line;
        const float best = std::strtof(line.c_str() + at + 7, nullptr);
        const std::size_t e = line.find("enter_p");
        ASSERT_NE(e, std::string::npos) << line;
        // "enter_p" takes the vector back to the same S, to the bit.
        const std::string again = line.substr(e);
        const outcome back = run_whole(script_with(again, dir.dir + "/back.cif"));
        EXPECT_EQ(back.status, 0) << back.out;
        EXPECT_EQ(back.s, best) << line;
        if (rw.search == grid) {
            // The best of the points printed, and only six of them.
            std::vector<float> printed;
            std::size_t p = o.out.find("grid: ");
            for (p = o.out.find('\n', p) + 1; p < o.out.size() && o.out[p] != 'R';
                 p = o.out.find('\n', p) + 1) {
                float x, y, s;
                ASSERT_EQ(std::sscanf(o.out.c_str() + p, "%f %f %f", &x, &y, &s), 3);
                printed.push_back(s);
            }
            ASSERT_EQ(printed.size(), 6u);
            float lowest = printed[0];
            for (float s : printed) lowest = s < lowest ? s : lowest;
            char a[32], b[32];
            std::snprintf(a, sizeof a, "%f", lowest);
            std::snprintf(b, sizeof b, "%f", best);
            EXPECT_STREQ(a, b);
        }
    }
}

// A grid of 5 x 4 points stopped during each of its evaluations: the points printed are those
// of the whole scan up to the one during which the signal came, and the current vector is left
// with the S of that point, whether the stop falls inside a group of points evaluated together
// or at its edge.
TEST(stopped_run, a_grid_stopped_at_any_point_printed_the_points_before) {
    const std::string grid = "grid 1 0 1 0.25 2 0 1 0.3\n";
    scratch dir;
    const outcome whole = run_whole(script_with(grid, dir.dir + "/all.cif"));
    ASSERT_EQ(whole.status, 0) << whole.out;
    std::vector<std::string> lines;
    std::vector<float> s;
    std::size_t p = whole.out.find("grid: ");
    for (p = whole.out.find('\n', p) + 1; p < whole.out.size(); p = whole.out.find('\n', p) + 1) {
        float x, y, v;
        if (std::sscanf(whole.out.c_str() + p, "%f %f %f", &x, &y, &v) != 3) break;
        lines.push_back(whole.out.substr(p, whole.out.find('\n', p) + 1 - p));
        s.push_back(v);
    }
    ASSERT_EQ(lines.size(), 20u);
    for (long k = 1; k <= 20; ++k) {
        // Evaluation 0 is that of "random"; grid point j is evaluation j + 1.
        const outcome o = run_whole(script_with(grid, dir.dir + "/sol.cif"), k, SIGINT);
        EXPECT_EQ(o.status, 128 + SIGINT) << k;
        std::string want = whole.out.substr(0, whole.out.find(lines[0]));
        for (long j = 0; j < k; ++j) want += lines[std::size_t(j)];
        EXPECT_EQ(o.out.substr(0, want.size()), want) << "stopped during point " << k;
        EXPECT_EQ(o.out.find("\n", want.size()), o.out.size() - 1) << "one line more: the stop";
        char a[32], b[32];
        std::snprintf(a, sizeof a, "%f", o.s);
        std::snprintf(b, sizeof b, "%f", s[std::size_t(k - 1)]);
        EXPECT_STREQ(a, b) << "stopped during point " << k;
    }
}

namespace {

ssize_t fails_after_2000(void* c, const char*, size_t size) {
    auto* n = static_cast<std::size_t*>(c);
    if (*n + size > 2000) {
        errno = ENOSPC;
        return -1;
    }
    *n += size;
    return static_cast<ssize_t>(size);
}

}  // namespace

TEST(report, a_report_that_cannot_be_written_ends_the_run_with_status_1) {
    std::size_t written = 0;
    cookie_io_functions_t io = {nullptr, fails_after_2000, nullptr, nullptr};
    struct row {
        FILE* out;
        const char* cause;
    };
    const row rows[] = {
        {std::fopen("/dev/full", "w"), "No space left on device"},
        {fopencookie(&written, "w", io), "No space left on device"},  // full after 2000 bytes
    };
    for (const row& rw : rows) {
        scratch dir;
        const std::string cif = dir.dir + "/sol.cif";
        const outcome o = run_whole(
            script_with("algorithm 1 2\nanneal 0.5 0.8 150 0.01\npattern\n", cif), -1, 0, rw.out);
        EXPECT_EQ(o.status, 1) << rw.cause;
        EXPECT_EQ(last_line(o.err),
                  std::string("dezidero: the report could not be written: ") + rw.cause + "\n");
        // The run stops at the check before the next command.
        EXPECT_FALSE(std::filesystem::exists(cif)) << rw.cause;
    }
}
