// The random generator of a run: integers 0 to 2147483647, the additive-feedback generator
// that the C library's rand() uses (r[i] = r[i-3] + r[i-31], output r >> 1), seeded like srand().
// A test may instead hand it a list of integers, which it yields in order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dez {

class rng {
public:
    void seed(uint32_t s);
    // Yields the integers of `list` in order, then stops the run through errout when they
    // run out; the list must outlive the draws.
    void script(const int32_t* list, std::size_t n);
    int32_t next();
    std::size_t draws() const { return ndraws_; }

private:
    uint32_t r_[34] = {};
    const int32_t* list_ = nullptr;
    std::size_t nlist_ = 0, ndraws_ = 0;
    bool seeded_ = false;
};

}  // namespace dez
