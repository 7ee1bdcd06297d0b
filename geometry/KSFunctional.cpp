// Exchange and correlation functionals through libxc: names to numbers, one
// evaluation over all grid points, and the energy and potential matrix.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <xc.h>

#include "geometry/KS.h"

namespace {

// The code below reads family > kLDA as "depends on the density gradient". That works because LDA
// has the smallest of these three values and other families are rejected first.
constexpr int kLDA = XC_FAMILY_LDA;
constexpr int kGGA = XC_FAMILY_GGA;
constexpr int kMGGA = XC_FAMILY_MGGA;

// A libxc functional, initialised spin-unpolarised, released on every path.
class Functional
{
public:
    // The result of xc_func_init is kept instead of thrown, so callers must test ok() before using
    // family(), flags() or name(), which read the info pointer set by a successful initialisation.
    explicit Functional(int number) : m_ok(xc_func_init(&m_func, number, XC_UNPOLARIZED) == 0) {}
    ~Functional()
    {
        if (m_ok)
            xc_func_end(&m_func);
    }
    // A copy would share libxc's internal allocations, and both destructors would then release
    // them.
    Functional(const Functional&) = delete;
    Functional& operator=(const Functional&) = delete;

    bool ok() const { return m_ok; }
    const xc_func_type* get() const { return &m_func; }
    int family() const { return xc_func_info_get_family(m_func.info); }
    int flags() const { return xc_func_info_get_flags(m_func.info); }
    std::string name() const { return xc_func_info_get_name(m_func.info); }

private:
    // Must stay declared before m_ok: members initialise in declaration order, and the initialiser
    // of m_ok fills m_func. In the reverse order the empty braces would wipe the functional just
    // set up.
    xc_func_type m_func{};
    bool m_ok;
};

// Builds the exception and leaves the throw to the caller, so the compiler sees that control ends
// there. The number also goes to stderr at once, even if the exception is caught later.
std::runtime_error notInitialised(int number)
{
    std::fprintf(stderr, "Functional '%d' not found\n", number);
    return std::runtime_error("ERROR: libxc cannot initialise functional " + std::to_string(number) +
                              ": nothing was evaluated");
}

// libxc ends the process when asked for a quantity a functional lacks.
void checkProvides(const Functional& f, bool with_potential)
{
    // Both tests run before evaluateAll because an exception must not leave its parallel region.
    // The potential is demanded only when asked for, so an energy-only functional still passes an
    // energy evaluation.
    if (!(f.flags() & XC_FLAGS_HAVE_EXC))
        throw std::runtime_error("ERROR: the functional " + f.name() + " provides no energy");
    if (with_potential && !(f.flags() & XC_FLAGS_HAVE_VXC))
        throw std::runtime_error("ERROR: the functional " + f.name() + " provides no potential");
}

} // namespace

int KS::getXCFamily(int number)
{
    const Functional f(number);
    if (!f.ok())
        throw notInitialised(number);
    return f.family();
}

namespace {

// Each text includes its article and is completed by the word "functional" in the message of
// checkUsable.
const char* kindName(int kind)
{
    switch (kind) {
    case XC_EXCHANGE:
        return "an exchange";
    case XC_CORRELATION:
        return "a correlation";
    case XC_EXCHANGE_CORRELATION:
        return "an exchange-correlation";
    case XC_KINETIC:
        return "a kinetic-energy";
    default:
        return "an unknown kind of";
    }
}

// Refuses, before any SCF work, what this SCF cannot evaluate in the role given:
// hybrids (no exact exchange is built) and functionals of another kind.
void checkUsable(const std::string& name, int number, bool exchange_role)
{
    const Functional f(number);
    if (!f.ok())
        throw notInitialised(number);
    const int family = f.family();
    // Tested before the general family check, so that a hybrid such as B3LYP is reported as a
    // hybrid and not as an unsupported family.
    const bool hybrid = family == XC_FAMILY_HYB_LDA || family == XC_FAMILY_HYB_GGA ||
                        family == XC_FAMILY_HYB_MGGA || (f.flags() & (XC_FLAGS_HYB_CAM | XC_FLAGS_HYB_CAMY));
    if (hybrid)
        throw std::runtime_error("ERROR: " + name + " is a hybrid functional; hybrid functionals are not "
                                 "supported (the Kohn-Sham SCF builds no exact exchange)");
    if (family != kLDA && family != kGGA && family != kMGGA)
        throw std::runtime_error("ERROR: " + name + " is not an LDA, GGA or meta-GGA functional, the only "
                                 "families the Kohn-Sham SCF evaluates");
    const int kind = xc_func_info_get_kind(f.get()->info);
    // A combined exchange-correlation functional is accepted only in the exchange role. PBE
    // exchange given as the correlation functional is refused with "is an exchange functional, not
    // a correlation functional".
    const bool fits = exchange_role ? kind == XC_EXCHANGE || kind == XC_EXCHANGE_CORRELATION
                                    : kind == XC_CORRELATION;
    if (!fits)
        throw std::runtime_error(std::string("ERROR: ") + name + " is " + kindName(kind) + " functional, not " +
                                 (exchange_role ? "an exchange functional (x_func_type)"
                                                : "a correlation functional (c_func_type)"));
}

} // namespace

// Resolves both names and validates them before any grid or integral work. A failed lookup leaves
// at least one id at -1, which checkCanRun rejects. The families are stored last, and
// sizeOrbitalBuffers reads them to choose the arrays, so this call must come before setupGrid.
void KS::setXCFunctional(std::string exchange, std::string correlation)
{
    x_func_name = std::move(exchange);
    c_func_name = std::move(correlation);
    x_func_id = xc_functional_get_number(x_func_name.c_str());
    c_func_id = xc_functional_get_number(c_func_name.c_str());
    if (x_func_id == -1)
        throw std::runtime_error(x_func_name + " Not Found!!!!");
    if (c_func_id == -1)
        throw std::runtime_error(c_func_name + " Not Found!!!!");
    try {
        checkUsable(x_func_name, x_func_id, true);
        checkUsable(c_func_name, c_func_id, false);
    } catch (...) {
        // A refused pair leaves no functional set: the SCF cannot start on it.
        x_func_id = c_func_id = -1;
        // Rethrows the original exception, so the caller still sees the reason for the refusal.
        throw;
    }
    x_family = getXCFamily(x_func_id);
    c_family = getXCFamily(c_func_id);
}

namespace {

// Pointers to the start of the full per-point arrays, inputs first and outputs after. The lapl,
// tau, vlapl and vtau arrays are empty unless the grid was set up for a meta-GGA, so only the
// meta-GGA calls may use them.
struct XCArrays
{
    const double* rho;
    const double* sigma;
    const double* lapl;
    const double* tau;
    double* exc;
    double* vrho;
    double* vsigma;
    double* vlapl;
    double* vtau;
};

// One libxc call over points [first, first + n).
void evaluateRange(const xc_func_type* f, int family, bool with_potential, const XCArrays& a, std::size_t first,
                   std::size_t n)
{
    // One offset fits all arrays because a spin-unpolarised functional has a single value per
    // point in each. Polarised data would need a different stride for each array.
    const std::size_t i = first;
    if (family == kLDA) {
        // Without the potential only exc is written, and the potential arrays keep what the last
        // full evaluation left there.
        if (with_potential)
            xc_lda_exc_vxc(f, n, a.rho + i, a.exc + i, a.vrho + i);
        else
            xc_lda_exc(f, n, a.rho + i, a.exc + i);
    } else if (family == kGGA) {
        if (with_potential)
            xc_gga_exc_vxc(f, n, a.rho + i, a.sigma + i, a.exc + i, a.vrho + i, a.vsigma + i);
        else
            xc_gga_exc(f, n, a.rho + i, a.sigma + i, a.exc + i);
    } else if (with_potential) {
        xc_mgga_exc_vxc(f, n, a.rho + i, a.sigma + i, a.lapl + i, a.tau + i, a.exc + i, a.vrho + i, a.vsigma + i,
                        a.vlapl + i, a.vtau + i);
    } else {
        xc_mgga_exc(f, n, a.rho + i, a.sigma + i, a.lapl + i, a.tau + i, a.exc + i);
    }
}

// Points are independent: chunks go to threads, each with its own libxc instance.
void evaluateAll(int number, int family, bool with_potential, const XCArrays& a, std::size_t np)
{
    constexpr std::size_t kChunk = 4096;
    // Rounds up: 10000 points give 3 chunks, the last with 10000 - 8192 = 1808 points, and 0
    // points give none.
    const std::size_t chunks = (np + kChunk - 1) / kChunk;
#pragma omp parallel if (chunks > 1)
    {
        const Functional f(number);
#pragma omp for schedule(static)
        for (std::size_t c = 0; c < chunks; ++c)
            evaluateRange(f.get(), family, with_potential, a, c * kChunk, std::min(kChunk, np - c * kChunk));
    }
}

} // namespace

// Evaluates one functional on the current grid density and overwrites the shared exc array and, if
// asked, the potential arrays. Callers must use or add up those results before evaluating the next
// functional. All checks come before the threaded part.
void KS::evalXC(int number, bool with_potential)
{
    const Functional f(number);
    if (!f.ok())
        throw notInitialised(number);
    const int family = f.family();
    std::fill(exc.begin(), exc.end(), 0.0);
    if (family != kLDA && family != kGGA && family != kMGGA)
        throw std::runtime_error("func id " + std::to_string(number) + "Not Available Yet!!!");
    if (family == kMGGA && !meta_gga)
        throw std::runtime_error("ERROR: the grid was set up without the meta-GGA arrays that " + f.name() + " needs");
    checkProvides(f, with_potential);
    const XCArrays arrays{rho.data(),  sigma.data(), lapl.data(),   tau.data(),  exc.data(),
                          vrho.data(), vsigma.data(), vlapl.data(), vtau.data()};
    evaluateAll(number, family, with_potential, arrays, static_cast<std::size_t>(ngrids));
    // Energies read later from the same density need no second evaluation.
    xc_energy_cache[number] = {density_version, gridEnergy(ngrids, grid_weights.data(), rho.data(), exc.data())};
}

// Returns the energy stored for this density version, or evaluates it without the potential. In
// the SCF, buildFock has just evaluated both functionals, so computeEnergies finds them cached;
// these energies therefore belong to the density the Fock matrix was built from, not to the newly
// diagonalised one.
double KS::getXCEnergy(int number)
{
    const auto cached = xc_energy_cache.find(number);
    if (cached != xc_energy_cache.end() && cached->second.first == density_version)
        return cached->second.second;
    evalXC(number, false);
    return xc_energy_cache[number].second;
}

Eigen::MatrixXd KS::getXCMatrix(int number)
{
    evalXC(number, true);
    const int family = getXCFamily(number);
    return xcPotentialMatrix(gridOrbitals(), grid_weights.data(), vrho.data(), family > kLDA ? vsigma.data() : nullptr,
                             rho_gradient.data(), family == kMGGA ? vtau.data() : nullptr);
}

// Adds the two potentials point by point, so that the costly step from grid to matrix runs once
// instead of twice. Each functional's arrays must be added before the next evalXC overwrites them.
Eigen::MatrixXd KS::getXCMatrixSum(int exchange, int correlation)
{
    const std::size_t n = static_cast<std::size_t>(ngrids);
    bool gradient = false, kinetic = false;
    for (int k = 0; k < 2; ++k) {
        const int number = k == 0 ? exchange : correlation;
        evalXC(number, true);
        const int family = getXCFamily(number);
        // Zero for the first functional drops the sum left by the previous iteration.
        const double keep = k == 0 ? 0.0 : 1.0;
        for (std::size_t g = 0; g < n; ++g)
            vrho_sum[g] = keep * vrho_sum[g] + vrho[g];
        if (family > kLDA)
            for (std::size_t g = 0; g < n; ++g)
                vsigma_sum[g] = (gradient ? vsigma_sum[g] : 0.0) + vsigma[g];
        if (family == kMGGA)
            for (std::size_t g = 0; g < n; ++g)
                vtau_sum[g] = (kinetic ? vtau_sum[g] : 0.0) + vtau[g];
        // Updated after the sums, so the first functional with a gradient term replaces stale
        // values and a later one adds to them. With LDA exchange and GGA correlation, the first
        // pass skips vsigma_sum and the second starts it from 0. A flag still false at the end
        // passes a null pointer, leaving that term out.
        gradient = gradient || family > kLDA;
        kinetic = kinetic || family == kMGGA;
    }
    return xcPotentialMatrix(gridOrbitals(), grid_weights.data(), vrho_sum.data(),
                             gradient ? vsigma_sum.data() : nullptr, rho_gradient.data(),
                             kinetic ? vtau_sum.data() : nullptr);
}
