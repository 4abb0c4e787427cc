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

#include <cmath>
#include <limits>

#include "calc/rfactor.hpp"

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
        const float c = r.costab[i < 0 ? -i : i];
        t.cosx[i + NCOSTAB] = c;
        t.cossin[i + NCOSTAB][0] = c;
        t.cossin[i + NCOSTAB][1] = r.costab[sine_index(i)];
    }
    t.ready = true;
}

// Reflection lanes for this evaluation: Miller indices and multiplicities as floats (exact),
// and the scattering-factor column of every atom type that an atom uses. The lanes after the
// last reflection, up to a whole block of 16, are zero. Returns the largest |h| + |k| + |l|.
double fill_reflection_lanes(run& r) {
    rftables& t = r.fast;
    const int n = r.nintens;
    const int padded = (n + 15) / 16 * 16;
    unsigned used = 0;
    double largest = 0;
    for (int a = 0; a < r.nats; ++a) used |= 1u << r.atoms[a].attype;
    for (int m = 0; m < n; ++m) {
        const reflection& ref = r.intens[m];
        t.hf[m] = static_cast<float>(ref.h);
        t.kf[m] = static_cast<float>(ref.k);
        t.lf[m] = static_cast<float>(ref.l);
        t.multf[m] = static_cast<float>(ref.mult);
        const double sum =
            std::fabs(double(ref.h)) + std::fabs(double(ref.k)) + std::fabs(double(ref.l));
        largest = sum > largest ? sum : largest;
    }
    for (int m = n; m < padded; ++m) t.hf[m] = t.kf[m] = t.lf[m] = t.multf[m] = 0;
    for (int ty = 0; ty < NATOMTYPE; ++ty) {
        if ((used >> ty & 1u) == 0) continue;
        float* col = t.f[ty];
        for (int m = 0; m < n; ++m) col[m] = r.intens[m].f[ty];
        for (int m = n; m < padded; ++m) col[m] = 0;
    }
    return largest;
}

// Every atom's position under every operator: trans + r1 x + r2 y + r3 z, rounded after each
// addition, at entry a * nsym + s. Returns the largest magnitude of a coordinate, or infinity
// when one is not a finite number.
float expand_atoms(run& r) {
    const int nats = r.nats;
    const int nsym = r.nsym;
    float largest = 0;
    bool finite = true;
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
                const float m = std::fabs(c);
                largest = m > largest ? m : largest;
                finite = finite && m <= std::numeric_limits<float>::max();
            }
        }
    }
    return finite ? largest : std::numeric_limits<float>::infinity();
}

// ---- generic kernel: one reflection at a time, branch-free table reads ----

template <bool centro> void sums_generic(run& r) {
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
                const int i = phase_index(phi);
                const float* cs = t.cossin[i + NCOSTAB];
                A = static_cast<float>(A +
                                       static_cast<float>(static_cast<float>(f * cs[0]) * frac));
                if (centro) continue;
                B = static_cast<float>(B +
                                       static_cast<float>(static_cast<float>(f * cs[1]) * frac));
            }
        }
        const float a2b2 =
            static_cast<float>(static_cast<float>(A * A) + static_cast<float>(B * B));
        t.sums[m] = static_cast<float>(a2b2 * t.multf[m]);
    }
}

// ---- AVX2 kernel: eight reflections per vector, two vectors in flight ----
//
// The table reads are plain loads: gathers are slow on some processors (microcoded, about two
// cycles per element), so the lane indices travel to general registers two at a time and each
// lane loads its (cos, sin) pair, or its cosine, with one load.

#define DEZ_AVX2 __attribute__((target("avx2"))) inline

// Phase indices of eight phases (the lane form of the header comment), as two halves: lanes
// 0-3 and 4-7. Unless the whole evaluation is known to be in range, lanes beyond the int range
// (or NaN, which compares false) take the index of INT_MIN.
struct index_halves {
    __m128i lo, hi;
};
template <bool checked> DEZ_AVX2 index_halves phase_index8(__m256 phi) {
    const __m256 tr = _mm256_round_ps(phi, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    __m256 g = _mm256_sub_ps(phi, tr);
    if (checked) {
        const __m256 absmask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 inrange = _mm256_cmp_ps(_mm256_and_ps(phi, absmask),
                                             _mm256_set1_ps(phase_beyond_int), _CMP_LT_OQ);
        g = _mm256_blendv_ps(_mm256_set1_ps(fraction_of_int_min), g, inrange);
    }
    const __m256d thousand = _mm256_set1_pd(1000.0);
    const __m256d glo = _mm256_cvtps_pd(_mm256_castps256_ps128(g));
    const __m256d ghi = _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1));
    return {_mm256_cvttpd_epi32(_mm256_mul_pd(glo, thousand)),
            _mm256_cvttpd_epi32(_mm256_mul_pd(ghi, thousand))};
}

// The lane indices, two to a general register: lanes 0 1, 2 3, 4 5, 6 7.
struct lane_pairs {
    int64_t p[4];
};
DEZ_AVX2 lane_pairs to_registers(index_halves ix) {
    return {{_mm_cvtsi128_si64(ix.lo), _mm_extract_epi64(ix.lo, 1), _mm_cvtsi128_si64(ix.hi),
             _mm_extract_epi64(ix.hi, 1)}};
}
inline int64_t first(int64_t pair) { return static_cast<int32_t>(pair & 0xffffffff); }
inline int64_t second(int64_t pair) { return pair >> 32; }

// cos and -sin of eight phase indices from the table of pairs.
DEZ_AVX2 void cos_sin8(const double* pairs0, index_halves idx, __m256& c, __m256& sn) {
    const lane_pairs q = to_registers(idx);
    __m128d v[4];
    for (int n = 0; n < 4; ++n)
        v[n] = _mm_loadh_pd(_mm_load_sd(pairs0 + first(q.p[n])), pairs0 + second(q.p[n]));
    // c0 s0 c1 s1 | c4 s4 c5 s5 and c2 s2 c3 s3 | c6 s6 c7 s7
    const __m256 p0145 = _mm256_castpd_ps(_mm256_set_m128d(v[2], v[0]));
    const __m256 p2367 = _mm256_castpd_ps(_mm256_set_m128d(v[3], v[1]));
    c = _mm256_shuffle_ps(p0145, p2367, _MM_SHUFFLE(2, 0, 2, 0));
    sn = _mm256_shuffle_ps(p0145, p2367, _MM_SHUFFLE(3, 1, 3, 1));
}

// cos of eight phase indices from the cosine table.
DEZ_AVX2 __m256 cos8(const float* cos0, index_halves idx) {
    const lane_pairs q = to_registers(idx);
    __m128 v[2];
    for (int n = 0; n < 2; ++n) {
        __m128 x = _mm_load_ss(cos0 + first(q.p[2 * n]));
        x = _mm_insert_ps(x, _mm_load_ss(cos0 + second(q.p[2 * n])), 0x10);
        x = _mm_insert_ps(x, _mm_load_ss(cos0 + first(q.p[2 * n + 1])), 0x20);
        v[n] = _mm_insert_ps(x, _mm_load_ss(cos0 + second(q.p[2 * n + 1])), 0x30);
    }
    return _mm256_set_m128(v[1], v[0]);
}

constexpr int NB = 2;  // blocks of eight reflections in flight

// The terms of one atom under every operator, added to A (and B) of 8 * NB reflections. With
// an occupancy of exactly 1 the product by it changes nothing and is left out.
template <bool centro, bool checked, bool unit>
DEZ_AVX2 void atom_terms(const rftables& t, const float* e, int nsym, const __m256* h,
                         const __m256* k, const __m256* l, const __m256* f, __m256 frac, __m256* A,
                         __m256* B) {
    const float* cos0 = t.cosx + NCOSTAB;
    const double* pairs0 = reinterpret_cast<const double*>(t.cossin[NCOSTAB]);
    for (int s = 0; s < nsym; ++s, e += 3) {
        const __m256 X = _mm256_broadcast_ss(e);
        const __m256 Y = _mm256_broadcast_ss(e + 1);
        const __m256 Z = _mm256_broadcast_ss(e + 2);
        for (int j = 0; j < NB; ++j) {
            __m256 phi = _mm256_mul_ps(h[j], X);
            phi = _mm256_add_ps(phi, _mm256_mul_ps(k[j], Y));
            phi = _mm256_add_ps(phi, _mm256_mul_ps(l[j], Z));
            const index_halves idx = phase_index8<checked>(phi);
            if (centro) {
                __m256 fc = _mm256_mul_ps(f[j], cos8(cos0, idx));
                if (!unit) fc = _mm256_mul_ps(fc, frac);
                A[j] = _mm256_add_ps(A[j], fc);
            } else {
                __m256 c, sn;
                cos_sin8(pairs0, idx, c, sn);
                __m256 fc = _mm256_mul_ps(f[j], c);
                __m256 fs = _mm256_mul_ps(f[j], sn);
                if (!unit) {
                    fc = _mm256_mul_ps(fc, frac);
                    fs = _mm256_mul_ps(fs, frac);
                }
                A[j] = _mm256_add_ps(A[j], fc);
                B[j] = _mm256_add_ps(B[j], fs);
            }
        }
    }
}

template <bool centro, bool checked> __attribute__((target("avx2"))) void sums_avx2(run& r) {
    rftables& t = r.fast;
    const int nats = r.nats;
    const int nsym = r.nsym;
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
            __m256 f[NB];
            for (int j = 0; j < NB; ++j) f[j] = _mm256_load_ps(fcol + 8 * j);
            const float* e = &r.eachatom[a * nsym * 3];
            const __m256 frac = _mm256_set1_ps(at.frac);
            if (at.frac == 1.0f)
                atom_terms<centro, checked, true>(t, e, nsym, h, k, l, f, frac, A, B);
            else
                atom_terms<centro, checked, false>(t, e, nsym, h, k, l, f, frac, A, B);
        }
        for (int j = 0; j < NB; ++j) {
            const __m256 a2b2 = _mm256_add_ps(_mm256_mul_ps(A[j], A[j]), _mm256_mul_ps(B[j], B[j]));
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
        const index_halves ix = phase_index8<true>(_mm256_load_ps(in));
        _mm256_store_si256(reinterpret_cast<__m256i*>(res), _mm256_set_m128i(ix.hi, ix.lo));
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
    // Without observed intensity there is nothing to normalise by: S stays the plain sum.
    const float sum2 = static_cast<float>(r.sumiobs * r.sumiobs);
    if (sum2 == 0) return S;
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
    const double hkl = fill_reflection_lanes(r);
    const double coord = expand_atoms(r);
    const bool centro = r.centrosym != 0;
    if (k == rf_kernel::avx2) {
        // |phi| <= (|h| + |k| + |l|) max |coordinate|, to a few float roundings: far below
        // this bound every phase is finite and its thousandths fit an int.
        const bool checked = !(hkl * coord < 2.0e6);
        if (centro)
            checked ? sums_avx2<true, true>(r) : sums_avx2<true, false>(r);
        else
            checked ? sums_avx2<false, true>(r) : sums_avx2<false, false>(r);
    } else
        centro ? sums_generic<true>(r) : sums_generic<false>(r);
    return scale_and_agree(r);
}

float rfactor_fast(run& r) { return rfactor_fast_with(r, best_kernel()); }

void phase_index_lanes(rf_kernel k, const float* phi, int32_t* out, int n) {
    if (k == rf_kernel::avx2) {
        phase_index_avx2(phi, out, n);
        return;
    }
    for (int m = 0; m < n; ++m) out[m] = phase_index(phi[m]);
}

}  // namespace dez
