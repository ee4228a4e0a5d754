#include "linalg/DampedFit.h"

#include "kernels/ProjectKernel.h"
#include "linalg/HermitianSolve.h"
#include "linalg/PowerSums.h"
#include <ZoUnits/Units.h>

#include <Eigen/Dense>

#include <cmath>

namespace zospectral::detail
{
namespace
{
using cd = std::complex<double>;
using zounits::kPi;

bool usable(cd l) { return l.real() < 0 && std::abs(l.imag()) < kPi; }

// Residual r = z - sum c_i q_i^m and its projections onto q_i^m and m q_i^m
// (conjugated), in one pass of O(k p).
struct Projections
{
    double cost = 0;
    std::vector<cd> on_v, on_w;
};

// stop_above: a cost past which the caller has no use for the pass, which
// then ends early with a cost over it.
Projections project(const cd* z, std::size_t k, const std::vector<cd>& l, const std::vector<cd>& c,
                    bool with_projections, double stop_above = HUGE_VAL)
{
    // Plain real arithmetic in the kernel: std::complex products would call
    // the library's NaN-careful multiply for every term.
    const std::size_t p = l.size();
    std::vector<double> qr(p), qi(p), wr(p, 1.0), wi(p, 0.0), cr(p), ci(p), ur(p), ui(p);
    std::vector<double> vr(p, 0.0), vi(p, 0.0), mr(p, 0.0), mi(p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
    {
        const cd q = std::exp(l[i]);
        qr[i] = q.real();
        qi[i] = q.imag();
        cr[i] = c[i].real();
        ci[i] = c[i].imag();
    }
    ProjectArrays arrays{p,         qr.data(), qi.data(), cr.data(), ci.data(),
                         wr.data(), wi.data(), ur.data(), ui.data(), vr.data(),
                         vi.data(), mr.data(), mi.data()};
    arrays.stop_above = stop_above;
    Projections out;
    // An array of complex numbers is one of their parts, interleaved.
    out.cost = project_residual(reinterpret_cast<const double*>(z), k, arrays, with_projections);
    out.on_v.resize(p);
    out.on_w.resize(p);
    for (std::size_t i = 0; i < p; ++i)
    {
        out.on_v[i] = cd(vr[i], vi[i]);
        out.on_w[i] = cd(mr[i], mi[i]);
    }
    return out;
}
} // namespace

std::vector<cd> fit_amplitudes(const cd* z, std::size_t k, const std::vector<cd>& log_poles)
{
    const std::size_t p = log_poles.size();
    if (p == 0)
    {
        return {};
    }
    // Normal equations V^H V c = V^H z with the Gram matrix in closed form.
    Eigen::MatrixXcd gram = gram_matrix(k, log_poles);
    const Projections pr = project(z, k, log_poles, std::vector<cd>(p, 0.0), true);
    const Eigen::VectorXcd rhs =
        Eigen::Map<const Eigen::VectorXcd>(pr.on_v.data(), Eigen::Index(p));
    const Eigen::VectorXcd c = gram.fullPivLu().solve(rhs);
    return std::vector<cd>(c.data(), c.data() + c.size());
}

double component_energy(cd c, cd l, std::size_t k)
{
    const double a = 2.0 * l.real(); // log of |q|^2, < 0
    const double sum = a > -1e-12 ? double(k) : std::expm1(a * double(k)) / std::expm1(a);
    return std::norm(c) * sum;
}

namespace
{
std::vector<cd> usable_only(const std::vector<cd>& log_poles)
{
    std::vector<cd> kept;
    for (const cd& l : log_poles)
    {
        if (usable(l))
        {
            kept.push_back(l);
        }
    }
    return kept;
}

// The Gauss-Newton system of the fit at its current point: J = [V,
// diag(m) V diag(c)], derivatives by c_i and by l_i; J^H J from power sums
// of conj(q_i) q_j, and J^H r from the projections of the residual.
struct NormalEquations
{
    Eigen::MatrixXcd a;
    Eigen::VectorXcd g;
};

NormalEquations normal_equations(std::size_t k, const std::vector<cd>& poles,
                                 const std::vector<cd>& amps, const Projections& pr)
{
    const std::size_t p = poles.size();
    const Eigen::Index n = Eigen::Index(p);
    NormalEquations ne{fit_normal_matrix(k, poles, amps), Eigen::VectorXcd(2 * n)};
    for (std::size_t i = 0; i < p; ++i)
    {
        ne.g(Eigen::Index(i)) = pr.on_v[i];
        ne.g(n + Eigen::Index(i)) = std::conj(amps[i]) * pr.on_w[i];
    }
    return ne;
}

// The head samples' model at a point: their residual, and the model's
// derivatives by each amplitude (u) and log-pole (v), sample by sample.
struct HeadTerms
{
    double cost = 0;
    std::vector<cd> r, u, v; // r per sample; u, v per sample and pole
};

HeadTerms head_terms(const HeadSamples& head, const std::vector<cd>& poles,
                     const std::vector<cd>& amps)
{
    const std::size_t n = head.z.size(), p = poles.size();
    HeadTerms t;
    t.r = head.z;
    t.u.resize(n * p);
    t.v.resize(n * p);
    std::vector<cd> rho(n), drho(n);
    for (std::size_t i = 0; i < p; ++i)
    {
        head.response(i, poles[i], rho.data(), drho.data());
        for (std::size_t h = 0; h < n; ++h)
        {
            const double m = double(h) - double(n);
            const cd e = std::exp(poles[i] * m);
            t.u[h * p + i] = e * rho[h];
            t.v[h * p + i] = amps[i] * e * (m * rho[h] + drho[h]);
            t.r[h] -= amps[i] * t.u[h * p + i];
        }
    }
    for (std::size_t h = 0; h < n; ++h)
    {
        t.cost += head.weight[h] * std::norm(t.r[h]);
    }
    return t;
}

void add_head(const HeadSamples& head, const HeadTerms& t, NormalEquations& ne)
{
    const std::size_t n = head.z.size(), p = std::size_t(ne.g.size() / 2);
    const Eigen::Index np = Eigen::Index(p);
    for (std::size_t h = 0; h < n; ++h)
    {
        const double w = head.weight[h];
        const cd* u = t.u.data() + h * p;
        const cd* v = t.v.data() + h * p;
        for (std::size_t i = 0; i < p; ++i)
        {
            const Eigen::Index ii = Eigen::Index(i);
            const cd cu = w * std::conj(u[i]), cv = w * std::conj(v[i]);
            for (std::size_t j = 0; j < p; ++j)
            {
                const Eigen::Index jj = Eigen::Index(j);
                ne.a(ii, jj) += cu * u[j];
                ne.a(ii, np + jj) += cu * v[j];
                ne.a(np + ii, jj) += cv * u[j];
                ne.a(np + ii, np + jj) += cv * v[j];
            }
            ne.g(ii) += cu * t.r[h];
            ne.g(np + ii) += cv * t.r[h];
        }
    }
}

struct FitPoint
{
    std::vector<cd> poles, amps;
    Projections pr;
    double mu = 1e-3; // Levenberg-Marquardt damping
    HeadTerms head;   // empty without head samples
    double cost() const { return pr.cost + head.cost; }
};

enum class StepResult
{
    kStuck,     // no damping within ten tries lowered the cost
    kImproved,  // the cost fell
    kConverged, // the cost hardly moved, or no pole's phase moved by a microradian
};

// One Levenberg-Marquardt step: the damping grows until a step lowers the
// cost, and shrinks after it.
StepResult lm_step(const cd* z, std::size_t k, const NormalEquations& ne, FitPoint& at,
                   const HeadSamples* head = nullptr)
{
    const Eigen::Index n = Eigen::Index(at.poles.size());
    for (int tries = 0; tries < 10; ++tries)
    {
        Eigen::MatrixXcd damped = ne.a;
        for (Eigen::Index i = 0; i < 2 * n; ++i)
        {
            damped(i, i) += at.mu * ne.a(i, i).real() + 1e-300;
        }
        const Eigen::VectorXcd d = solve_hermitian(damped, ne.g);
        std::vector<cd> l2(at.poles), c2(at.amps);
        for (Eigen::Index i = 0; i < n; ++i)
        {
            c2[std::size_t(i)] += d(i);
            l2[std::size_t(i)] += d(n + i);
        }
        bool valid = true;
        for (const cd& l : l2)
        {
            valid = valid && std::isfinite(l.real()) && std::isfinite(l.imag()) && l.real() < 0.5;
        }
        // A step is taken only if it lowers the cost: a pass whose samples
        // so far already cost more stops there.
        const Projections pr2 = valid ? project(z, k, l2, c2, true, at.cost()) : Projections{};
        HeadTerms head2 =
            valid && head && !(pr2.cost > at.cost()) ? head_terms(*head, l2, c2) : HeadTerms{};
        const double cost2 = pr2.cost + head2.cost;
        if (valid && std::isfinite(cost2) && cost2 < at.cost())
        {
            double moved = 0;
            for (Eigen::Index i = 0; i < n; ++i)
            {
                moved = std::max(moved, std::abs(d(n + i)) * double(k));
            }
            const double gain = moved < 1e-6 ? 0.0 : (at.cost() - cost2) / at.cost();
            at.poles = std::move(l2);
            at.amps = std::move(c2);
            at.pr = pr2;
            at.head = std::move(head2);
            at.mu = std::max(at.mu / 3.0, 1e-12);
            return gain < 1e-7 ? StepResult::kConverged : StepResult::kImproved;
        }
        at.mu *= 5.0;
    }
    return StepResult::kStuck;
}
} // namespace

DampedFit refine_damped(const cd* z, std::size_t k, std::vector<cd> log_poles, int max_iterations)
{
    FitPoint at;
    at.poles = usable_only(log_poles);
    at.amps = fit_amplitudes(z, k, at.poles);
    at.pr = project(z, k, at.poles, at.amps, true);
    for (int it = 0; it < max_iterations && !at.poles.empty(); ++it)
    {
        const StepResult step = lm_step(z, k, normal_equations(k, at.poles, at.amps, at.pr), at);
        if (step == StepResult::kStuck)
        {
            break;
        }
        // A component that turned growing or left the band is dropped.
        std::vector<cd> kept = usable_only(at.poles);
        if (kept.size() != at.poles.size())
        {
            at.poles = std::move(kept);
            at.amps = fit_amplitudes(z, k, at.poles);
            at.pr = project(z, k, at.poles, at.amps, true);
        }
        if (step == StepResult::kConverged)
        {
            break;
        }
    }
    DampedFit fit;
    fit.log_poles = std::move(at.poles);
    fit.amplitudes = std::move(at.amps);
    fit.residual = at.pr.cost;
    return fit;
}

double residual_of(const cd* z, std::size_t k, const DampedFit& fit)
{
    return project(z, k, fit.log_poles, fit.amplitudes, false).cost;
}

double head_cost(const HeadSamples& head, const DampedFit& fit)
{
    return head_terms(head, fit.log_poles, fit.amplitudes).cost;
}

DampedFit refine_with_head(const cd* z, std::size_t k, const DampedFit& start,
                           const HeadSamples& head, int max_iterations)
{
    FitPoint at;
    at.poles = start.log_poles;
    at.amps = start.amplitudes;
    at.pr = project(z, k, at.poles, at.amps, true);
    at.head = head_terms(head, at.poles, at.amps);
    for (int it = 0; it < max_iterations && !at.poles.empty(); ++it)
    {
        NormalEquations ne = normal_equations(k, at.poles, at.amps, at.pr);
        add_head(head, at.head, ne);
        if (lm_step(z, k, ne, at, &head) != StepResult::kImproved)
        {
            break;
        }
    }
    DampedFit fit;
    fit.log_poles = std::move(at.poles);
    fit.amplitudes = std::move(at.amps);
    fit.residual = at.cost();
    return fit;
}
} // namespace zospectral::detail
