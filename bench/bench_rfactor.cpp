// Evaluation rate of the agreement factor on random problems of three sizes: the plain
// reference, and the fast kernels measured against it in the same process. Each fast run
// reports evaluations per second, nanoseconds per phase term (one reflection x atom x
// operator), the allocations per evaluation and its ratio to the plain reference, both timed
// in alternating bursts.
//
// The limit of the AVX2 kernel on this machine's cores (Zen 2), estimated from the compiled
// loops (objdump -d of the Release build, the loop between its label and its backward jump):
// a core dispatches at most 6 instructions a cycle and performs at most 2 loads a cycle, and
// the loop cannot run faster than the larger of the two counts allows.
// - Cosine alone (cos_block_sums, three blocks of eight lanes, two terms an iteration, 48
//   lane-terms): 240 instructions, 81 of them loads: 40 cycles by dispatch, 40.5 by loads,
//   0.84 cycles a term.
// - Cosine and sine (block_sums, two blocks, one term an iteration, 16 lane-terms): 103
//   instructions, 31 loads: 17.2 cycles by dispatch, 15.5 by loads, 1.07 cycles a term.
// At the 3.0 GHz that a chain of dependent integer additions measures on a pinned core (the
// machine gives no cycle counters), 0.28 and 0.36 ns a term: the ns/term of the benchmarks
// against these gives how far the kernel runs from its limit.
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
