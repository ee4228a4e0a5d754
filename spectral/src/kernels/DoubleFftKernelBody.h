// The butterflies and the recursion of RealFftKernel's complex transform,
// included by a unit built for any processor and by one built for AVX2
// (FFT_PAIRS: two values at a time). Each value takes the same operations
// in the same order in both, so both give the library's bits.
#pragma once

#include "kernels/DoubleFftKernel.h"

#ifdef FFT_PAIRS
#include <immintrin.h>
#endif

namespace zospectral::detail
{
namespace
{
using Complex = std::complex<double>;

// a * b as the compiler's inline product computes it, without the check
// for a NaN result that sends it to the library.
inline Complex mul(Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

#ifdef FFT_PAIRS
using Pair = __m256d; // two complex values

// Unaligned access, since a Complex array need not start on a 32-byte boundary and k + m may fall
// anywhere.
inline Pair load(const Complex* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
inline void store(Complex* p, Pair v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
inline Pair swap(Pair a) { return _mm256_permute_pd(a, 0x5); }
inline Pair splat(double v) { return _mm256_set1_pd(v); }
// (re, im) signs, for exact negations.
inline Pair signs(double re, double im) { return _mm256_setr_pd(re, im, re, im); }
// The real part of a, the imaginary part of b.
inline Pair real_of_imag_of(Pair a, Pair b) { return _mm256_blend_pd(a, b, 0xA); }

// ac - bd and ad + bc, each product rounded, as mul.
inline Pair mul(Pair a, Pair b)
{
    const Pair re = _mm256_movedup_pd(a), im = _mm256_permute_pd(a, 0xF);
    // The real slots subtract and the imaginary ones add: (1 + 2i)(3 + 4i) takes (3, 4) and (8, 6)
    // to -5 + 10i.
    return _mm256_addsub_pd(_mm256_mul_pd(re, b), _mm256_mul_pd(im, swap(b)));
}
#endif

// Joins two finished transforms of m values, lying one after the other in out, into one of 2 m in
// place: the sums go to the first half, the differences to the second.
void bfly2(const Complex* tw, Complex* out, std::size_t m)
{
    std::size_t k = 0;
#ifdef FFT_PAIRS
    // Written as k + 2 <= m because m - 2 would wrap around for m = 1.
    for (; k + 2 <= m; k += 2)
    {
        const Pair t = mul(load(out + m + k), load(tw + k));
        const Pair a = load(out + k);
        store(out + m + k, _mm256_sub_pd(a, t));
        store(out + k, _mm256_add_pd(a, t));
    }
#endif
    // Takes up k where the pairs left it: one last value when m is odd, or all of them in the
    // portable build.
    for (; k < m; ++k)
    {
        const Complex t = mul(out[m + k], tw[k]);
        // The difference goes first, while out[k] still holds its old value.
        out[m + k] = out[k] - t;
        out[k] += t;
    }
}

// Joins four transforms of m values in place. Besides the twiddles, only one quarter turn depends
// on the direction: s0 - s2 is multiplied by -i forward and by i in the inverse. With m = 1, the
// values 1, 2, 3, 4 become 10, -2 + 2i, -2, -2 - 2i going forward.
void bfly4(const Complex* tw, bool inverse, Complex* out, std::size_t m)
{
    const int negative_if_inverse = inverse ? -1 : 1;
    std::size_t k = 0;
#ifdef FFT_PAIRS
    const double n = negative_if_inverse;
    // Applied after swap has made (im, re): gives (im, -re) forward and (-im, re) in the inverse,
    // as the scalar s4 below.
    const Pair turn = signs(n, -n);
    for (; k + 2 <= m; k += 2)
    {
        const Pair s0 = mul(load(out + k + m), load(tw + k));
        const Pair s1 = mul(load(out + k + 2 * m), load(tw + m + k));
        const Pair s2 = mul(load(out + k + 3 * m), load(tw + 2 * m + k));
        Pair f = load(out + k);
        const Pair s5 = _mm256_sub_pd(f, s1);
        f = _mm256_add_pd(f, s1);
        const Pair s3 = _mm256_add_pd(s0, s2);
        const Pair s4 = _mm256_mul_pd(swap(_mm256_sub_pd(s0, s2)), turn);
        store(out + k + 2 * m, _mm256_sub_pd(f, s3));
        store(out + k, _mm256_add_pd(f, s3));
        store(out + k + m, _mm256_add_pd(s5, s4));
        store(out + k + 3 * m, _mm256_sub_pd(s5, s4));
    }
#endif
    for (; k < m; ++k)
    {
        const Complex s0 = mul(out[k + m], tw[k]);
        const Complex s1 = mul(out[k + 2 * m], tw[m + k]);
        const Complex s2 = mul(out[k + 3 * m], tw[2 * m + k]);
        // s5 needs out[k] as it was, so it is taken before s1 is added.
        const Complex s5 = out[k] - s1;
        out[k] += s1;
        const Complex s3 = s0 + s2;
        Complex s4 = s0 - s2;
        s4 = Complex(s4.imag() * negative_if_inverse, -s4.real() * negative_if_inverse);
        out[k + 2 * m] = out[k] - s3;
        out[k] += s3;
        out[k + m] = s5 + s4;
        out[k + 3 * m] = s5 - s4;
    }
}

// Joins three transforms of m values in place. epi3 is the imaginary part of the twiddle a third
// of the way round, about -0.866 forward and 0.866 in the inverse; the real part, -0.5, is written
// out. With m = 1, the values 1, 2, 3 give 6 and -1.5 + 0.866i, -1.5 - 0.866i going forward.
void bfly3(const Complex* tw, double epi3, Complex* out, std::size_t m)
{
    std::size_t k = 0;
#ifdef FFT_PAIRS
    const Pair half = splat(0.5), e = splat(epi3);
    for (; k + 2 <= m; k += 2)
    {
        Complex* f = out + k;
        const Pair s1 = mul(load(f + m), load(tw + k));
        const Pair s2 = mul(load(f + 2 * m), load(tw + m + k));
        const Pair s3 = _mm256_add_pd(s1, s2);
        const Pair s0 = _mm256_mul_pd(_mm256_sub_pd(s1, s2), e);
        const Pair f0 = load(f);
        const Pair fm = _mm256_sub_pd(f0, _mm256_mul_pd(half, s3));
        store(f, _mm256_add_pd(f0, s3));
        // With (im, re) in hand, the signs (1, -1) make -i s0 for the last third and (-1, 1) make
        // i s0 for the middle one.
        const Pair turned = swap(s0);
        store(f + 2 * m, _mm256_add_pd(fm, _mm256_mul_pd(turned, signs(1, -1))));
        store(f + m, _mm256_add_pd(fm, _mm256_mul_pd(turned, signs(-1, 1))));
    }
#endif
    for (; k < m; ++k)
    {
        Complex* f = out + k;
        const Complex s1 = mul(f[m], tw[k]);
        const Complex s2 = mul(f[2 * m], tw[m + k]);
        const Complex s3 = s1 + s2;
        Complex s0 = s1 - s2;
        // f[m] holds the value both outer outputs share until the last line. It must be set before
        // *f gains s3, and f[2 * m] must be taken from it before it changes.
        f[m] = Complex(f->real() - 0.5 * s3.real(), f->imag() - 0.5 * s3.imag());
        s0 *= epi3;
        *f += s3;
        f[2 * m] = Complex(f[m].real() + s0.imag(), f[m].imag() - s0.real());
        f[m] += Complex(-s0.imag(), s0.real());
    }
}

// Joins five transforms of m values in place. ya and yb are the twiddles one and two fifths of the
// way round. Outputs 1 and 4 share s5 and differ in the sign of s6; outputs 2 and 3 do the same
// with s11 and s12, where ya and yb trade places because twice two fifths is one fifth short of a
// full turn.
void bfly5(const Complex* tw, Complex ya, Complex yb, Complex* out, std::size_t m)
{
    Complex *f0 = out, *f1 = out + m, *f2 = out + 2 * m, *f3 = out + 3 * m, *f4 = out + 4 * m;
    std::size_t u = 0;
#ifdef FFT_PAIRS
    const Pair yar = splat(ya.real()), yai = splat(ya.imag());
    const Pair ybr = splat(yb.real()), ybi = splat(yb.imag());
    for (; u + 2 <= m; u += 2)
    {
        const Pair s0 = load(f0 + u);
        const Pair s1 = mul(load(f1 + u), load(tw + u));
        const Pair s2 = mul(load(f2 + u), load(tw + m + u));
        const Pair s3 = mul(load(f3 + u), load(tw + 2 * m + u));
        const Pair s4 = mul(load(f4 + u), load(tw + 3 * m + u));
        const Pair s7 = _mm256_add_pd(s1, s4), s10 = _mm256_sub_pd(s1, s4);
        const Pair s8 = _mm256_add_pd(s2, s3), s9 = _mm256_sub_pd(s2, s3);
        // s0 + s7 first, then s8, as the two scalar additions: another grouping could round
        // differently.
        store(f0 + u, _mm256_add_pd(_mm256_add_pd(s0, s7), s8));
        const Pair s5 =
            _mm256_add_pd(s0, _mm256_add_pd(_mm256_mul_pd(s7, yar), _mm256_mul_pd(s8, ybr)));
        // (x + y, -x' - y'), with -x' negated first as written.
        const Pair a6 = _mm256_mul_pd(_mm256_mul_pd(swap(s10), yai), signs(1, -1));
        const Pair b6 = _mm256_mul_pd(swap(s9), ybi);
        const Pair s6 = real_of_imag_of(_mm256_add_pd(a6, b6), _mm256_sub_pd(a6, b6));
        store(f1 + u, _mm256_sub_pd(s5, s6));
        store(f4 + u, _mm256_add_pd(s5, s6));
        const Pair s11 =
            _mm256_add_pd(s0, _mm256_add_pd(_mm256_mul_pd(s7, ybr), _mm256_mul_pd(s8, yar)));
        // Now the real part has the negated term, (-x + y, x' - y'), and it is again negated
        // before the sum.
        const Pair a12 = _mm256_mul_pd(_mm256_mul_pd(swap(s10), ybi), signs(-1, 1));
        const Pair b12 = _mm256_mul_pd(swap(s9), yai);
        const Pair s12 = real_of_imag_of(_mm256_add_pd(a12, b12), _mm256_sub_pd(a12, b12));
        store(f2 + u, _mm256_add_pd(s11, s12));
        store(f3 + u, _mm256_sub_pd(s11, s12));
    }
#endif
    for (; u < m; ++u)
    {
        const Complex s0 = f0[u];
        const Complex s1 = mul(f1[u], tw[u]);
        const Complex s2 = mul(f2[u], tw[m + u]);
        const Complex s3 = mul(f3[u], tw[2 * m + u]);
        const Complex s4 = mul(f4[u], tw[3 * m + u]);
        const Complex s7 = s1 + s4, s10 = s1 - s4, s8 = s2 + s3, s9 = s2 - s3;
        // s0 keeps the old f0[u], which the other four outputs still need.
        f0[u] += s7;
        f0[u] += s8;
        const Complex s5 = s0 + Complex((s7.real() * ya.real()) + (s8.real() * yb.real()),
                                        (s7.imag() * ya.real()) + (s8.imag() * yb.real()));
        const Complex s6 = Complex((s10.imag() * ya.imag()) + (s9.imag() * yb.imag()),
                                   -(s10.real() * ya.imag()) - (s9.real() * yb.imag()));
        f1[u] = s5 - s6;
        f4[u] = s5 + s6;
        const Complex s11 = s0 + Complex((s7.real() * yb.real()) + (s8.real() * ya.real()),
                                         (s7.imag() * yb.real()) + (s8.imag() * ya.real()));
        const Complex s12 = Complex(-(s10.imag() * yb.imag()) + (s9.imag() * ya.imag()),
                                    (s10.real() * yb.imag()) - (s9.real() * ya.imag()));
        f2[u] = s11 + s12;
        f3[u] = s11 - s12;
    }
}

// Joins p transforms of m values for a radix over 5 by the plain sum, p products' worth of work
// for each output. It reads the whole table, which the plan keeps only when it has such a radix.
void bfly_generic(const FftStages& s, Complex* out, std::size_t fstride, std::size_t m,
                  std::size_t p)
{
    const Complex* tw = s.table.data();
    const std::size_t n = s.table.size();
    Complex* scratch = s.scratch.data();
    for (std::size_t u = 0; u < m; ++u)
    {
        // Each output needs all p inputs and overwrites one of them, so they are copied out first.
        for (std::size_t q1 = 0, k = u; q1 < p; ++q1, k += m)
            scratch[q1] = out[k];
        for (std::size_t q1 = 0, k = u; q1 < p; ++q1, k += m)
        {
            std::size_t twidx = 0;
            out[k] = scratch[0];
            for (std::size_t q = 1; q < p; ++q)
            {
                // The index is q * k * fstride modulo n. As k < p * m and fstride * p * m = n,
                // each step is below n and one subtraction is enough: n = 7, k = 5 goes 5, 3, 1,
                // 6, 4, 2.
                twidx += fstride * k;
                if (twidx >= n)
                    twidx -= n;
                out[k] += mul(scratch[q], tw[twidx]);
            }
        }
    }
}

// The library's recursion: p transforms of m, each of every p-th value,
// then recombined. Past kGatherAbove values, a stage's input is first
// gathered into one run per transform, in one pass that reads it in order
// (gather: room for that stage's runs and the later ones'): read where it
// lies, every p-th value misses the cache. Values are moved, not
// computed, so the bits stay.
void work(const FftStages& s, std::size_t stage, Complex* out, const Complex* in,
          std::size_t in_stride, Complex* gather)
{
    const std::size_t p = std::size_t(s.radix[stage]);
    const std::size_t m = std::size_t(s.remainder[stage]);
    const std::size_t fstride = s.stride[stage];
    // The loops below move out to end; the butterflies need the start again.
    Complex* const begin = out;
    Complex* const end = out + p * m;
    // Run j collects in[j], in[p + j], in[2 * p + j] and so on, so the next stage reads it with
    // stride 1 and may gather in turn. Smaller stages only widen the stride: 8 values with radices
    // 4 and 2 land in out as 0, 4, 1, 5, 2, 6, 3, 7.
    if (m > 1 && in_stride == 1 && p * m > kGatherAbove)
    {
        Complex* runs = gather;
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < p; ++j)
                runs[j * m + i] = in[i * p + j];
        // The p transforms run one after another, so all can use the same room past this stage's
        // runs.
        for (; out != end; out += m, runs += m)
            work(s, stage + 1, out, runs, 1, gather + p * m);
    }
    else if (m > 1)
        for (; out != end; out += m, in += in_stride)
            work(s, stage + 1, out, in, in_stride * p, gather);
    else
        for (; out != end; ++out, in += in_stride)
            *out = *in;
    // Each run of m values in out is now a finished transform, or a single copied value when m is
    // 1, ready to be joined in place.
    out = begin;
    const Complex* tw = s.twiddles[stage].data();
    const std::array<Complex, 2>& c = s.constants[stage];
    switch (p)
    {
    case 2:
        bfly2(tw, out, m);
        break;
    case 3:
        bfly3(tw, c[0].imag(), out, m);
        break;
    case 4:
        bfly4(tw, s.inverse, out, m);
        break;
    case 5:
        bfly5(tw, c[0], c[1], out, m);
        break;
    default:
        // tw is empty at such a stage, so the strides go along to index the table instead.
        bfly_generic(s, out, fstride, m, p);
        break;
    }
}

// out must not overlap in: values are written to out while others in in are still to be read.
void transform(const FftStages& s, Complex* out, const Complex* in)
{
    // Empty when no stage is large enough to gather. Being local, it is not shared between calls.
    std::vector<Complex> gather(s.gathered);
    work(s, 0, out, in, 1, gather.data());
}
} // namespace
} // namespace zospectral::detail
