// The qubit count a molecule is refused on is the one its run allocates: a
// machine of exactly that many qubits takes the molecule, one of a qubit less
// refuses it after the SCF and before any Hamiltonian is built.
#include <string>

#include <unsupported/Eigen/CXX11/Tensor>

#include <gtest/gtest.h>

#include "Core/Foundation/ExecutePath.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "tests/cpp/driver/DriverTestSupport.h"

namespace {

struct QubitLimitCase {
    const char* lines;
    const char* geometry;
    std::size_t qubits; // spin orbitals of the active space in STO-3G, less two when reduced
    bool reduced;
};

} // namespace

TEST(QubitLimit, AMachineOfExactlyTheRunsQubitsTakesItAndOneLessRefusesIt)
{
    const QubitLimitCase cases[] = {
        {"", "H 0 0 0,H 0 0 0.74", 4, false},
        {"mapping = BK\nreorder = T\n", "H 0 0 0,H 0 0 0.74", 2, true},
        {"nfrozen = 1\n", "Li 0 0 0,H 0 0 1.6", 10, false},
        {"active = 3,2\nmapping = BK\nreorder = T\n", "Li 0 0 0,H 0 0 1.6", 4, true},
    };
    Vessan::currentExecutePath = ZARNEX_TEST_DATA_DIR;
    for (const auto& c : cases) {
        for (const std::size_t limit : {c.qubits, c.qubits - 1}) {
            DriverTests::Driver d;
            d.configure(std::string("basis = sto-3g\n") + c.lines);
            d.z.initMachine();
            dynamic_cast<Vessan::QVM&>(*d.z.machine).setConfig({limit, 256});
            Vessan::FermionOperator fermion;
            Vessan::AmplitudeTensor amplitudes;
            if (limit < c.qubits) {
                try {
                    d.z.prepareMolecule(c.geometry, fermion, amplitudes);
                    ADD_FAILURE() << c.lines << "was not refused on " << limit << " qubits";
                } catch (const std::runtime_error& error) {
                    EXPECT_EQ(std::string(error.what()),
                              "ERROR: the active space needs " + std::to_string(c.qubits) + " qubits, more than the " +
                                  std::to_string(limit) +
                                  " of the machine (qubitNumber > maxQubit): choose an active space (active = "
                                  "orbitals,electrons) or a smaller basis")
                        << c.lines;
                }
                continue;
            }
            d.z.prepareMolecule(c.geometry, fermion, amplitudes);
            const std::size_t spinOrbitals = fermion2pauli(fermion, d.z.mapping).get_max_index() + 1;
            EXPECT_EQ(spinOrbitals - (c.reduced ? 2 : 0), c.qubits) << c.lines;
        }
    }
}
