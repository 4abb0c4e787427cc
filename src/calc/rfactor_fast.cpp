// The agreement factor across reflections. Per reflection, A and B are summed over the atoms
// and, within each atom, over the operators, in increasing order, with every product and sum
// rounded to a float exactly where the step-by-step evaluation rounds it; only the reflections
// run side by side. Nothing is fused: the code is built with -ffp-contract=off, and the AVX2
// kernel is compiled for AVX2 alone, so it cannot contain a fused multiply-add.
//
// The phase index. The step-by-step form is i = trunc(1000 * double(phi)) % 1000. Write the
// float phase as phi = n + g, with n = trunc(phi) and g = phi - n; the subtraction is exact
// (g needs no more bits than phi), |g| < 1, and g has the sign of phi. Since 1000 n is a whole
// number and 1000 g has its sign, trunc(1000 phi) = 1000 n + trunc(1000 g), and the remainder
// with the sign of the dividend is trunc(1000 g). A float has 24 significant bits and 1000 ten,
// so 1000 * double(g) is exact and its truncation is trunc(1000 g): that is the lane form.
// It holds while trunc(1000 phi) fits an int, that is for |phi| <= 2147483.5, the largest float
// below 2147483.648. Beyond it (and for a NaN) the conversion gives INT_MIN, whose remainder
// is -648; the lanes give those phases the same index.
#include "calc/rfactor_fast.hpp"

#include <immintrin.h>

namespace dez {

namespace {

// Smallest float phase whose thousandths no longer fit an int.
constexpr float phase_beyond_int = 2147483.75f;
// A fraction of a cycle whose index is -648, the remainder of INT_MIN by 1000.
constexpr float fraction_of_int_min = -0.6485f;

// The extended cosine tables, from costab; costab never changes after start-up.
void build_cosine_lanes(run& r) {
    rftables& t = r.fast;
    for (int i = -(NCOSTAB - 1); i < NCOSTAB; ++i) {
        int j = i + 250;
        if (j < 0) j += 1000;
        if (j > 999) j -= 1000;
        const float c = r.costab[i < 0 ? -i : i];
        t.cosx[i + NCOSTAB] = c;
        t.cossin[i + NCOSTAB][0] = c;
        t.cossin[i + NCOSTAB][1] = r.costab[j];
    }
    t.ready = true;
}

// Reflection lanes for this evaluation: Miller indices and multiplicities as floats (exact),
// and the scattering-factor column of every atom type that an atom uses. The lanes after the
// last reflection, up to a whole block of 16, are zero.
void fill_reflection_lanes(run& r) {
    rftables& t = r.fast;
    const int n = r.nintens;
    const int padded = (n + 15) / 16 * 16;
    unsigned used = 0;
    for (int a = 0; a < r.nats; ++a) used |= 1u << r.atoms[a].attype;
    for (int m = 0; m < n; ++m) {
        const reflection& ref = r.intens[m];
        t.hf[m] = static_cast<float>(ref.h);
        t.kf[m] = static_cast<float>(ref.k);
        t.lf[m] = static_cast<float>(ref.l);
        t.multf[m] = static_cast<float>(ref.mult);
    }
    for (int m = n; m < padded; ++m) t.hf[m] = t.kf[m] = t.lf[m] = t.multf[m] = 0;
    for (int ty = 0; ty < NATOMTYPE; ++ty) {
        if ((used >> ty & 1u) == 0) continue;
        float* col = t.f[ty];
        for (int m = 0; m < n; ++m) col[m] = r.intens[m].f[ty];
        for (int m = n; m < padded; ++m) col[m] = 0;
    }
}

// Every atom's position under every operator: trans + r1 x + r2 y + r3 z, rounded after each
// addition, at entry a * nsym + s.
void expand_atoms(run& r) {
    const int nats = r.nats;
    const int nsym = r.nsym;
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
}

// ---- generic kernel: one reflection at a time, branch-free table reads ----

int scalar_phase_index(float phi) {
    return static_cast<int>(static_cast<double>(phi) * 1000.0) % 1000;
}

template <bool centro>
void sums_generic(run& r) {
    rftables& t = r.fast;
    const int nats = r.nats;
    const int nsym = r.nsym;
    for (int m = 0; m < r.nintens; ++m) {
        const float h = t.hf[m], k = t.kf[m], l = t.lf[m];
        float A = 0;
        float B = 0;
        for (int a = 0; a < nats; ++a) {
            const atom& at = r.atoms[a];
            const float f = t.f[at.attype][m];
            const float frac = at.frac;
            const float* e = &r.eachatom[a * nsym * 3];
            for (int s = 0; s < nsym; ++s, e += 3) {
                float phi = static_cast<float>(h * e[0]);
                phi = static_cast<float>(phi + static_cast<float>(k * e[1]));
                phi = static_cast<float>(phi + static_cast<float>(l * e[2]));
                const int i = scalar_phase_index(phi);
                const float* cs = t.cossin[i + NCOSTAB];
                A = static_cast<float>(A + static_cast<float>(static_cast<float>(f * cs[0]) * frac));
                if (centro) continue;
                B = static_cast<float>(B + static_cast<float>(static_cast<float>(f * cs[1]) * frac));
            }
        }
        const float a2b2 = static_cast<float>(static_cast<float>(A * A) + static_cast<float>(B * B));
        t.sums[m] = static_cast<float>(a2b2 * t.multf[m]);
    }
}

// ---- AVX2 kernel: eight reflections per vector, two vectors in flight ----

// Phase indices of eight phases, as two halves of four (lanes 0-3 and 4-7).
__attribute__((target("avx2"))) inline void phase_index8(__m256 phi, __m128i& lo, __m128i& hi) {
    const __m256 absmask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tr = _mm256_round_ps(phi, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    __m256 g = _mm256_sub_ps(phi, tr);
    // NaN compares false, so it takes the INT_MIN index too.
    const __m256 inrange =
        _mm256_cmp_ps(_mm256_and_ps(phi, absmask), _mm256_set1_ps(phase_beyond_int), _CMP_LT_OQ);
    g = _mm256_blendv_ps(_mm256_set1_ps(fraction_of_int_min), g, inrange);
    const __m256d thousand = _mm256_set1_pd(1000.0);
    const __m256d glo = _mm256_cvtps_pd(_mm256_castps256_ps128(g));
    const __m256d ghi = _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1));
    lo = _mm256_cvttpd_epi32(_mm256_mul_pd(glo, thousand));
    hi = _mm256_cvttpd_epi32(_mm256_mul_pd(ghi, thousand));
}

// Gathers with every lane enabled; the masked forms take an explicit source, which spares
// the compiler's uninitialised-source warning of the plain forms.
__attribute__((target("avx2"))) inline __m256 gather8(const float* base, __m256i idx) {
    return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), base, idx,
                                    _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 4);
}
__attribute__((target("avx2"))) inline __m256 gather4pairs(const double* base, __m128i idx) {
    return _mm256_castpd_ps(_mm256_mask_i32gather_pd(
        _mm256_setzero_pd(), base, idx, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8));
}

constexpr int blocks_in_flight = 2;

template <bool centro>
__attribute__((target("avx2"))) void sums_avx2(run& r) {
    rftables& t = r.fast;
    const int nats = r.nats;
    const int nsym = r.nsym;
    const float* cosx0 = t.cosx + NCOSTAB;
    const double* cossin0 = reinterpret_cast<const double*>(t.cossin[NCOSTAB]);
    constexpr int NB = blocks_in_flight;
    for (int m0 = 0; m0 < r.nintens; m0 += 8 * NB) {
        __m256 h[NB], k[NB], l[NB], A[NB], B[NB];
        for (int j = 0; j < NB; ++j) {
            h[j] = _mm256_load_ps(t.hf + m0 + 8 * j);
            k[j] = _mm256_load_ps(t.kf + m0 + 8 * j);
            l[j] = _mm256_load_ps(t.lf + m0 + 8 * j);
            A[j] = _mm256_setzero_ps();
            B[j] = _mm256_setzero_ps();
        }
        for (int a = 0; a < nats; ++a) {
            const atom& at = r.atoms[a];
            const float* fcol = t.f[at.attype] + m0;
            const __m256 frac = _mm256_set1_ps(at.frac);
            __m256 f[NB];
            for (int j = 0; j < NB; ++j) f[j] = _mm256_load_ps(fcol + 8 * j);
            const float* e = &r.eachatom[a * nsym * 3];
            for (int s = 0; s < nsym; ++s, e += 3) {
                const __m256 X = _mm256_broadcast_ss(e);
                const __m256 Y = _mm256_broadcast_ss(e + 1);
                const __m256 Z = _mm256_broadcast_ss(e + 2);
                for (int j = 0; j < NB; ++j) {
                    __m256 phi = _mm256_mul_ps(h[j], X);
                    phi = _mm256_add_ps(phi, _mm256_mul_ps(k[j], Y));
                    phi = _mm256_add_ps(phi, _mm256_mul_ps(l[j], Z));
                    __m128i lo, hi;
                    phase_index8(phi, lo, hi);
                    if (centro) {
                        const __m256i idx = _mm256_set_m128i(hi, lo);
                        const __m256 c = gather8(cosx0, idx);
                        A[j] = _mm256_add_ps(A[j], _mm256_mul_ps(_mm256_mul_ps(f[j], c), frac));
                    } else {
                        // (cos, sin) pairs of lanes 0 1 4 5 and of lanes 2 3 6 7, so that
                        // one shuffle within each half puts them back in lane order.
                        const __m256 p = gather4pairs(cossin0, _mm_unpacklo_epi64(lo, hi));
                        const __m256 q = gather4pairs(cossin0, _mm_unpackhi_epi64(lo, hi));
                        const __m256 c = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
                        const __m256 sn = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
                        A[j] = _mm256_add_ps(A[j], _mm256_mul_ps(_mm256_mul_ps(f[j], c), frac));
                        B[j] = _mm256_add_ps(B[j], _mm256_mul_ps(_mm256_mul_ps(f[j], sn), frac));
                    }
                }
            }
        }
        for (int j = 0; j < NB; ++j) {
            const __m256 a2b2 =
                _mm256_add_ps(_mm256_mul_ps(A[j], A[j]), _mm256_mul_ps(B[j], B[j]));
            _mm256_store_ps(t.sums + m0 + 8 * j,
                            _mm256_mul_ps(a2b2, _mm256_load_ps(t.multf + m0 + 8 * j)));
        }
    }
}

__attribute__((target("avx2"))) void phase_index_avx2(const float* phi, int32_t* out, int n) {
    for (int m = 0; m < n; m += 8) {
        alignas(32) float in[8] = {};
        alignas(32) int32_t res[8];
        for (int j = 0; j < 8 && m + j < n; ++j) in[j] = phi[m + j];
        __m128i lo, hi;
        phase_index8(_mm256_load_ps(in), lo, hi);
        _mm256_store_si256(reinterpret_cast<__m256i*>(res), _mm256_set_m128i(hi, lo));
        for (int j = 0; j < 8 && m + j < n; ++j) out[m + j] = res[j];
    }
}

// Scale to the observed total and the overlap-weighted squared differences, from the
// unscaled intensities in the lanes.
float scale_and_agree(run& r) {
    float total = 0;
    for (int n = 0; n < r.nintens; ++n) {
        r.intens[n].icalc = r.fast.sums[n];
        total = static_cast<float>(total + r.intens[n].icalc);
    }
    // A zero calculated total (no atoms, no operators, no scattering) gives every icalc 0.
    if (total == 0) {
        for (int n = 0; n < r.nintens; ++n) r.intens[n].icalc = 0;
    } else {
        const float scale = static_cast<float>(r.sumiobs / total);
        for (int n = 0; n < r.nintens; ++n)
            r.intens[n].icalc = static_cast<float>(r.intens[n].icalc * scale);
    }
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
    const float sum2 = static_cast<float>(r.sumiobs * r.sumiobs);
    return static_cast<float>(S / sum2);
}

}  // namespace

bool kernel_available(rf_kernel k) {
    if (k == rf_kernel::generic) return true;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

rf_kernel best_kernel() {
    return kernel_available(rf_kernel::avx2) ? rf_kernel::avx2 : rf_kernel::generic;
}

float rfactor_fast_with(run& r, rf_kernel k) {
    if (!r.fast.ready) build_cosine_lanes(r);
    fill_reflection_lanes(r);
    expand_atoms(r);
    const bool centro = r.centrosym != 0;
    if (k == rf_kernel::avx2)
        centro ? sums_avx2<true>(r) : sums_avx2<false>(r);
    else
        centro ? sums_generic<true>(r) : sums_generic<false>(r);
    return scale_and_agree(r);
}

float rfactor_fast(run& r) { return rfactor_fast_with(r, best_kernel()); }

void phase_index_lanes(rf_kernel k, const float* phi, int32_t* out, int n) {
    if (k == rf_kernel::avx2) {
        phase_index_avx2(phi, out, n);
        return;
    }
    for (int m = 0; m < n; ++m) out[m] = scalar_phase_index(phi[m]);
}

}  // namespace dez
