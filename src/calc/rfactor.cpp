#include "calc/rfactor.hpp"

#include <climits>
#include <cmath>

#include "calc/rfactor_fast.hpp"

namespace dez {

void costabstuff(run& r) {
    for (int i = 0; i < NCOSTAB; ++i)
        r.costab[i] = static_cast<float>(std::cos(i * two_pi / NCOSTAB));
}

void init_calc(run& r) {
    costabstuff(r);
    init_lanes(r);
}

// Every arithmetic step below is float op float, rounded to float, in the order written;
// the casts only make those rounding points visible. Nothing is fused or reordered
// (-ffp-contract=off), so the fast kernel can reproduce each value exactly.
float rfactor_plain(run& r) {
    const int nats = r.nats;
    const int nsym = r.nsym;

    // Symmetry copies of every atom: trans + r1 x + r2 y + r3 z, rounded after each addition.
    for (int a = 0; a < nats; ++a) {
        const atom& at = r.atoms[a];
        for (int s = 0; s < nsym; ++s) {
            const symop& op = r.symelement[s];
            float* e = &r.eachatom[(a * nsym + s) * 3];
            for (int q = 0; q < 3; ++q) {
                float c = op.trans[q];
                c = static_cast<float>(c + static_cast<float>(op.rot[q][0] * at.x));
                c = static_cast<float>(c + static_cast<float>(op.rot[q][1] * at.y));
                c = static_cast<float>(c + static_cast<float>(op.rot[q][2] * at.z));
                e[q] = c;
            }
        }
    }

    // Intensities: A and B summed over atoms, then operators, in that order.
    float total = 0;
    for (int n = 0; n < r.nintens; ++n) {
        reflection& ref = r.intens[n];
        const float h = static_cast<float>(ref.h);
        const float k = static_cast<float>(ref.k);
        const float l = static_cast<float>(ref.l);
        float A = 0;
        float B = 0;
        for (int a = 0; a < nats; ++a) {
            const atom& at = r.atoms[a];
            const float f = ref.f[at.attype];
            for (int s = 0; s < nsym; ++s) {
                const float* e = &r.eachatom[(a * nsym + s) * 3];
                float phi = 0;
                phi = static_cast<float>(phi + static_cast<float>(h * e[0]));
                phi = static_cast<float>(phi + static_cast<float>(k * e[1]));
                phi = static_cast<float>(phi + static_cast<float>(l * e[2]));
                const int i = phase_index(phi);
                // f * cos * frac evaluated left to right, each product rounded to float.
                const float fc = static_cast<float>(f * r.costab[i < 0 ? -i : i]);
                A = static_cast<float>(A + static_cast<float>(fc * at.frac));
                if (r.centrosym == 0) {
                    const float fs = static_cast<float>(f * r.costab[sine_index(i)]);
                    B = static_cast<float>(B + static_cast<float>(fs * at.frac));
                }
            }
        }
        const float a2b2 =
            static_cast<float>(static_cast<float>(A * A) + static_cast<float>(B * B));
        ref.icalc = static_cast<float>(a2b2 * static_cast<float>(ref.mult));
        total = static_cast<float>(total + ref.icalc);
    }

    // Scale to the observed total. A zero calculated total (no atoms, no operators, no
    // scattering) gives the scale 0 and every icalc 0, so S stays finite.
    if (total == 0) {
        for (int n = 0; n < r.nintens; ++n) r.intens[n].icalc = 0;
    } else {
        const float scale = static_cast<float>(r.sumiobs / total);
        for (int n = 0; n < r.nintens; ++n)
            r.intens[n].icalc = static_cast<float>(r.intens[n].icalc * scale);
    }

    // Overlap-weighted squared differences: the self term, then the pairs at offsets 0 to 4
    // (offset 0 included) that stay inside the list. The factor 2 is an integer, so the pair
    // term is float arithmetic throughout.
    float S = 0;
    for (int n = 0; n < r.nintens; ++n) {
        const reflection& a = r.intens[n];
        const float d = static_cast<float>(a.icalc - a.iobs);
        S = static_cast<float>(S + static_cast<float>(static_cast<float>(a.overlap[0] * d) * d));
        for (int q = 0; q < 5 && n + q < r.nintens; ++q) {
            const reflection& b = r.intens[n + q];
            float br = static_cast<float>(a.iobs * b.iobs);
            br = static_cast<float>(br + static_cast<float>(a.icalc * b.icalc));
            br = static_cast<float>(br - static_cast<float>(a.iobs * b.icalc));
            br = static_cast<float>(br - static_cast<float>(a.icalc * b.iobs));
            const float w = static_cast<float>(2.0f * a.overlap[q]);
            S = static_cast<float>(S + static_cast<float>(w * br));
        }
    }
    // Without observed intensity (no reflections, or all of them 0) there is nothing to
    // normalise by: S is left as the plain sum, 0 for such a list, never 0/0.
    const float sum2 = static_cast<float>(r.sumiobs * r.sumiobs);
    if (sum2 == 0) return S;
    return static_cast<float>(S / sum2);
}

float rfactor(run& r) { return rfactor_fast(r); }

}  // namespace dez
