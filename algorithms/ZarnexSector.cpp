// The electron number and S_z of an optimised state: an ansatz that does not keep
// them (a hardware-efficient one) can reach energies of other electron counts,
// below every state of the molecule.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "algorithms/Zarnex.h"

namespace Vessan {
namespace {

// Largest <(A - a)^2> that still counts as a state of the molecule's sector: the
// weight of any other sector is at most this.
const double kSectorSpread = 1e-3;

std::string fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", value);
    return text;
}

// sum_p weight(p) p+ p over the interleaved spin orbitals (alpha 2k, beta 2k + 1).
template <class Weight>
FermionOperator occupationSum(std::size_t spinOrbitals, Weight weight)
{
    FermionOperator sum;
    for (std::size_t p = 0; p < spinOrbitals; ++p) {
        const std::string index = std::to_string(p);
        sum += FermionOperator(index + "+ " + index, weight(p));
    }
    return sum;
}

} // namespace

bool Zarnex::exactStateMachine() const
{
    return (backend == CPU || backend == CPU_SINGLE_THREAD || backend == GPU) && !noise_config_set &&
           chip_mode == "none";
}

PauliOperator Zarnex::sectorOperator(FermionOperator fermion) const
{
    if (reorder)
        reorderSpinOrbitals(fermion);
    return fermion2pauli(fermion, mapping);
}

void Zarnex::checkElectronSector(const QVec& qubits, const std::vector<double>& para, AbstractAnsatz* circuitAnsatz,
                                 std::size_t spinOrbitals, bool reduced)
{
    // A user's Hamiltonian has no molecule to compare with.
    if (!exactStateMachine() || !hamiltonian.empty() || spinOrbitals == 0)
        return;
    const std::size_t alpha = (nelec + static_cast<std::size_t>(spin > 0 ? spin : 1) - 1) / 2;
    const double electrons = static_cast<double>(nelec);
    const double sz = 0.5 * (static_cast<double>(alpha) - static_cast<double>(nelec - alpha));
    const FermionOperator number = occupationSum(spinOrbitals, [](std::size_t) { return 1.0; });
    const FermionOperator spinZ =
        occupationSum(spinOrbitals, [](std::size_t p) { return p % 2 == 0 ? 0.5 : -0.5; });
    // The spreads (A - a)^2 are squared on the qubits, where the operator products are exact.
    PauliOperator numberShift = sectorOperator(number) - PauliOperator(std::complex<double>(electrons));
    PauliOperator spinShift = sectorOperator(spinZ) - PauliOperator(std::complex<double>(sz));
    PauliOperator numberSpread = numberShift * numberShift;
    PauliOperator spinSpread = spinShift * spinShift;
    numberSpread.mergeLikeTerms();
    spinSpread.mergeLikeTerms();
    PauliOperator operators[] = {numberShift, spinShift, numberSpread, spinSpread};
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    const QProg prog = stateProgram(qubits, para, circuitAnsatz);
    for (int k = 0; k < 4; ++k) {
        if (reduced)
            reduceTwoQubits(operators[k], nelec, alpha);
        operators[k].mergeLikeTerms();
        if (operators[k].is_empty())
            continue;
        values[k] = machine->getHamiltonianExpectation(prog, operators[k].to_hamiltonian_or_throw(), qubits);
    }
    if (values[2] <= kSectorSpread && values[3] <= kSectorSpread)
        return;
    throw std::runtime_error("ERROR: the optimised state of the ansatz (" + ansatzSource() + ") holds " +
                             fixed(electrons + values[0]) + " electrons and S_z = " + fixed(sz + values[1]) +
                             " (spreads " + fixed(values[2]) + ", " + fixed(values[3]) + "), not the molecule's " +
                             std::to_string(nelec) + " electrons and S_z = " + fixed(sz) +
                             ": its energy belongs to another electron count or spin. The ansatz does not keep "
                             "the electron number; use one that does (ansatz = UCC or SymmetryPreserved)");
}

} // namespace Vessan
