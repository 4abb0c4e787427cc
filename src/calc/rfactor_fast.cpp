// The agreement factor across reflections. Per reflection, A and B are summed over the atoms
// and, within each atom, over the operators, in increasing order, with every product and sum
// rounded to a float exactly where the step-by-step evaluation rounds it; only the reflections
// run side by side. Nothing is fused: the code is built with -ffp-contract=off, and the AVX2
// kernel is compiled for AVX2 and BMI1 alone, so it cannot contain a fused multiply-add.
//
// The phase index. The step-by-step form is i = trunc(1000 * double(phi)) % 1000. Write the
// float phase as phi = n + g, with n = trunc(phi) and g = phi - n; the subtraction is exact
// (g needs no more bits than phi), |g| < 1, and g has the sign of phi. Since 1000 n is a whole
// number and 1000 g has its sign, trunc(1000 phi) = 1000 n + trunc(1000 g), and the remainder
// with the sign of the dividend is trunc(1000 g): |i| = trunc(1000 |g|), with the sign of g.
// It holds while trunc(1000 phi) fits an int, that is for |phi| <= 2147483.5, the largest float
// below 2147483.648. Beyond it (and for a NaN) the conversion gives INT_MIN, whose remainder
// is -648; the lanes give those phases the fraction -0.6485, whose index is -648.
//
// The lanes form trunc(1000 |g|) in 32-bit integers, from the bits of g (the sign bit is
// shifted out). A normal |g| < 1 is M 2^(E - 150), with E its biased exponent (1 to 126) and M
// its significand with the leading bit, 2^23 <= M < 2^24. Then
// 1000 |g| = 8 * 125 M 2^(E - 150) = 125 M / 2^(147 - E),
// the quotient of a whole number by a power of two, whose truncation is the shift
// (125 M) >> (147 - E) exactly; 125 M < 2^31 fits, and 147 - E >= 21. The variable shift gives
// 0 for counts of 32 or more, which is right: E <= 115 means |g| < 2^-11 and 1000 |g| < 1.
// Zero and the subnormals have E = 0, a count of 147, and give 0 as they must.
//
// With the centrosymmetric flag only cos is read, and cos is even: the lanes read costab at
// |i|. Otherwise they read the table of (cos, -sin) pairs at row 1000 + (|i| xor s), s = -1
// where g < 0 and 0 elsewhere: row 1000 + i for i >= 0 and 1000 + i - 1 for i < 0 (|i| xor -1
// is -|i| - 1), with row 999 holding the pair of index 0 for a negative g whose index is 0.
#include "calc/rfactor_fast.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "calc/rfactor.hpp"

namespace dez {

namespace {

// Smallest float phase whose thousandths no longer fit an int.
constexpr float phase_beyond_int = 2147483.75f;
// A bound on |phi| below which no lane needs the range check: about the phase_beyond_int
// above, with a margin of some float roundings for the bound of |phi| that is formed.
constexpr double unchecked_phase_bound = 2.0e6;
// A fraction of a cycle whose index is -648, the remainder of INT_MIN by 1000.
constexpr float fraction_of_int_min = -0.6485f;

// The table of (cos, -sin) pairs, from costab (which never changes after start-up). The pair of
// phase index i sits at position i for i >= 0 and i - 1 for i < 0, so that position -1 holds
// the pair of index 0 as well: the lanes form the position of a negative phase by inverting the
// bits of |i|, and a negative phase whose index is 0 lands there.
void build_cosine_lanes(run& r) {
    rftables& t = *r.fast;
    for (int p = -NCOSTAB; p < NCOSTAB; ++p) {
        const int i = p < 0 ? p + 1 : p;
        t.cossin[p + NCOSTAB][0] = r.costab[i < 0 ? -i : i];
        t.cossin[p + NCOSTAB][1] = r.costab[sine_index(i)];
    }
    t.ready = true;
}

// Rows of four floats turned into columns.
inline void transpose4(__m128* v) {
    const __m128 t0 = _mm_unpacklo_ps(v[0], v[1]);  // a0 b0 a1 b1
    const __m128 t1 = _mm_unpacklo_ps(v[2], v[3]);  // c0 d0 c1 d1
    const __m128 t2 = _mm_unpackhi_ps(v[0], v[1]);  // a2 b2 a3 b3
    const __m128 t3 = _mm_unpackhi_ps(v[2], v[3]);  // c2 d2 c3 d3
    v[0] = _mm_movelh_ps(t0, t1);
    v[1] = _mm_movehl_ps(t1, t0);
    v[2] = _mm_movelh_ps(t2, t3);
    v[3] = _mm_movehl_ps(t3, t2);
}

// The first n (2 or 4) floats from p, the rest zero.
static_assert(NATOMTYPE % 4 == 0 || NATOMTYPE % 4 == 2);
inline __m128 load_up_to4(const float* p, int n) {
    if (n == 4) return _mm_loadu_ps(p);
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
}

// Reflection lanes: Miller indices and multiplicities as floats (exact), and the
// scattering-factor column of every atom type. The lanes after the last reflection, up to a
// whole block of 16, are zero. Returns the largest |h| + |k| + |l|, to a relative rounding of
// the float lanes.
double fill_reflection_lanes(run& r) {
    rftables& t = *r.fast;
    const int n = r.nintens;
    const int padded = (n + 15) / 16 * 16;
    // Four reflections at a time: h k l mult of each (four consecutive ints) converted side by
    // side and turned into a lane of each; then, for every group of four atom types, their
    // scattering factors the same way.
    static_assert(offsetof(reflection, k) == 4 && offsetof(reflection, l) == 8 &&
                  offsetof(reflection, mult) == 12);
    const int n4 = n / 4 * 4;
    for (int m = 0; m < n4; m += 4) {
        __m128 v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_cvtepi32_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r.intens[m + i].h)));
        transpose4(v);
        _mm_store_ps(t.hf + m, v[0]);
        _mm_store_ps(t.kf + m, v[1]);
        _mm_store_ps(t.lf + m, v[2]);
        _mm_store_ps(t.multf + m, v[3]);
    }
    for (int m = n4; m < n; ++m) {
        const reflection& ref = r.intens[m];
        t.hf[m] = static_cast<float>(ref.h);
        t.kf[m] = static_cast<float>(ref.k);
        t.lf[m] = static_cast<float>(ref.l);
        t.multf[m] = static_cast<float>(ref.mult);
    }
    for (int m = n; m < padded; ++m) t.hf[m] = t.kf[m] = t.lf[m] = t.multf[m] = 0;
    for (int g = 0; g < NATOMTYPE; g += 4) {
        const int ntypes = NATOMTYPE - g < 4 ? NATOMTYPE - g : 4;
        for (int m = 0; m < n4; m += 4) {
            __m128 v[4];
            for (int i = 0; i < 4; ++i) v[i] = load_up_to4(r.intens[m + i].f + g, ntypes);
            transpose4(v);
            for (int i = 0; i < ntypes; ++i) _mm_store_ps(t.f[g + i] + m, v[i]);
        }
        for (int i = 0; i < ntypes; ++i) {
            float* col = t.f[g + i];
            for (int m = n4; m < n; ++m) col[m] = r.intens[m].f[g + i];
            for (int m = n; m < padded; ++m) col[m] = 0;
        }
    }
    // Four running maxima side by side: the lanes hold whole numbers, never NaN, so their
    // order does not matter.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 largest = _mm_setzero_ps();
    for (int m = 0; m < padded; m += 4) {
        __m128 sum = _mm_and_ps(_mm_load_ps(t.hf + m), magnitude);
        sum = _mm_add_ps(sum, _mm_and_ps(_mm_load_ps(t.kf + m), magnitude));
        sum = _mm_add_ps(sum, _mm_and_ps(_mm_load_ps(t.lf + m), magnitude));
        largest = _mm_max_ps(largest, sum);
    }
    alignas(16) float four[4];
    _mm_store_ps(four, largest);
    return std::max(std::max(four[0], four[1]), std::max(four[2], four[3]));
}

// The reflection lanes as of the latest change of the reflections.
void lay_out_reflections(run& r) {
    rftables& t = *r.fast;
    if (t.lanes_ready && t.lanes_edits == r.reflection_edits) return;
    t.hkl_largest = fill_reflection_lanes(r);
    t.lanes_edits = r.reflection_edits;
    t.lanes_ready = true;
}

// Where the kernel reads the terms of one structure and leaves its unscaled intensities.
struct terms_view {
    const float* each;
    const int32_t* termf;
    const float* termfrac;
    float* sums;
};

// Every atom's position under every operator: trans + r1 x + r2 y + r3 z, rounded after each
// addition, at entry a * nsym + s of each, and every term's column offset and occupancy.
// Returns a bound on |coordinate| of a position, infinity if one is not finite; unit tells
// whether every occupancy is 1.
double expand_atoms(run& r, float* each, int32_t* termf, float* termfrac, bool& unit) {
    const int nats = r.nats;
    const int nsym = r.nsym;
    // Each operator as four columns (translation, then the rotation's columns), so that the
    // three coordinates of a position are formed side by side, each lane the float steps of
    // its own coordinate.
    alignas(16) float columns[NSYM][4][4];
    for (int s = 0; s < nsym; ++s) {
        const symop& op = r.symelement[s];
        for (int q = 0; q < 4; ++q) {
            columns[s][0][q] = q < 3 ? op.trans[q] : 0;
            for (int j = 0; j < 3; ++j) columns[s][1 + j][q] = q < 3 ? op.rot[q][j] : 0;
        }
    }
    float atom_largest = 0;
    bool finite = true;
    for (int a = 0; a < nats; ++a) {
        const atom& at = r.atoms[a];
        for (const float c : {at.x, at.y, at.z}) {
            const float m = std::fabs(c);
            atom_largest = m > atom_largest ? m : atom_largest;
            finite = finite && m <= std::numeric_limits<float>::max();
        }
        const __m128 x = _mm_set1_ps(at.x), y = _mm_set1_ps(at.y), z = _mm_set1_ps(at.z);
        for (int s = 0; s < nsym; ++s) {
            __m128 c = _mm_load_ps(columns[s][0]);
            c = _mm_add_ps(c, _mm_mul_ps(_mm_load_ps(columns[s][1]), x));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_load_ps(columns[s][2]), y));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_load_ps(columns[s][3]), z));
            float* e = &each[(a * nsym + s) * 3];
            _mm_storel_pi(reinterpret_cast<__m64*>(e), c);
            _mm_store_ss(e + 2, _mm_movehl_ps(c, c));
        }
    }
    // What the kernel needs of each term besides its position: the column of its atom type's
    // scattering factors and its occupancy. After the last term, a zero position that the
    // kernel may read ahead of time and never uses.
    unit = true;
    for (int a = 0; a < nats; ++a) {
        const atom& at = r.atoms[a];
        unit = unit && at.frac == 1.0f;
        for (int s = 0; s < nsym; ++s) {
            termf[a * nsym + s] = at.attype * NLANES;
            termfrac[a * nsym + s] = at.frac;
        }
    }
    for (int q = 0; q < 3; ++q) each[nats * nsym * 3 + q] = 0;
    // |trans + r1 x + r2 y + r3 z| <= |trans| + (|r1| + |r2| + |r3|) max |x|, |y|, |z|, to
    // three float roundings.
    double coord = 0;
    for (int s = 0; s < nsym; ++s) {
        const symop& op = r.symelement[s];
        for (int q = 0; q < 3; ++q) {
            const double b = std::fabs(double(op.trans[q])) +
                             (std::fabs(double(op.rot[q][0])) + std::fabs(double(op.rot[q][1])) +
                              std::fabs(double(op.rot[q][2]))) *
                                 atom_largest;
            finite = finite && b <= std::numeric_limits<double>::max();
            coord = b > coord ? b : coord;
        }
    }
    if (nats == 0) coord = 0;
    return finite ? coord : std::numeric_limits<double>::infinity();
}

// ---- generic kernel: one reflection at a time, branch-free table reads ----

template <bool centro> float sums_generic(run& r, const terms_view& v) {
    rftables& t = *r.fast;
    const int nats = r.nats;
    const int nsym = r.nsym;
    const float* fcols = t.f[0];  // column t at offset t * NLANES
    float total = 0;              // the unscaled intensities summed in order
    for (int m = 0; m < r.nintens; ++m) {
        const float h = t.hf[m], k = t.kf[m], l = t.lf[m];
        float A = 0;
        float B = 0;
        for (int a = 0; a < nats; ++a) {
            const float f = fcols[v.termf[a * nsym] + m];
            const float frac = v.termfrac[a * nsym];
            const float* e = &v.each[a * nsym * 3];
            for (int s = 0; s < nsym; ++s, e += 3) {
                float phi = static_cast<float>(h * e[0]);
                phi = static_cast<float>(phi + static_cast<float>(k * e[1]));
                phi = static_cast<float>(phi + static_cast<float>(l * e[2]));
                const int i = phase_index(phi);
                // Row i for i >= 0 and i - 1 below, without a branch on the sign: i >> 31 is
                // -1 for a negative i and 0 otherwise.
                const float* cs = t.cossin[i + (i >> 31) + NCOSTAB];
                A = static_cast<float>(A +
                                       static_cast<float>(static_cast<float>(f * cs[0]) * frac));
                if (centro) continue;
                B = static_cast<float>(B +
                                       static_cast<float>(static_cast<float>(f * cs[1]) * frac));
            }
        }
        const float a2b2 =
            static_cast<float>(static_cast<float>(A * A) + static_cast<float>(B * B));
        v.sums[m] = static_cast<float>(a2b2 * t.multf[m]);
        total = static_cast<float>(total + v.sums[m]);
    }
    return total;
}

// ---- AVX2 kernel: eight reflections per vector, three or four vectors in flight ----
//
// The table reads are plain loads: gathers are slow on some processors (microcoded, about two
// cycles per element), so the table positions of the lanes are packed to 16 bits and travel to
// general registers four at a time, and each lane loads its cosine, or its (cos, -sin) pair,
// with one load. The long chain from a phase to its loaded cosine is split so that the work of
// other terms fills its waits: with the cosine alone the loop is software-pipelined (the
// phases and table positions of the next term are formed while those of the current one are
// looked up); with cosine and sine the positions of a whole chunk of terms are formed first
// and looked up after.

#define DEZ_TARGET __attribute__((target("avx2,bmi")))
#define DEZ_AVX2 DEZ_TARGET inline

// The fraction g = phi - trunc(phi) of eight phases, as bits. Unless the whole evaluation is
// known to be in range, lanes beyond the int range (or NaN, which compares false) take a
// fraction whose index is that of INT_MIN.
template <bool checked> DEZ_AVX2 __m256i fraction_bits(__m256 phi) {
    const __m256 tr = _mm256_round_ps(phi, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    __m256 g = _mm256_sub_ps(phi, tr);
    if (checked) {
        const __m256 absmask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 inrange = _mm256_cmp_ps(_mm256_and_ps(phi, absmask),
                                             _mm256_set1_ps(phase_beyond_int), _CMP_LT_OQ);
        g = _mm256_blendv_ps(_mm256_set1_ps(fraction_of_int_min), g, inrange);
    }
    return _mm256_castps_si256(g);
}

// trunc(1000 |g|) of eight fractions |g| < 1, in integers (the lane form of the header
// comment). The exponent is taken by two shifts, which drop the sign bit and need no mask in
// a register. The multiplier 125 comes in a register: multiplied out as shifts and adds it
// costs three more instructions than the one multiply.
DEZ_AVX2 __m256i thousandths(__m256i g, __m256i c125) {
    const __m256i E = _mm256_srli_epi32(_mm256_slli_epi32(g, 1), 24);
    const __m256i M = _mm256_or_si256(_mm256_and_si256(g, _mm256_set1_epi32(0x7fffff)),
                                      _mm256_set1_epi32(0x800000));
    const __m256i count = _mm256_sub_epi32(_mm256_set1_epi32(147), E);
    return _mm256_srlv_epi32(_mm256_mullo_epi32(M, c125), count);
}

// The table position of each lane. With the centrosymmetric flag only the cosine is read, and
// cos is even: the position is |i| in costab. Otherwise it is the row of the pair table,
// 1000 + i for i >= 0 and 1000 + i - 1 for i < 0, that is 1000 plus |i| with its bits inverted
// where g < 0. From the fraction's bits, or from the phase.
template <bool centro> DEZ_AVX2 __m256i positions_of_fraction(__m256i g, __m256i c125) {
    const __m256i mag = thousandths(g, c125);
    if (centro) return mag;
    return _mm256_add_epi32(_mm256_xor_si256(mag, _mm256_srai_epi32(g, 31)),
                            _mm256_set1_epi32(NCOSTAB));
}
template <bool centro, bool checked> DEZ_AVX2 __m256i table_positions(__m256 phi, __m256i c125) {
    return positions_of_fraction<centro>(fraction_bits<checked>(phi), c125);
}

// The positions of eight lanes as four 16-bit fields of two general registers: lanes 0-3, 4-7.
struct lane_positions {
    uint64_t lo, hi;
};
DEZ_AVX2 lane_positions to_registers(__m256i pos) {
    const __m256i p = _mm256_packus_epi32(pos, pos);  // per 128 bits: p0 p1 p2 p3 p0 p1 p2 p3
    return {static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(p))),
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(p, 1)))};
}
DEZ_AVX2 uint64_t field(uint64_t q, int n) {
    return n == 0 ? static_cast<uint16_t>(q) : n == 3 ? q >> 48 : _bextr_u64(q, 16 * n, 16);
}

// cos of eight lanes from costab. The lanes are set as elements of a vector of four floats,
// which the compiler turns into one insertion from memory per lane.
typedef float float4 __attribute__((vector_size(16)));
DEZ_AVX2 __m256 cos8(const float* costab, lane_positions q) {
    float4 v[2];
    for (int n = 0; n < 2; ++n) {
        const uint64_t w = n == 0 ? q.lo : q.hi;
        v[n] = reinterpret_cast<float4>(_mm_load_ss(costab + field(w, 0)));
        v[n][1] = costab[field(w, 1)];
        v[n][2] = costab[field(w, 2)];
        v[n][3] = costab[field(w, 3)];
    }
    return _mm256_set_m128(reinterpret_cast<__m128>(v[1]), reinterpret_cast<__m128>(v[0]));
}

DEZ_AVX2 __m256 phase8(__m256 h, __m256 k, __m256 l, const float* e) {
    __m256 phi = _mm256_mul_ps(h, _mm256_broadcast_ss(e));
    phi = _mm256_add_ps(phi, _mm256_mul_ps(k, _mm256_broadcast_ss(e + 1)));
    return _mm256_add_ps(phi, _mm256_mul_ps(l, _mm256_broadcast_ss(e + 2)));
}

// The term (f cos) occ of eight lanes (or (f (-sin)) occ), each product rounded, or f cos when
// every occupancy is 1: a product by 1 gives back the other factor, bit for bit.
template <bool unit> DEZ_AVX2 __m256 cos_term(__m256 f, __m256 c, __m256 frac) {
    const __m256 fc = _mm256_mul_ps(f, c);
    return unit ? fc : _mm256_mul_ps(fc, frac);
}

// The (cos, -sin) pairs of eight lanes from the table of pairs, as they lie in the table: lanes
// 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other, each pair a cosine followed by its
// sine.
DEZ_AVX2 void pairs8(const float (*pairs)[2], lane_positions q, __m256& p0145, __m256& p2367) {
    __m128 v[4];
    for (int n = 0; n < 4; ++n) {
        const uint64_t w = n < 2 ? q.lo : q.hi;
        const int f = 2 * (n % 2);
        const __m128 lo =
            _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(pairs[field(w, f)]));
        v[n] = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(pairs[field(w, f + 1)]));
    }
    p0145 = _mm256_set_m128(v[2], v[0]);
    p2367 = _mm256_set_m128(v[3], v[1]);
}

// The cosine terms of one atom under one operator added to the sums of NB blocks: the atom
// type's scattering factors at f, the occupancy frac.
template <bool unit, int NB>
DEZ_AVX2 void add_cos_terms(__m256 (&A)[NB], const __m256i (&pos)[NB], const float* costab,
                            const float* f, float frac) {
    const __m256 occ = _mm256_set1_ps(frac);
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j)
        A[j] = _mm256_add_ps(A[j], cos_term<unit>(_mm256_load_ps(f + 8 * j),
                                                  cos8(costab, to_registers(pos[j])), occ));
}

// The unscaled intensities of the 8 * NB reflections from m0 on, with the cosine alone (B is
// 0). The terms are taken in one run over eachatom, two at a time: the table positions of one
// term are formed while the cosines of the other are looked up, and the two sets of positions
// swap roles, so that none is copied. The scattering-factor column and the occupancy of each
// term come from the term tables. The positions formed ahead of the last term are those of the
// zero entry after it, and go unused.
template <bool checked, bool unit, int NB>
DEZ_AVX2 void cos_block_sums(run& r, const terms_view& v, int m0, __m256i c125) {
    rftables& t = *r.fast;
    const int nterms = r.nats * r.nsym;
    const float* costab = r.costab;
    const float* f0 = t.f[0] + m0;
    __m256 h[NB], k[NB], l[NB], A[NB];
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j) {
        h[j] = _mm256_load_ps(t.hf + m0 + 8 * j);
        k[j] = _mm256_load_ps(t.kf + m0 + 8 * j);
        l[j] = _mm256_load_ps(t.lf + m0 + 8 * j);
        A[j] = _mm256_setzero_ps();
    }
    const float* e = v.each;
    __m256i now[NB], next[NB];
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j)
        now[j] = table_positions<true, checked>(phase8(h[j], k[j], l[j], e), c125);
    int q = 0;
    for (; q + 2 <= nterms; q += 2, e += 6) {
#pragma GCC unroll 4
        for (int j = 0; j < NB; ++j)
            next[j] = table_positions<true, checked>(phase8(h[j], k[j], l[j], e + 3), c125);
        add_cos_terms<unit>(A, now, costab, f0 + v.termf[q], v.termfrac[q]);
#pragma GCC unroll 4
        for (int j = 0; j < NB; ++j)
            now[j] = table_positions<true, checked>(phase8(h[j], k[j], l[j], e + 6), c125);
        add_cos_terms<unit>(A, next, costab, f0 + v.termf[q + 1], v.termfrac[q + 1]);
    }
    if (q < nterms) add_cos_terms<unit>(A, now, costab, f0 + v.termf[q], v.termfrac[q]);
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j) {
        // A A + 0, as the step-by-step evaluation adds B B = 0.
        const __m256 a2 = _mm256_add_ps(_mm256_mul_ps(A[j], A[j]), _mm256_setzero_ps());
        _mm256_store_ps(v.sums + m0 + 8 * j,
                        _mm256_mul_ps(a2, _mm256_load_ps(t.multf + m0 + 8 * j)));
    }
}

// Terms of one chunk of the cosine-and-sine kernel: their table rows, packed, fill 4 KB.
constexpr int CHUNK = 64;

// The unscaled intensities of the 8 * NB reflections from m0 on, with cosine and sine, in two
// passes over each chunk of terms (atom a under operator s at a * nsym + s). The first forms
// the table rows of every lane of every term of the chunk and stores them packed to 16 bits;
// the second reads them back into general registers with plain loads, looks the pairs up and
// adds the terms in order. Apart, each pass runs through independent terms whose chains (phase
// to row, row to sum) the processor overlaps, where one pass per term kept the lookups waiting
// on the rows formed just before them. The sums stay in the layout of the pairs: acc[j][0]
// holds A and B of lanes 0, 1, 4, 5 of block j side by side, acc[j][1] those of lanes 2, 3,
// 6, 7, and the scattering factors are doubled to match, so that no pair is taken apart in the
// loop; every element takes the float steps of its own A or B.
template <bool checked, bool unit, int NB>
DEZ_AVX2 void block_sums(run& r, const terms_view& v, int m0, __m256i c125) {
    rftables& t = *r.fast;
    const int nterms = r.nats * r.nsym;
    const float* f0 = t.f[0] + m0;
    constexpr int NP = (NB + 1) / 2;  // vectors of packed rows per term, two blocks in each
    // rows[q][p]: blocks 2p and 2p + 1 of term q as the 16-bit fields of four words: lanes 0-3
    // of block 2p, lanes 0-3 of block 2p + 1, lanes 4-7 of 2p, lanes 4-7 of 2p + 1 (an odd
    // last block fills both halves).
    alignas(32) uint64_t rows[CHUNK][NP][4];
    __m256 h[NB], k[NB], l[NB], acc[NB][2];
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j) {
        h[j] = _mm256_load_ps(t.hf + m0 + 8 * j);
        k[j] = _mm256_load_ps(t.kf + m0 + 8 * j);
        l[j] = _mm256_load_ps(t.lf + m0 + 8 * j);
        acc[j][0] = acc[j][1] = _mm256_setzero_ps();
    }
    for (int q0 = 0; q0 < nterms; q0 += CHUNK) {
        const int nq = nterms - q0 < CHUNK ? nterms - q0 : CHUNK;
        const float* e = v.each + 3 * q0;
        // Software-pipelined: the fractions of term q + 1 are formed while the rows of term q
        // are made from its fractions; the last term's successor is itself (never used).
        __m256i gnext[NB];
#pragma GCC unroll 4
        for (int j = 0; j < NB; ++j) gnext[j] = fraction_bits<checked>(phase8(h[j], k[j], l[j], e));
        for (int q = 0; q < nq; ++q) {
            const float* en = q + 1 < nq ? e + 3 : e;
            __m256i pos[NB];
#pragma GCC unroll 4
            for (int j = 0; j < NB; ++j) {
                const __m256i g = gnext[j];
                gnext[j] = fraction_bits<checked>(phase8(h[j], k[j], l[j], en));
                pos[j] = positions_of_fraction<false>(g, c125);
            }
            e = en;
#pragma GCC unroll 4
            for (int p = 0; p < NP; ++p) {
                const __m256i odd = 2 * p + 1 < NB ? pos[2 * p + 1] : pos[2 * p];
                _mm256_store_si256(reinterpret_cast<__m256i*>(rows[q][p]),
                                   _mm256_packus_epi32(pos[2 * p], odd));
            }
        }
        for (int q = 0; q < nq; ++q) {
            const float* f = f0 + v.termf[q0 + q];
            const __m256 occ = _mm256_set1_ps(v.termfrac[q0 + q]);
#pragma GCC unroll 4
            for (int j = 0; j < NB; ++j) {
                const uint64_t* w = rows[q][j / 2];
                __m256 pr[2];
                pairs8(t.cossin, lane_positions{w[j % 2], w[2 + j % 2]}, pr[0], pr[1]);
                const __m256 fj = _mm256_load_ps(f + 8 * j);
                acc[j][0] = _mm256_add_ps(acc[j][0],
                                          cos_term<unit>(_mm256_unpacklo_ps(fj, fj), pr[0], occ));
                acc[j][1] = _mm256_add_ps(acc[j][1],
                                          cos_term<unit>(_mm256_unpackhi_ps(fj, fj), pr[1], occ));
            }
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j) {
        const __m256 A = _mm256_shuffle_ps(acc[j][0], acc[j][1], _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 B = _mm256_shuffle_ps(acc[j][0], acc[j][1], _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 a2b2 = _mm256_add_ps(_mm256_mul_ps(A, A), _mm256_mul_ps(B, B));
        _mm256_store_ps(v.sums + m0 + 8 * j,
                        _mm256_mul_ps(a2b2, _mm256_load_ps(t.multf + m0 + 8 * j)));
    }
}

// One block of either kind.
template <bool centro, bool checked, bool unit, int NB>
DEZ_AVX2 void any_block_sums(run& r, const terms_view& v, int m0, __m256i c125) {
    if (centro)
        cos_block_sums<checked, unit, NB>(r, v, m0, c125);
    else
        block_sums<checked, unit, NB>(r, v, m0, c125);
}

// The constant 125 hidden from the optimiser, which would otherwise multiply by shifts.
DEZ_AVX2 __m256i opaque_125() {
    __m256i c = _mm256_set1_epi32(125);
    asm("" : "+x"(c));
    return c;
}

// The blocks of reflections in order, with the unscaled intensities summed in order as each
// block is done: that chain of additions overlaps the next block's work. Three blocks of eight
// are in flight with the cosine alone, four with cosine and sine (the fastest counts measured
// on the 15-core EPYC, Zen 3); the last blocks of a list, 16 lanes or fewer, run as one or
// two.
template <bool centro, bool checked, bool unit>
DEZ_TARGET float sums_avx2_blocks(run& r, const terms_view& v) {
    constexpr int NB = centro ? 3 : 4;
    const __m256i c125 = opaque_125();
    const int n_all = r.nintens;
    const int padded = (n_all + 15) / 16 * 16;
    float total = 0;
    int m0 = 0;
    for (; m0 < padded; m0 += 8 * NB) {
        // padded is a whole number of 16 lanes: what is left after whole groups of NB blocks
        // is 8 lanes (after groups of three) or 16.
        static_assert(NB == 3 || NB == 4);
        const int left = (padded - m0) / 8;
        if (left >= NB)
            any_block_sums<centro, checked, unit, NB>(r, v, m0, c125);
        else if (left == 2)
            any_block_sums<centro, checked, unit, 2>(r, v, m0, c125);
        else
            any_block_sums<centro, checked, unit, 1>(r, v, m0, c125);
        const int end = m0 + 8 * NB < n_all ? m0 + 8 * NB : n_all;
        for (int n = m0; n < end; ++n) total = static_cast<float>(total + v.sums[n]);
    }
    return total;
}

template <bool centro, bool checked> float sums_avx2(run& r, const terms_view& v, bool unit) {
    return unit ? sums_avx2_blocks<centro, checked, true>(r, v)
                : sums_avx2_blocks<centro, checked, false>(r, v);
}

DEZ_TARGET void phase_index_avx2(const float* phi, int32_t* out, int n) {
    const __m256i c125 = opaque_125();
    for (int m = 0; m < n; m += 8) {
        alignas(32) float in[8] = {};
        alignas(32) int32_t res[8];
        for (int j = 0; j < 8 && m + j < n; ++j) in[j] = phi[m + j];
        const __m256i g = fraction_bits<true>(_mm256_load_ps(in));
        const __m256i s = _mm256_srai_epi32(g, 31);
        // The signed index from |i| and the sign of g: (|i| ^ s) - s.
        const __m256i i = _mm256_sub_epi32(_mm256_xor_si256(thousandths(g, c125), s), s);
        _mm256_store_si256(reinterpret_cast<__m256i*>(res), i);
        for (int j = 0; j < 8 && m + j < n; ++j) out[m + j] = res[j];
    }
}

// The pair term of reflections a and b: ((Io_a Io_b + Ic_a Ic_b) - Io_a Ic_b) - Ic_a Io_b,
// weighted by twice their overlap.
inline float pair_term(float ao, float ac, float bo, float bc, float overlap) {
    float br = static_cast<float>(ao * bo);
    br = static_cast<float>(br + static_cast<float>(ac * bc));
    br = static_cast<float>(br - static_cast<float>(ao * bc));
    br = static_cast<float>(br - static_cast<float>(ac * bo));
    return static_cast<float>(static_cast<float>(2.0f * overlap) * br);
}

// Scale to the observed total and the overlap-weighted squared differences, from the
// unscaled intensities in the lanes and their sum. S is one chain of additions in a fixed order, so
// its cost is that of the chain; everything else is read from contiguous local copies.
float scale_and_agree(run& r, float* ic, float total) {
    const int n_all = r.nintens;
    reflection* in = r.intens.data();
    // ic: the unscaled intensities, scaled in place
    alignas(32) float io[NLANES];
    // A zero calculated total (no atoms, no operators, no scattering) gives every icalc 0.
    if (total == 0) {
        for (int n = 0; n < n_all; ++n) ic[n] = 0;
    } else {
        const float scale = static_cast<float>(r.sumiobs / total);
        for (int n = 0; n < n_all; ++n) ic[n] = static_cast<float>(ic[n] * scale);
    }
    for (int n = 0; n < n_all; ++n) {
        in[n].icalc = ic[n];
        io[n] = in[n].iobs;
    }
    float S = 0;
    for (int n = 0; n < n_all; ++n) {
        const float* ov = in[n].overlap;
        const float d = static_cast<float>(ic[n] - io[n]);
        S = static_cast<float>(S + static_cast<float>(static_cast<float>(ov[0] * d) * d));
        if (n + 4 < n_all) {
            // The pair terms of offsets 0 to 3 side by side (each lane the same float steps as
            // pair_term), then added to S one by one in order.
            const __m128 ao = _mm_set1_ps(io[n]);
            const __m128 ac = _mm_set1_ps(ic[n]);
            const __m128 bo = _mm_loadu_ps(io + n);
            const __m128 bc = _mm_loadu_ps(ic + n);
            __m128 br = _mm_add_ps(_mm_mul_ps(ao, bo), _mm_mul_ps(ac, bc));
            br = _mm_sub_ps(br, _mm_mul_ps(ao, bc));
            br = _mm_sub_ps(br, _mm_mul_ps(ac, bo));
            const __m128 w = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_loadu_ps(ov));
            alignas(16) float term[4];
            _mm_store_ps(term, _mm_mul_ps(w, br));
            for (int q = 0; q < 4; ++q) S = static_cast<float>(S + term[q]);
            S = static_cast<float>(S + pair_term(io[n], ic[n], io[n + 4], ic[n + 4], ov[4]));
        } else {
            for (int q = 0; n + q < n_all; ++q)
                S = static_cast<float>(S + pair_term(io[n], ic[n], io[n + q], ic[n + q], ov[q]));
        }
    }
    // Without observed intensity there is nothing to normalise by: S stays the plain sum.
    const float sum2 = static_cast<float>(r.sumiobs * r.sumiobs);
    if (sum2 == 0) return S;
    return static_cast<float>(S / sum2);
}

// The unscaled intensities of one structure's terms and their sum, by kernel k.
float intensity_sums(run& r, const terms_view& v, double coord, bool unit, rf_kernel k) {
    const bool centro = r.centrosym != 0;
    if (k == rf_kernel::avx2) {
        // |phi| <= (|h| + |k| + |l|) max |coordinate|, to a few float roundings: below the
        // bound every phase is finite and its thousandths fit an int.
        const bool checked = !(r.fast->hkl_largest * coord < unchecked_phase_bound);
        if (centro)
            return checked ? sums_avx2<true, true>(r, v, unit) : sums_avx2<true, false>(r, v, unit);
        return checked ? sums_avx2<false, true>(r, v, unit) : sums_avx2<false, false>(r, v, unit);
    }
    return centro ? sums_generic<true>(r, v) : sums_generic<false>(r, v);
}

void ready_tables(run& r) {
    if (!r.fast) init_lanes(r);
    if (!r.fast->ready) build_cosine_lanes(r);
    lay_out_reflections(r);
}

// S of trials 0 to n - 1 side by side, from the unscaled intensities in their lanes and their
// sums: a lane of a vector is one trial and takes the very float steps of scale_and_agree(), so
// that the n chains of additions of S run together in the time of about one. G vectors of L
// trials; the lanes beyond n hold zeros and are dropped. Vectors of eight lanes where the AVX2
// kernel runs, of four elsewhere.
typedef float trial4 __attribute__((vector_size(16)));
typedef float trial8 __attribute__((vector_size(32)));
template <class V, int L, int G>
__attribute__((always_inline)) inline void agree_lanes(run& r, int n, const float* total,
                                                       float* S) {
    constexpr int W = L * G;
    const int n_all = r.nintens;
    rftables& t = *r.fast;
    reflection* in = r.intens.data();
    // ic[m * W + j]: the scaled intensity of reflection m in trial j.
    alignas(32) float ic[NINTENS * W];
    alignas(32) float io[NLANES];
    for (int j = 0; j < W; ++j) {
        const float* sums = t.trials[j < n ? j : 0].sums;
        if (j >= n || total[j] == 0) {
            for (int m = 0; m < n_all; ++m) ic[m * W + j] = 0;
        } else {
            const float scale = static_cast<float>(r.sumiobs / total[j]);
            for (int m = 0; m < n_all; ++m) ic[m * W + j] = static_cast<float>(sums[m] * scale);
        }
    }
    for (int m = 0; m < n_all; ++m) {
        in[m].icalc = ic[m * W + n - 1];
        io[m] = in[m].iobs;
    }
    V sum[G] = {};
    for (int m = 0; m < n_all; ++m) {
        const float* ov = in[m].overlap;
        const V* am = reinterpret_cast<const V*>(ic + m * W);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const V d = am[g] - io[m];
            sum[g] = sum[g] + (ov[0] * d) * d;
        }
        for (int q = 0; q < 5 && m + q < n_all; ++q) {
            const V* bm = reinterpret_cast<const V*>(ic + (m + q) * W);
            const float oo = static_cast<float>(io[m] * io[m + q]);
            const float w = static_cast<float>(2.0f * ov[q]);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                V br = oo + am[g] * bm[g];
                br = br - io[m] * bm[g];
                br = br - am[g] * io[m + q];
                sum[g] = sum[g] + w * br;
            }
        }
    }
    const float sum2 = static_cast<float>(r.sumiobs * r.sumiobs);
    for (int j = 0; j < n; ++j) {
        const float Sj = sum[j / L][j % L];
        S[j] = sum2 == 0 ? Sj : static_cast<float>(Sj / sum2);
    }
}

template <int G> void agree_sse(run& r, int n, const float* total, float* S) {
    agree_lanes<trial4, 4, G>(r, n, total, S);
}
template <int G> DEZ_TARGET void agree_avx(run& r, int n, const float* total, float* S) {
    agree_lanes<trial8, 8, G>(r, n, total, S);
}

void agree_trials(run& r, int n, const float* total, float* S, rf_kernel k) {
    if (n == 1) {
        S[0] = scale_and_agree(r, r.fast->trials[0].sums, total[0]);
    } else if (n <= 4) {
        agree_sse<1>(r, n, total, S);
    } else if (k == rf_kernel::avx2) {
        if (n <= 8)
            agree_avx<1>(r, n, total, S);
        else
            agree_avx<2>(r, n, total, S);
    } else if (n <= 8) {
        agree_sse<2>(r, n, total, S);
    } else {
        agree_sse<4>(r, n, total, S);
    }
}

}  // namespace

void init_lanes(run& r) {
    if (!r.fast) r.fast = rftables_ptr(new rftables, [](rftables* t) { delete t; });
}

bool kernel_available(rf_kernel k) {
    if (k == rf_kernel::generic) return true;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

rf_kernel best_kernel() {
    return kernel_available(rf_kernel::avx2) ? rf_kernel::avx2 : rf_kernel::generic;
}

float rfactor_fast_with(run& r, rf_kernel k) {
    ready_tables(r);
    rftables& t = *r.fast;
    bool unit = true;
    const double coord = expand_atoms(r, r.eachatom, t.termf, t.termfrac, unit);
    const terms_view v{r.eachatom, t.termf, t.termfrac, t.sums};
    return scale_and_agree(r, t.sums, intensity_sums(r, v, coord, unit, k));
}

float rfactor_fast(run& r) { return rfactor_fast_with(r, best_kernel()); }

void stage_trial(run& r, int t) {
    if (!r.fast) init_lanes(r);
    trial_atoms& a = r.fast->trials[t];
    a.coord = expand_atoms(r, a.each, a.termf, a.termfrac, a.unit);
}

void rfactor_trials_with(run& r, int n, float* S, rf_kernel k) {
    ready_tables(r);
    rftables& t = *r.fast;
    float total[NTRIALS];
    for (int j = 0; j < n; ++j) {
        trial_atoms& a = t.trials[j];
        const terms_view v{a.each, a.termf, a.termfrac, a.sums};
        total[j] = intensity_sums(r, v, a.coord, a.unit, k);
    }
    agree_trials(r, n, total, S, k);
}

void rfactor_trials(run& r, int n, float* S) { rfactor_trials_with(r, n, S, best_kernel()); }

void phase_index_lanes(rf_kernel k, const float* phi, int32_t* out, int n) {
    if (k == rf_kernel::avx2) {
        phase_index_avx2(phi, out, n);
        return;
    }
    for (int m = 0; m < n; ++m) out[m] = phase_index(phi[m]);
}

}  // namespace dez
