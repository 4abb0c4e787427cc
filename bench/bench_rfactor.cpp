// Evaluation rate of the agreement factor on random problems of three sizes: the plain
// reference, and the fast kernels measured against it in the same process. Each fast run
// reports evaluations per second, nanoseconds per phase term (one reflection x atom x
// operator), the allocations per evaluation and its ratio to the plain reference, both timed
// in alternating bursts.
//
// The limit of the AVX2 kernel on this machine's cores (AMD EPYC of family 25, Zen 3), estimated
// from the compiled loops: objdump -d of the Release build, each loop counted from its label to
// its backward jump (a compare and jump fused count as one macro-op). A core dispatches at
// most 6 macro-ops a cycle, runs at most 4 vector operations a cycle on its four vector pipes,
// and performs at most 3 loads a cycle of which at most 2 go to vector registers; a loop runs
// no faster than the largest of those counts allows. The load rates are measured, not taken
// from the data sheet: independent vmovss, vmovhps or vinsertps loads run at 2 a cycle,
// integer loads at 3. Counted with GCC 12 (cycles per lane-term, one reflection x atom x
// operator):
// - Cosine alone (cos_block_sums, three blocks of eight lanes, two terms an iteration, 48
//   lane-terms): 239 macro-ops, 79 vector loads, 150 vector operations: 39.8 cycles by
//   dispatch, 39.5 by vector loads, 37.5 by the pipes: 0.83 cycles a lane-term.
// - Cosine and sine (block_sums, four blocks, 32 lane-terms per term): the pass that forms the
//   table rows takes 89 macro-ops, 20 vector loads and 70 vector operations a term, the pass
//   that looks them up 114 macro-ops, 36 vector and 11 integer loads and 48 vector operations:
//   203 macro-ops in all, 33.8 cycles by dispatch (28 by vector loads, 29.5 by the pipes), 1.06
//   cycles a lane-term even if the two passes overlapped perfectly.
// Around the loops each evaluation adds the chain of S: 6 dependent float additions per
// reflection at 3 cycles each, 18 cycles a reflection that nothing overlaps. The lanes are
// counted as the kernel runs them, padded to whole blocks of 16 (304 for 300 reflections, 112
// for 100). The limit of one evaluation is then padded lanes x terms x cycles a lane-term
// + 18 x reflections, at the 3.19 GHz that a chain of dependent integer additions measures on
// a pinned core (the machine gives no cycle counters): 0.44 ns a term for "small", 0.38 for
// "typical", 0.31 for "typical_centro" and 0.34 for "largest". The ns/term of the benchmarks
// against these gives how far the kernel runs from its limit. Timed on one pinned core
// (taskset -c 14), the builds compared run in turn five times in the same minutes, medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench_common.hpp"
#include "calc/rfactor.hpp"
#include "calc/rfactor_fast.hpp"
#include "core/run.hpp"
#include "driver/commands.hpp"

namespace {

using namespace dez::bench;

struct problem_size {
    const char* name;
    int nintens, nats, nsym, centrosym;
};

const problem_size sizes[] = {
    {"small", 100, 20, 4, 0},
    {"typical", 300, 30, 4, 0},
    {"typical_centro", 300, 30, 4, 1},
    {"largest", 300, 200, 16, 0},
};

double terms(const problem_size& z) { return double(z.nintens) * z.nats * z.nsym; }

// Three atom types, reflections up to index 12, atoms anywhere in the cell, and four operators
// or signed axis permutations with the usual translations. Without the centrosymmetric flag
// the four are those of P21/c; with it, the stored half of Pbca, one operator of each
// inversion pair (the inversion at the origin implied).
std::unique_ptr<dez::run> make_problem(const problem_size& z) {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    draw g;
    r->nintens = z.nintens;
    float sum = 0;
    for (int n = 0; n < z.nintens; ++n) {
        dez::reflection& x = r->intens[n];
        x.h = g.below(25) - 12;
        x.k = g.below(25) - 12;
        x.l = g.below(25) - 12;
        x.mult = 2 + 2 * g.below(12);
        x.iobs = g.uniform(0, 3000);
        sum = sum + x.iobs;
        for (int t = 0; t < 3; ++t) x.f[t] = g.uniform(2, 60);
        for (float& o : x.overlap) o = g.uniform(0, 0.3f);
    }
    r->sumiobs = sum;
    static const float p21c[4][12] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
        {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0.5f},
        {-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0},
        {1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0.5f, 0.5f},
    };
    static const float pbca[4][12] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
        {-1, 0, 0, 0, -1, 0, 0, 0, 1, 0.5f, 0, 0.5f},
        {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0.5f},
        {1, 0, 0, 0, -1, 0, 0, 0, -1, 0.5f, 0.5f, 0},
    };
    static const float shifts[] = {0, 0.25f, 0.5f, 0.75f};
    r->nsym = z.nsym;
    r->centrosym = z.centrosym;
    for (int s = 0; s < z.nsym; ++s) {
        dez::symop& op = r->symelement[s];
        if (z.nsym == 4) {
            const float* e = z.centrosym ? pbca[s] : p21c[s];
            for (int i = 0; i < 9; ++i) op.rot[i / 3][i % 3] = e[i];
            for (int i = 0; i < 3; ++i) op.trans[i] = e[9 + i];
            continue;
        }
        const int perm = g.below(3);
        for (int q = 0; q < 3; ++q) {
            for (int c = 0; c < 3; ++c) op.rot[q][c] = 0;
            op.rot[q][(q + perm) % 3] = g.below(2) ? 1.0f : -1.0f;
            op.trans[q] = shifts[g.below(4)];
        }
    }
    r->nats = z.nats;
    for (int a = 0; a < z.nats; ++a) {
        dez::atom& at = r->atoms[a];
        at.attype = g.below(3);
        at.frac = 1;
        at.x = g.uniform(0, 1);
        at.y = g.uniform(0, 1);
        at.z = g.uniform(0, 1);
    }
    return r;
}

void bm_plain(benchmark::State& st, problem_size z) {
    auto r = make_problem(z);
    const loop_timer lt;
    for (auto _ : st) benchmark::DoNotOptimize(dez::rfactor_plain(*r));
    counters(st, lt, terms(z), 0);
}

void bm_fast(benchmark::State& st, problem_size z, dez::rf_kernel k) {
    auto r = make_problem(z);
    const auto [plain_s, fast_s] =
        best_alternating([&] { benchmark::DoNotOptimize(dez::rfactor_plain(*r)); },
                         [&] { benchmark::DoNotOptimize(dez::rfactor_fast_with(*r, k)); });
    const loop_timer lt;
    for (auto _ : st) benchmark::DoNotOptimize(dez::rfactor_fast_with(*r, k));
    counters(st, lt, terms(z), plain_s / fast_s);
}

int register_all() {
    for (const problem_size& z : sizes) {
        const std::string n = z.name;
        benchmark::RegisterBenchmark(("rfactor_plain/" + n).c_str(), bm_plain, z);
        benchmark::RegisterBenchmark(("rfactor_generic/" + n).c_str(), bm_fast, z,
                                     dez::rf_kernel::generic);
        if (dez::kernel_available(dez::rf_kernel::avx2))
            benchmark::RegisterBenchmark(("rfactor_avx2/" + n).c_str(), bm_fast, z,
                                         dez::rf_kernel::avx2);
    }
    return 0;
}
const int registered = register_all();

}  // namespace
