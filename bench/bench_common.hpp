// Helpers of the benchmarks: deterministic draws, the process-wide allocation count, and the
// counters every benchmark reports, timed over its own loop.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace dez::bench {

// Every allocation of the process (operator new), counted in bench_main.cpp.
extern long allocations;

struct draw {
    uint64_t s = 88172645463325252ull;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    float uniform(float lo, float hi) {
        return static_cast<float>(lo + (hi - lo) * (next() / 2147483648.0));
    }
};

// Seconds per call of f, timed over at least a third of a second.
template <class F> double seconds_per_call(F f) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    long n = 0;
    double elapsed = 0;
    do {
        f();
        ++n;
        elapsed = std::chrono::duration<double>(clock::now() - t0).count();
    } while (elapsed < 0.33);
    return elapsed / double(n);
}

// Times the loop itself, so that every figure is a plain number of the unit its name gives.
struct loop_timer {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    long allocs0 = allocations;
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// Evaluations per second, nanoseconds per phase term, the ratio to a reference that takes
// ref_s seconds per evaluation (when given) and the allocations per evaluation.
inline void counters(benchmark::State& st, const loop_timer& lt, double terms, double ref_s) {
    const double seconds = lt.seconds();
    const long allocs = allocations - lt.allocs0;
    const double it = double(st.iterations());
    st.counters["evals/s"] = it / seconds;
    st.counters["ns/term"] = seconds * 1e9 / (it * terms);
    if (ref_s > 0) st.counters["x_plain"] = ref_s * it / seconds;
    st.counters["allocs/eval"] = double(allocs) / it;
}

}  // namespace dez::bench
