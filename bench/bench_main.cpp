// The benchmarks' entry: Google Benchmark's main, and the allocation count that shows that an
// evaluation allocates nothing.
#include <cstdlib>
#include <new>

#include "bench_common.hpp"

long dez::bench::allocations = 0;

void* operator new(std::size_t n) {
    ++dez::bench::allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
