/*
 * Prints the current parameters, then a row for each reflection with its intensities and overlaps,
 * and closes with the S value held in slot SSLOT of those parameters. The differences are stored
 * in the reflections during printing, before record_pattern receives the run.
 */
#include "output/pattern.hpp"

#include <cstdio>

#include "core/record.hpp"
#include "search/vector.hpp"

namespace dez {

// Shows what the last evaluation left: nothing is recomputed, only diff is written.
void cmd_pattern(run& r, const char*, const char*) {
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "DIFFRACTION INTENSITIES FOR THE CURRENT STRUCTURAL DESCRIPTION: \n");
    std::fprintf(r.out, "--------------------------------------------------------------  \n");
    printpars(r, r.curpar);
    std::fprintf(r.out, "\n");
    std::fprintf(
        r.out,
        "h  k  l   2theta  Iobs. Icalc.  Icalc-Iobs  Overlap coefficients (Fi,i Fi,i+1 Fi,i+2 Fi,i+3 Fi,i+4) \n");
    std::fprintf(
        r.out,
        "--------------------------------------------------------------------------------------------------- \n");
    for (int n = 0; n < r.nintens; ++n) {
        reflection& x = r.intens[n];
        // Calculated minus observed, so a positive value means the model is too strong: 112.5
        // against 100.0 gives 12.5.
        x.diff = static_cast<float>(x.icalc - x.iobs);
        std::fprintf(r.out, "%2d %2d %2d %7.3f | %6.1f %6.1f %6.1f |  ", x.h, x.k, x.l, x.twotheta,
                     x.iobs, x.icalc, x.diff);
        // The reflection's overlap with itself comes first, then those with the next four.
        for (int q = 0; q < 5; ++q) std::fprintf(r.out, "%7.3f ", x.overlap[q]);
        std::fprintf(r.out, "\n");
    }
    std::fprintf(r.out, "Pattern S = %.3f\n\n", r.curpar[SSLOT]);
    record_pattern(r, r.curpar[SSLOT]);
}

}  // namespace dez
