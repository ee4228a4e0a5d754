#include "linalg/PowerSums.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zospectral::detail
{
bool near_one(std::complex<double> w, double n)
{
    const std::complex<double> u = 1.0 - w;
    const double t = (u.real() * u.real() + u.imag() * u.imag()) * (n * n);
    if (t < 0.25 * (1 - 1e-9))
        return true;
    if (t > 0.25 * (1 + 1e-9))
        return false;
    return std::abs(u) * n < 0.5;
}

namespace
{
using cd = std::complex<double>;

// Sums over m in [0, k) of w^m, m w^m and m^2 w^m. Closed forms, except
// where w is so near 1 over k samples that they would cancel badly.
struct PowerSums
{
    cd s0, s1, s2;
};

// wn is w^k, which the callers have as a product of the poles' own powers.
// Without higher, s0 alone.
PowerSums power_sums(cd w, cd wn, std::size_t k, bool higher = true)
{
    const double n = double(k);
    PowerSums s;
    if (near_one(w, n))
    {
        cd p = 1.0;
        for (std::size_t m = 0; m < k; ++m)
        {
            const double dm = double(m);
            s.s0 += p;
            if (higher)
            {
                s.s1 += dm * p;
                s.s2 += dm * dm * p;
            }
            p *= w;
        }
        return s;
    }
    const cd u = 1.0 - w;
    s.s0 = (1.0 - wn) / u;
    if (!higher)
        return s;
    s.s1 = (w - n * wn + (n - 1.0) * wn * w) / (u * u);
    s.s2 = w *
           (1.0 + w - n * n * wn / w + (2.0 * n * n - 2.0 * n - 1.0) * wn -
            (n - 1.0) * (n - 1.0) * wn * w) /
           (u * u * u);
    return s;
}

// Whether an entry's conjugate stands for the mirrored entry's own sums.
bool mirrors(cd v)
{
    return std::isfinite(v.real()) && std::isfinite(v.imag()) && v.real() != 0 && v.imag() != 0;
}

struct Powers
{
    std::vector<cd> q, qk; // q_i and q_i^k
};

Powers powers(std::size_t k, const std::vector<cd>& log_poles)
{
    Powers out;
    for (const cd& l : log_poles)
    {
        out.q.push_back(std::exp(l));
        out.qk.push_back(std::exp(double(k) * l));
    }
    return out;
}

PowerSums pair_sums(const Powers& w, std::size_t i, std::size_t j, std::size_t k, bool higher)
{
    return power_sums(std::conj(w.q[i]) * w.q[j], std::conj(w.qk[i]) * w.qk[j], k, higher);
}

// Blocks of N entries per pair of poles: entries(i, j) gives them, put(i, j,
// e) stores them and mirror(e) is pair (j, i)'s from pair (i, j)'s.
template <std::size_t N, class Entries, class Put, class Mirror>
void fill(std::size_t p, bool mirrored, const Entries& entries, const Put& put,
          const Mirror& mirror)
{
    for (std::size_t i = 0; i < p; ++i)
    {
        for (std::size_t j = 0; j <= i; ++j)
        {
            const std::array<cd, N> e = entries(i, j);
            put(i, j, e);
            if (j == i)
                continue;
            if (mirrored && std::all_of(e.begin(), e.end(), mirrors))
                put(j, i, mirror(e));
            else
                put(j, i, entries(j, i));
        }
    }
}
} // namespace

Eigen::MatrixXcd gram_matrix(std::size_t k, const std::vector<cd>& log_poles, bool mirrored)
{
    const std::size_t p = log_poles.size();
    const Powers w = powers(k, log_poles);
    Eigen::MatrixXcd gram(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(p));
    fill<1>(
        p, mirrored,
        [&](std::size_t i, std::size_t j)
        { return std::array<cd, 1>{pair_sums(w, i, j, k, false).s0}; },
        [&](std::size_t i, std::size_t j, const std::array<cd, 1>& e)
        { gram(Eigen::Index(i), Eigen::Index(j)) = e[0]; },
        [](const std::array<cd, 1>& e) { return std::array<cd, 1>{std::conj(e[0])}; });
    return gram;
}

Eigen::MatrixXcd fit_normal_matrix(std::size_t k, const std::vector<cd>& log_poles,
                                   const std::vector<cd>& amplitudes, bool mirrored)
{
    const std::size_t p = log_poles.size();
    const Eigen::Index n = Eigen::Index(p);
    const Powers w = powers(k, log_poles);
    const std::vector<cd>& c = amplitudes;
    Eigen::MatrixXcd a(2 * n, 2 * n);
    // Pair (i, j)'s entries: by c_j and by l_j against c_i, then against l_i.
    fill<4>(
        p, mirrored,
        [&](std::size_t i, std::size_t j)
        {
            const PowerSums s = pair_sums(w, i, j, k, true);
            return std::array<cd, 4>{s.s0, c[j] * s.s1, std::conj(c[i]) * s.s1,
                                     std::conj(c[i]) * c[j] * s.s2};
        },
        [&](std::size_t i, std::size_t j, const std::array<cd, 4>& e)
        {
            const Eigen::Index ii = Eigen::Index(i), jj = Eigen::Index(j);
            a(ii, jj) = e[0];
            a(ii, n + jj) = e[1];
            a(n + ii, jj) = e[2];
            a(n + ii, n + jj) = e[3];
        },
        [](const std::array<cd, 4>& e) {
            return std::array<cd, 4>{std::conj(e[0]), std::conj(e[2]), std::conj(e[1]),
                                     std::conj(e[3])};
        });
    return a;
}

} // namespace zospectral::detail
