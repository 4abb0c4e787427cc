#include "search/params.hpp"
#include "search/vector.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/errout.hpp"
#include "core/input.hpp"
#include "core/words.hpp"

namespace dez {

void cmd_params(run& r, const char*, const char* args) {
    // No integer on the line leaves the count as it was.
    std::sscanf(args, "%d", &r.npar);
    std::fprintf(r.out, "There are %d adjustable parameters.\n", r.npar);
    need(r.npar <= NPAR, "RECOMPILE -- npar > NPAR");
    // One "min max" line per parameter, read into the command line buffer; the minima go to
    // d_range[0..NPAR-1], the maxima to d_range[NPAR..2*NPAR-1].
    for (int i = 0; i < r.npar; ++i) {
        need(read_line(r, r.line), "Trouble reading d_range.");
        need(std::sscanf(r.line, "%f %f", &r.d_range[i], &r.d_range[NPAR + i]) == 2,
             "Trouble reading d_range.");
    }
    std::fprintf(r.out, "\n");
}

void cmd_random(run& r, const char*, const char*) {
    std::fprintf(r.out, "ASIGNATION OF RANDOM PARAMETERS:\n");
    std::fprintf(r.out, "------------------------------- \n");
    // One integer per parameter, uniform in [min, max): the divisor is 2^31, one more than the
    // largest integer drawn. The whole expression is formed in double, then stored as float.
    for (int i = 0; i < r.npar; ++i) {
        const double u = r.random.next() / two_31;
        const double lo = r.d_range[i];
        const double hi = r.d_range[NPAR + i];
        r.curpar[i] = static_cast<float>(lo + (hi - lo) * u);
    }
    evaluate(r, r.curpar);
    std::fprintf(r.out, "Random starting params give S=%.3f\n", r.curpar[SSLOT]);
    printpars(r, r.curpar);
    std::fprintf(r.out, "\n");
}

void cmd_enter_p(run& r, const char*, const char* args) {
    std::fprintf(r.out, "PARAMETERS ENTERED:\n");
    std::fprintf(r.out, "------------------ \n");
    // A missing word is the empty word and reads as 0; extra words are ignored.
    init_pluck(r, args);
    for (int i = 0; i < r.npar; ++i) {
        r.curpar[i] = static_cast<float>(std::strtod(pluck(r), nullptr));
        std::fprintf(r.out, "%f  ", r.curpar[i]);
    }
    std::fprintf(r.out, "\n");
    evaluate(r, r.curpar);
    std::fprintf(r.out, "S = %.3f\n", r.curpar[SSLOT]);
}

void cmd_printpars(run& r, const char*, const char*) {
    printpars(r, r.curpar);
    std::fprintf(r.out, "\n");
}

}  // namespace dez
