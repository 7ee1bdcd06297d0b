// The Hartree-Fock state circuit and the initial parameters.
#include <complex>
#include <map>
#include <string>
#include <vector>

#include <unsupported/Eigen/CXX11/Tensor>

#include <gtest/gtest.h>

#include "tests/cpp/ansatz/CircuitUnitary.h"
#include "tests/cpp/mappings/MappingTestSupport.h"
#include "tests/cpp/driver/DriverTestSupport.h"

namespace Vessan {

namespace {

// Checks the X-gate circuits that prepare the Hartree-Fock state, and the starting parameters for
// each kind of initialization. Circuits are reduced to their list of X targets, which is either
// compared directly or turned into a basis-state bit mask. Mapped number operators are then
// applied to that mask, so occupations are checked independently of how a mapping encodes them.
// The reduced register is checked by energy instead, with a dense Hamiltonian.
std::vector<std::size_t> xTargets(const QCircuit& circuit)
{
    std::vector<std::size_t> targets;
    for (const auto& gate : CircuitTests::flatGates(circuit)) {
        EXPECT_EQ(gate.type, PAULI_X_GATE);
        targets.push_back(gate.targets.at(0));
    }
    return targets;
}

// The mapped number operator of one spin orbital, over all n modes.
PauliOperator numberOperator(std::size_t mode, std::size_t n, MappingType kind)
{
    FermionOperator op(std::to_string(mode) + "+ " + std::to_string(mode), std::complex<double>(1.0, 0.0));
    // The added term has coefficient zero and changes no value, but it names mode n - 1, so the
    // operator reaches the last mode even when the tested one is lower.
    op += FermionOperator(std::to_string(n - 1) + "+ " + std::to_string(n - 1), std::complex<double>(0.0, 0.0));
    return fermion2pauli(op, kind);
}

// P |basis> as a map from basis state to amplitude.
std::map<unsigned, std::complex<double>> applyPauli(const PauliOperator& op, unsigned basis)
{
    std::map<unsigned, std::complex<double>> out;
    const std::complex<double> i(0.0, 1.0);
    for (const auto& term : op.data()) {
        unsigned state = basis;
        std::complex<double> amplitude = term.second;
        for (const auto& [qubit, letter] : term.first.first) {
            // The bit is read before the flip because the phase depends on the incoming state: Y
            // takes |0> to i|1> and |1> to -i|0>. Z only changes the sign, while X and Y both flip
            // the bit.
            const bool one = (state >> qubit) & 1u;
            if (letter == 'Z') {
                amplitude *= one ? -1.0 : 1.0;
            } else {
                if (letter == 'Y')
                    amplitude *= one ? -i : i;
                state ^= 1u << qubit;
            }
        }
        // Several terms can end in the same state, so amplitudes are summed. For (1 - Z0)/2, state
        // 1 collects 0.5 + 0.5 = 1, while state 0 collects 0.5 - 0.5 and keeps an entry of zero.
        out[state] += amplitude;
    }
    return out;
}

} // namespace

TEST(InitialState, HartreeFockGatesOfTheEdgeCases)
{
    struct Case {
        MappingType kind;
        bool reorder;
        int qubits;
        std::size_t electrons;
        std::vector<std::size_t> targets;
    };
    // Parity qubits hold running sums of occupations modulo 2. Occupations 1100 give 1000, so only
    // qubit 0 is flipped; with reorder the occupied modes are 0 and 2, and 1010 gives 1100, so
    // qubits 0 and 1 are. The last two rows expect no gates when there are more electrons than
    // qubits, or no qubits at all.
    const Case cases[] = {
        {Jordan_Wigner, false, 4, 2, {0, 1}},
        {Parity, false, 4, 2, {0}},
        {Parity, true, 4, 2, {0, 1}},
        {Jordan_Wigner, true, 4, 2, {0, 2}},
        {Jordan_Wigner, false, 1, 2, {}},
        {Bravyi_Kitaev, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        Zarnex z;
        z.reorder = c.reorder;
        CircuitTests::Qubits q(c.qubits);
        EXPECT_EQ(xTargets(z.getHartreeFockCircuit(q.vec, c.electrons, c.kind)), c.targets)
            << c.kind << " reorder " << c.reorder;
    }
}

// The X-gate state is an eigenstate of every mapped number operator, with the
// occupation of its spin orbital, for every mapping and both orbital orders.
TEST(InitialState, HartreeFockStateHasTheReferenceOccupations)
{
    for (MappingType kind : {Jordan_Wigner, Parity, Bravyi_Kitaev, SegmentParity}) {
        for (bool reorder : {false, true}) {
            for (int n : {4, 6, 8, 12}) {
                for (std::size_t e : {2u, 3u, 4u}) {
                    Zarnex z;
                    z.reorder = reorder;
                    CircuitTests::Qubits q(n);
                    unsigned basis = 0;
                    for (std::size_t t : xTargets(z.getHartreeFockCircuit(q.vec, e, kind)))
                        basis |= 1u << t;
                    std::size_t total = 0;
                    for (int mode = 0; mode < n; ++mode) {
                        const std::size_t half = static_cast<std::size_t>(n) / 2;
                        const std::size_t m = static_cast<std::size_t>(mode);
                        // With reorder the first half of the modes takes the extra electron of an
                        // odd count: n = 6 and e = 3 occupy modes 0, 1 and 3. Without it the
                        // lowest e modes are filled.
                        const bool occupied = reorder ? (m < half ? m < (e + 1) / 2 : m - half < e / 2) : m < e;
                        const auto image = applyPauli(numberOperator(m, static_cast<std::size_t>(n), kind), basis);
                        for (const auto& [state, amplitude] : image) {
                            // An occupied mode must return the same state with amplitude 1. An
                            // empty mode, or any other state in the image, must have amplitude 0.
                            const double expected = state == basis && occupied ? 1.0 : 0.0;
                            EXPECT_NEAR(std::abs(amplitude - expected), 0.0, 1e-12)
                                << "mapping " << kind << " reorder " << reorder << " n " << n << " e " << e
                                << " mode " << mode;
                        }
                        total += occupied;
                    }
                    // This checks the reference formula itself: the occupations it assigns must
                    // add up to the electron count.
                    EXPECT_EQ(total, e);
                }
            }
        }
    }
}

// After the two-qubit reduction the state prepared on the reduced register is the
// Hartree-Fock determinant: its energy under the reduced Hamiltonian is PySCF's.
TEST(InitialState, ReducedBravyiKitaevStateHasTheHartreeFockEnergy)
{
    for (const MappingTests::Molecule& m : MappingTests::readMolecules()) {
        // Only molecules with equal alpha and beta counts are compared, since the circuit call
        // receives just the total electron count.
        if (m.nalpha != m.nbeta)
            continue;
        const std::size_t electrons = static_cast<std::size_t>(m.nalpha + m.nbeta);
        FermionOperator h = MappingTests::molecularHamiltonian(m);
        // The reordering must come before the mapping, so that the Hamiltonian uses the same
        // orbital order as the state prepared with reorder set.
        reorderSpinOrbitals(h);
        PauliOperator p = fermion2pauli(h, Bravyi_Kitaev);
        reduceTwoQubits(p, electrons, static_cast<std::size_t>(m.nalpha));
        // Two spin orbitals per spatial orbital, less the two removed qubits: norb = 2 leaves 2
        // qubits.
        const int n = 2 * m.norb - 2;
        Zarnex z;
        z.reorder = true;
        CircuitTests::Qubits q(n);
        const Eigen::VectorXcd psi =
            CircuitTests::stateAfter(z.getReducedHartreeFockCircuit(q.vec, electrons), n, 0);
        const MappingTests::Dense dense = MappingTests::pauliDense(p, n);
        // Eigen's dot conjugates its left operand, so this is the expectation value <psi|H|psi>.
        EXPECT_NEAR(psi.dot(dense * psi).real(), m.ehf, 1e-9) << m.name;
    }
}

TEST(InitialState, ParametersByKind)
{
    Zarnex z;
    z.init_para_type = static_cast<int>(InitParaType::input);
    z.input_paras = {0.1, 0.2, 0.3};
    // Given values are padded with zeros when too few, and cut to the requested length when too
    // many, as in the next check.
    EXPECT_EQ(z.initializePara(5, AmplitudeTensor()), (std::vector<double>{0.1, 0.2, 0.3, 0.0, 0.0}));
    EXPECT_EQ(z.initializePara(2, AmplitudeTensor()), (std::vector<double>{0.1, 0.2}));

    z.init_para_type = static_cast<int>(InitParaType::Random);
    const std::vector<double> random = z.initializePara(50, AmplitudeTensor());
    for (double value : random) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 6.27);
        // Random values lie on a grid of 0.01, so a hundred times each must be an integer up to
        // rounding.
        EXPECT_NEAR(value * 100.0, std::round(value * 100.0), 1e-9);
    }

    z.init_para_type = static_cast<int>(InitParaType::MP2);
    z.ansatz = "hardwareefficient";
    // The MP2 kind falls back to zeros for this ansatz and for singles only; the amplitude tensor
    // can be empty in both cases.
    EXPECT_EQ(z.initializePara(3, AmplitudeTensor()), std::vector<double>(3, 0.0));
    z.ansatz = "ucc";
    z.ansatz_options = {{"excited_level", "S"}};
    EXPECT_EQ(z.initializePara(3, AmplitudeTensor()), std::vector<double>(3, 0.0));
    EXPECT_TRUE(z.initializePara(0, AmplitudeTensor()).empty());

    // Doubles amplitudes of one occupied and one virtual orbital pair: the one
    // restricted doubles parameter is taken from T(0, 0, 0, 0).
    z.ansatz_options = {{"excited_level", "D"}};
    z.nocc = 1;
    z.nvir = 1;
    AmplitudeTensor t(1, 1, 1, 1);
    t.setConstant(-0.05);
    const std::vector<double> fromMP2 = z.initializePara(1, t);
    ASSERT_EQ(fromMP2.size(), 1u);
    EXPECT_NE(fromMP2[0], 0.0);
    // The options were assigned without this key, so at() would throw unless initializePara had
    // inserted it. A caller's option map can therefore grow during the call.
    EXPECT_EQ(z.ansatz_options.at("restricted"), "") << "the absent option is read as empty";
}

} // namespace Vessan
