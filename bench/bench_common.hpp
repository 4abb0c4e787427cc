// Helpers of the benchmarks: deterministic draws, the process-wide allocation count, and the
// counters every benchmark reports, timed over its own loop.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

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

// Seconds per call of a and of b, timed in alternating bursts of about burst seconds each, and
// for each the fastest burst. On a shared machine the speed of a core changes over time; taken
// this way both are timed under the same conditions, so their ratio is the figure to trust.
template <class A, class B>
std::pair<double, double> best_alternating(A a, B b, int rounds = 15, double burst = 0.02) {
    using clock = std::chrono::steady_clock;
    const auto calls_per_burst = [burst](auto& f) {
        const auto t0 = clock::now();
        f();
        const double once = std::chrono::duration<double>(clock::now() - t0).count();
        return once >= burst ? 1L : static_cast<long>(burst / (once > 0 ? once : 1e-9)) + 1;
    };
    const long na = calls_per_burst(a), nb = calls_per_burst(b);
    const auto timed = [](auto& f, long n) {
        const auto t0 = clock::now();
        for (long i = 0; i < n; ++i) f();
        return std::chrono::duration<double>(clock::now() - t0).count() / double(n);
    };
    double best_a = timed(a, na), best_b = timed(b, nb);
    for (int round = 1; round < rounds; ++round) {
        best_a = std::min(best_a, timed(a, na));
        best_b = std::min(best_b, timed(b, nb));
    }
    return {best_a, best_b};
}

// Times the loop itself, so that every figure is a plain number of the unit its name gives.
struct loop_timer {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    long allocs0 = allocations;
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// Evaluations per second and nanoseconds per phase term over the loop, the allocations per
// evaluation, and the ratio to the plain reference when one is given (x_plain > 0).
inline void counters(benchmark::State& st, const loop_timer& lt, double terms, double x_plain) {
    const double seconds = lt.seconds();
    const long allocs = allocations - lt.allocs0;
    const double it = double(st.iterations());
    st.counters["evals/s"] = it / seconds;
    st.counters["ns/term"] = seconds * 1e9 / (it * terms);
    if (x_plain > 0) st.counters["x_plain"] = x_plain;
    st.counters["allocs/eval"] = double(allocs) / it;
}

}  // namespace dez::bench
