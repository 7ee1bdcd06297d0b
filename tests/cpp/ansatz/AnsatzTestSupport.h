/*
 * Prepares small molecular problems as dense matrices and evaluates circuits on them. The
 * Hamiltonian and the Hartree-Fock state take separate paths, one through the mapping and one
 * through bit masks, and must end in the same encoding and qubit order. A test builds a problem
 * once, then computes energies from it or searches for the best angle.
 */
#pragma once
// Molecular qubit problems for the ansatz tests: the Hamiltonian of a PySCF
// fixture under a mapping (reordered and reduced when asked), and its
// Hartree-Fock basis state encoded the same way.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mappings/Mappings.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"
#include "tests/cpp/mappings/MappingTestSupport.h"

namespace Vessan::AnsatzTests {

using MappingTests::Dense;
using MappingTests::encode;
using MappingTests::identityRanges;
using MappingTests::molecularHamiltonian;
using MappingTests::Molecule;
using MappingTests::parityRanges;
using MappingTests::pauliDense;
using MappingTests::readMolecules;
using MappingTests::segmentRanges;
using Vessan::MappingType;

// Qubit q stores the parity of its Fenwick subtree.
inline std::vector<unsigned> bravyiKitaevRanges(int n)
{
    Vessan::IndexMap children;
    // Needs n of at least 1, since n - 1 would wrap around for 0. A mask holds the qubit's own bit
    // and those of its whole subtree: a node 1 with the single child 0 gets binary 11.
    Vessan::buildFenwickTree(0, static_cast<std::size_t>(n - 1), children);
    std::function<unsigned(std::size_t)> subtree = [&](std::size_t q) {
        unsigned mask = 1u << q;
        auto found = children.find(q);
        if (found != children.end())
            for (std::size_t child : found->second)
                mask |= subtree(child);
        return mask;
    };
    std::vector<unsigned> ranges;
    for (int q = 0; q < n; ++q)
        ranges.push_back(subtree(static_cast<std::size_t>(q)));
    return ranges;
}

inline std::vector<unsigned> rangesOf(MappingType kind, int n)
{
    switch (kind) {
    case Vessan::Parity: return parityRanges(n);
    case Vessan::Bravyi_Kitaev: return bravyiKitaevRanges(n);
    case Vessan::SegmentParity: return segmentRanges(n, Vessan::defaultSegmentList(static_cast<std::size_t>(n)));
    default: return identityRanges(n);
    }
}

inline const char* optionName(MappingType kind)
{
    switch (kind) {
    case Vessan::Parity: return "Parity";
    case Vessan::Bravyi_Kitaev: return "Bravyi-Kitaev";
    case Vessan::SegmentParity: return "SegmentParity";
    default: return "Jordan-Wigner";
    }
}

// h acts on n qubits, and bit i of hf is the state of qubit i, after any reduction.
struct QubitProblem {
    Dense h;
    unsigned hf = 0;
    int n = 0;
};

inline QubitProblem qubitProblem(const Molecule& m, MappingType kind, bool reorder)
{
    Vessan::FermionOperator h = molecularHamiltonian(m);
    const int modes = 2 * m.norb;
    unsigned occupied = (1u << (m.nalpha + m.nbeta)) - 1;
    if (reorder) {
        Vessan::reorderSpinOrbitals(h);
        // Alpha electrons fill the low block and beta electrons the block from norb on: one of
        // each with norb = 2 gives binary 101, where the interleaved order gives 011.
        occupied = ((1u << m.nalpha) - 1) | (((1u << m.nbeta) - 1) << m.norb);
    }
    Vessan::PauliOperator p = Vessan::fermion2pauli(h, kind);
    unsigned hf = encode(occupied, rangesOf(kind, modes));
    int n = modes;
    if (reorder && kind == Vessan::Bravyi_Kitaev) {
        Vessan::reduceTwoQubits(p, static_cast<std::size_t>(m.nalpha + m.nbeta), static_cast<std::size_t>(m.nalpha));
        // The state must lose the same two bits as the operator. For 4 modes alphaParity is 1, so
        // bits 0 and 2 of hf become bits 0 and 1; j advances only when a bit is kept.
        const unsigned alphaParity = static_cast<unsigned>(modes - 1) / 2;
        unsigned kept = 0;
        for (unsigned i = 0, j = 0; i + 1 < static_cast<unsigned>(modes); ++i)
            if (i != alphaParity)
                kept |= ((hf >> i) & 1u) << j++;
        hf = kept;
        n -= 2;
    }
    return {pauliDense(p, n), hf, n};
}

inline double energy(const Vessan::QCircuit& circuit, const QubitProblem& problem)
{
    const Eigen::VectorXcd psi = CircuitTests::stateAfter(circuit, problem.n, problem.hf);
    // dot conjugates its left side, so this is the expectation value of h.
    return psi.dot(problem.h * psi).real();
}

// Minimum of a function of one angle: a grid over [-pi, pi], then golden sections.
inline double minimumOverAngle(const std::function<double(double)>& f)
{
    const int points = 120;
    const double step = 2 * M_PI / points;
    double best = -M_PI;
    for (int k = 1; k <= points; ++k)
        if (f(-M_PI + k * step) < f(best))
            best = -M_PI + k * step;
    // The minimum is sought within one step of the best grid point, so f should have a single dip
    // there.
    double a = best - step, b = best + step;
    // Each turn shrinks the interval to about 0.618 of its width, so roughly 39 turns reach the
    // 1e-9 limit.
    const double g = (std::sqrt(5.0) - 1) / 2;
    while (b - a > 1e-9) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (f(c) < f(d))
            b = d;
        else
            a = c;
    }
    return f((a + b) / 2);
}

} // namespace Vessan::AnsatzTests
