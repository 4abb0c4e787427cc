#include "search/vector.hpp"

#include <cstdio>

#include "builder/structure.hpp"
#include "calc/rfactor.hpp"
#include "core/errout.hpp"

namespace dez {

void dcopy(const run& r, const parvec& from, parvec& to) {
    for (int i = 0; i < r.npar; ++i) to[i] = from[i];
    to[SSLOT] = from[SSLOT];
}

void printpars(run& r, const parvec& v) {
    std::fprintf(r.out, "Parameters: ");
    for (int i = 0; i < r.npar; ++i) std::fprintf(r.out, "%.4f ", v[i]);
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "S=%.3f \n", v[SSLOT]);
}

void evaluate(run& r, parvec& v) {
    if (r.hooks.budget >= 0 && r.hooks.budget-- == 0) throw budget_used_up{};
    if (r.stop != nullptr)
        if (const int sig = r.stop->load(std::memory_order_relaxed); sig != 0)
            throw run_stopped{sig};
    r.evaluations.store(r.evaluations.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    putatoms(r, v);
    v[SSLOT] = rfactor(r);
}

}  // namespace dez
