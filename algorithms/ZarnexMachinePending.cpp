// Machine-side operations of the driver, until the quantum machines are in the tree.
#include <stdexcept>

#include "algorithms/Zarnex.h"

namespace Vessan {

Zarnex::Zarnex() = default;
Zarnex::~Zarnex() = default;

void Zarnex::initMachine()
{
    throw std::runtime_error("ERROR: the quantum machines are not built yet");
}

QVec Zarnex::getQVec(int)
{
    throw std::runtime_error("ERROR: the quantum machines are not built yet");
}

void Zarnex::releaseQubits()
{
    qvec.clear();
}

double Zarnex::getExpectationValue(int, int, int, const QVec&, const PauliHamiltonian&, const std::vector<double>&,
                                   AbstractAnsatz*, bool)
{
    throw std::runtime_error("ERROR: the quantum machines are not built yet");
}

} // namespace Vessan
