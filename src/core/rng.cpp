#include "core/rng.hpp"

#include "core/errout.hpp"

namespace dez {

void rng::seed(uint32_t s) {
    int32_t r[344];
    r[0] = s == 0 ? 1 : static_cast<int32_t>(s);
    for (int i = 1; i < 31; ++i) {
        // 16807 * r[i-1] mod (2^31 - 1), by Schrage's method so nothing overflows
        const int32_t hi = r[i - 1] / 127773;
        const int32_t lo = r[i - 1] % 127773;
        int32_t word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        r[i] = word;
    }
    for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
    for (int i = 34; i < 344; ++i)
        r[i] = static_cast<int32_t>(static_cast<uint32_t>(r[i - 31]) +
                                    static_cast<uint32_t>(r[i - 3]));
    // The ring holds the last 34 words; the next output is r[344] = r[313] + r[341].
    for (int i = 0; i < 34; ++i) r_[i] = static_cast<uint32_t>(r[310 + i]);
    list_ = nullptr;
    nlist_ = 0;
    ndraws_ = 0;
    seeded_ = true;
}

void rng::script(const int32_t* list, std::size_t n) {
    list_ = list;
    nlist_ = n;
    ndraws_ = 0;
}

int32_t rng::next() {
    if (list_ != nullptr) {
        if (ndraws_ >= nlist_) errout("random generator: scripted integers used up");
        return list_[ndraws_++];
    }
    if (!seeded_) seed(1);
    // The ring position p = ndraws_ % 34 holds r[n - 34]; r[n] = r[n - 31] + r[n - 3].
    const std::size_t p = ndraws_ % 34;
    const uint32_t word = r_[(p + 3) % 34] + r_[(p + 31) % 34];
    r_[p] = word;
    ++ndraws_;
    return static_cast<int32_t>(word >> 1);
}

}  // namespace dez
