// The active space and the fermion Hamiltonian of the molecule.
#include <cmath>
#include <stdexcept>

#include "geometry/Mole.h"
#include "utils/LoggerHolder.h"

namespace {

int halfUp(int electrons)
{
    return static_cast<int>(std::ceil(electrons / 2.0));
}

} // namespace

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
            nelec = N - 2 * nfrozen;
            nmo -= nfrozen;
        }
    } else {
        if (x > nmo || y >= 2 * x) {
            message += "Invalid Active = (" + std::to_string(x) + "," + std::to_string(y) +
                       ")!!! \nactive = x,y and 0<y<2*x" + " and x is no more than the orbital number";
        } else {
            nmo = x;
            nelec = y;
        }
        if ((y - N) % 2 != 0)
            message += std::string("\nnumber_electrons and number_active_electrons ") +
                       "should be even(or odd) at the same time";
    }
    if ((M - N) % 2 == 0)
        message += std::string("\nnumber_electrons and spin_multiplicity ") + "should NOT be even(or odd) at the same time";
    if (M <= 0 || M > N + 1)
        message += "\nspin_multiplicity should be in the range of [1,number_electrons+1]";
    if (!message.empty())
        throw std::runtime_error(message);
    nvir = nmo - halfUp(nelec);
}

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
