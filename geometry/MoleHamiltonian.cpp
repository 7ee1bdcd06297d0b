// The active space and the fermion Hamiltonian of the molecule.
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "geometry/Mole.h"
#include "utils/logger/LoggerHolder.h"

namespace {

// Orbitals needed to hold the electrons, an odd one taking an orbital of its own: 4 gives 2 and 5
// gives 3.
int halfUp(int electrons)
{
    return static_cast<int>(std::ceil(electrons / 2.0));
}

using TermMap = std::map<std::string, std::complex<double>>;

// "P+ Q" creates in spin orbital P and annihilates in Q; "0+ 2" moves an electron from 2 to 0.
std::string oneBodyKey(std::size_t P, std::size_t Q)
{
    char key[64];
    std::snprintf(key, sizeof(key), "%zu+ %zu", P, Q);
    return key;
}

std::string twoBodyKey(std::size_t P, std::size_t R, std::size_t S, std::size_t Q)
{
    char key[96];
    std::snprintf(key, sizeof(key), "%zu+ %zu+ %zu %zu", P, R, S, Q);
    return key;
}

// E_const and h' of a frozen doubly occupied core [0, nf).
double frozenCoreEnergy(const Eigen::MatrixXd& h, const ERITensor& g, int nf)
{
    // Both loops run over the whole core, so each pair of different orbitals is met twice and i =
    // j once. For nf = 1 this gives 2 h(0,0) + g(0,0,0,0).
    double energy = 0.0;
    for (int i = 0; i < nf; ++i) {
        energy += 2 * h(i, i);
        for (int j = 0; j < nf; ++j)
            energy += 2 * g(i, i, j, j) - g(i, j, i, j);
    }
    return energy;
}

// Adds to h(p, q) the Coulomb and exchange field of the frozen core. p and q are indices among all
// orbitals, not within the window; with nf = 0 the result is plain h(p, q).
double dressedOneBody(const Eigen::MatrixXd& h, const ERITensor& g, int nf, int p, int q)
{
    double value = h(p, q);
    for (int j = 0; j < nf; ++j)
        value += 2 * g(j, j, p, q) - g(j, p, j, q);
    return value;
}

// Writes the terms 0.5 (pq|rs) P+ R+ S Q for the four spin combinations. Orbitals count from the
// window's start and each has two spin orbitals: p = nf + 1 becomes 2 and 3. P and Q share one
// spin, R and S the other or the same.
void addTwoBodyTerms(TermMap& terms, const ERITensor& g, int nf, int end, int p, int q, double threshold)
{
    const std::size_t P = 2 * static_cast<std::size_t>(p - nf), Q = 2 * static_cast<std::size_t>(q - nf);
    for (int r = nf; r < end; ++r) {
        const std::size_t R = 2 * static_cast<std::size_t>(r - nf);
        for (int s = nf; s < end; ++s) {
            const double integral = g(p, q, r, s);
            // Written as a negation so that an integral that is not a number is skipped as well.
            if (!(std::abs(integral) > threshold))
                continue;
            const std::size_t S = 2 * static_cast<std::size_t>(s - nf);
            const std::complex<double> v(0.5 * integral, 0.0);
            terms[twoBodyKey(P, R, S, Q)] = v;
            terms[twoBodyKey(P + 1, R + 1, S + 1, Q + 1)] = v;
            terms[twoBodyKey(P, R + 1, S + 1, Q)] = v;
            terms[twoBodyKey(P + 1, R, S, Q + 1)] = v;
        }
    }
}

} // namespace

// Picks the active window, settles the orbitals, transforms the integrals and collects the
// operator. It changes the molecule on the way: the electron and orbital counts, nfrozen, A and
// eri, and mo_coeff when localising.
Vessan::FermionOperator Mole::getHamiltonian()
{
    const int nmo0 = nmo;
    const int occupied = nocc;
    const int nelec0 = nelec, nvir0 = nvir;
    applyActiveSpace();
    // applyActiveSpace leaves nocc alone, so the window is laid around it. With 10 electrons, 7
    // orbitals, nocc = 5 and active = (4, 4), nvir is 2, end is 7 and nf is 3: the window is [3,
    // 7).
    const int end = occupied + nvir;
    const int nf = occupied - halfUp(nelec);
    // A window outside the orbitals would read past the integrals: refuse it and
    // leave the counts as they were.
    if (nelec < 0 || nf < 0 || nf > end || end > nmo0) {
        const int badElectrons = nelec;
        nelec = nelec0;
        nmo = nmo0;
        nvir = nvir0;
        throw std::runtime_error("ERROR: the active orbitals [" + std::to_string(nf) + ", " + std::to_string(end) +
                                 ") with " + std::to_string(badElectrons) +
                                 " electrons do not fit the " + std::to_string(nmo0) + " molecular orbitals");
    }
    nfrozen = nf;
    // Copied before localisation or orbital following can change mo_coeff; orbitalLevels takes
    // both the earlier and the final orbitals.
    const Eigen::MatrixXd canonical = mo_coeff;
    if (local) {
        // Frozen, active occupied, active virtual and outer virtual orbitals are localised apart.
        // Mixing across a boundary would change the spaces that the window and the core energy are
        // built on.
        const int ranges[5] = {0, nf, occupied, end, nmo0};
        for (int k = 0; k < 4; ++k)
            localize(ranges[k], ranges[k + 1], 50000, 1e-7, 1e-13);
    }
    orbital_boundaries = {nf, occupied, end};
    if (follow_orbitals)
        followOrbitals(*follow_orbitals);
    orbital_levels = orbitalLevels(canonical, mo_energy, overlap, mo_coeff);
    // Runs once the orbitals are final, as it overwrites A and eri with their values in the
    // orbital basis. Everything below reads them as such.
    ao2mo();
    const Eigen::MatrixXd h = A;
    const ERITensor& g = eri; // read only below: no second copy of the n^4 tensor
    CHEM_LOG_INFO("Mole::getHamiltonian", "\tHartree-Fock energy calculated from MO =    {:22.15f}",
                  hfEnergyFromMO(h, g));
    TermMap terms;
    // The empty key is the constant term: nuclear repulsion plus the energy of the frozen core.
    terms[""] = std::complex<double>(Enuc + frozenCoreEnergy(h, g, nf), 0.0);
    for (int p = nf; p < end; ++p) {
        const std::size_t P = 2 * static_cast<std::size_t>(p - nf);
        for (int q = nf; q < end; ++q) {
            const std::size_t Q = 2 * static_cast<std::size_t>(q - nf);
            const double value = dressedOneBody(h, g, nf, p, q);
            if (std::abs(value) > hamiltonian_thre) {
                terms[oneBodyKey(P, Q)] = std::complex<double>(value, 0.0);
                terms[oneBodyKey(P + 1, Q + 1)] = std::complex<double>(value, 0.0);
            }
            addTwoBodyTerms(terms, g, nf, end, p, q, hamiltonian_thre);
        }
    }
    return Vessan::FermionOperator(terms).normal_ordered();
}

// Turns active = (orbitals, electrons), or nfrozen when the electron number is not positive, into
// new nmo, nelec and nvir. The parity and spin checks use the electron count from before the
// change, and their complaints are gathered into one message.
void Mole::applyActiveSpace()
{
    const int N = nelec;
    const int M = spin;
    if (active.size() < 2)
        throw std::runtime_error("Please set active space");
    const int x = active[0], y = active[1];
    std::string message;
    if (y <= 0) {
        if (nfrozen > 0) {
            // Each frozen orbital takes two electrons with it: 10 electrons and 7 orbitals with
            // nfrozen = 1 leave 8 and 6.
            nelec = N - 2 * nfrozen;
            nmo -= nfrozen;
        }
    } else {
        // y = 2x would fill every active orbital and leave nothing to correlate, so (2, 4) is
        // refused while (4, 4) passes.
        if (x > nmo || y >= 2 * x) {
            message += "Invalid Active = (" + std::to_string(x) + "," + std::to_string(y) +
                       ")!!! \nactive = x,y and 0<y<2*x" + " and x is no more than the orbital number";
        } else {
            nmo = x;
            nelec = y;
        }
        // Electrons outside the window sit in doubly occupied orbitals, so they can only be left
        // out in pairs: from 10, 4 is possible and 3 is not.
        if ((y - N) % 2 != 0)
            message += std::string("\nnumber_electrons and number_active_electrons ") +
                       "should be even(or odd) at the same time";
    }
    // spin is the multiplicity: an even electron number needs an odd one. 10 electrons accept 1 or
    // 3, not 2.
    if ((M - N) % 2 == 0)
        message += std::string("\nnumber_electrons and spin_multiplicity ") + "should NOT be even(or odd) at the same time";
    if (M <= 0 || M > N + 1)
        message += "\nspin_multiplicity should be in the range of [1,number_electrons+1]";
    if (!message.empty())
        throw std::runtime_error(message);
    nvir = nmo - halfUp(nelec);
}

// The closed-shell energy with nocc doubly occupied orbitals. h and g must already be in the
// orbital basis, so getHamiltonian calls it after ao2mo().
double Mole::hfEnergyFromMO(const Eigen::MatrixXd& h, const ERITensor& g) const
{
    double energy = Enuc;
    for (int i = 0; i < nocc; ++i) {
        energy += 2 * h(i, i);
        for (int j = 0; j < nocc; ++j)
            energy += 2 * g(j, j, i, i) - g(j, i, j, i);
    }
    return energy;
}
