#pragma once
// Fermion-to-qubit mappings (Jordan-Wigner, parity, Bravyi-Kitaev, segment
// parity), their selection, the trees they are built on, and the operator
// transforms that sit between a fermion operator and its circuit: spin-orbital
// reordering, two-qubit reduction and the coupled-cluster to unitary
// coupled-cluster generator.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "Core/Foundation/QVec.h"
namespace Vessan {

namespace Variational {
class var;
class VariationalQuantumCircuit;
} // namespace Variational

enum MappingType : std::int32_t {
    Jordan_Wigner = 0,
    Parity = 1,
    Bravyi_Kitaev = 2,
    SegmentParity = 3,
};

using LadderActs = std::vector<OrbitalAct>;
using IndexList = std::vector<std::size_t>;
// Mode -> list of modes (tree children, index sets, segment members), keys ascending.
using IndexMap = std::map<std::size_t, IndexList>;
// One list per mode, indexed by mode.
using IndexTable = std::vector<IndexList>;

// Remembers the Pauli image of every fermion term structure (coefficient not
// applied) for one mapping of one mode count, so that operators whose term
// structures recur (the coupled-cluster operator at every parameter list) are
// mapped without building the same images again. The mapped operators are the
// same as without it.
class TermImageCache
{
public:
    using Images = std::map<LadderActs, PauliOperator>;

    // One mapping's context: the cache (none: nothing cached), the mapping and
    // the mode count and segments its images depend on.
    struct Use
    {
        TermImageCache* cache = nullptr;
        MappingType kind = Jordan_Wigner;
        std::size_t maxIndex = 0;
        std::vector<std::size_t> segments;
    };

    TermImageCache() = default;
    // Copies hold the same images and a lock of their own.
    TermImageCache(const TermImageCache& other);
    TermImageCache& operator=(const TermImageCache& other);

    // Several threads may map through one cache: readers look images up under
    // readLock(); a missing image or another context waits for writeLock().
    std::shared_lock<std::shared_mutex> readLock() const { return std::shared_lock<std::shared_mutex>(m_mutex); }
    std::unique_lock<std::shared_mutex> writeLock() { return std::unique_lock<std::shared_mutex>(m_mutex); }
    // The images of this context, or null when the cache holds another's.
    const Images* current(const Use& use) const;
    // The images of this context; another context forgets the old images.
    Images& images(const Use& use);

private:
    mutable std::shared_mutex m_mutex;
    bool m_used = false;
    MappingType m_kind = Jordan_Wigner;
    std::size_t m_max_index = 0;
    std::vector<std::size_t> m_segments;
    Images m_images;
};

// ---------------------------------------------------------------- Jordan-Wigner

PauliOperator JordanWignerTransform(const FermionOperator& fermion);
PauliOperator JordanWignerTransform(const FermionOperator& fermion, TermImageCache& cache);
VarPauliOperator JordanWignerTransform(const VarFermionOperator& fermion);
// Product of the images of the term's ladder operators (coefficient not applied).
PauliOperator JordanWignerTermTransform(const LadderActs& acts);

// ---------------------------------------------------------------- parity

PauliOperator ParityTransform(const FermionOperator& fermion);
PauliOperator ParityTransform(const FermionOperator& fermion, TermImageCache& cache);
VarPauliOperator ParityTransform(const VarFermionOperator& fermion);
// maxIndex: the largest mode of the whole operator; every X tail reaches it.
PauliOperator ParityTermTransform(const LadderActs& acts, std::size_t maxIndex);

// ---------------------------------------------------------------- Bravyi-Kitaev

PauliOperator BravyiKitaevTransform(const FermionOperator& fermion);
PauliOperator BravyiKitaevTransform(const FermionOperator& fermion, TermImageCache& cache);
VarPauliOperator BravyiKitaevTransform(const VarFermionOperator& fermion);
// Fenwick tree over a..b: each range's midpoint becomes a child of its last index.
void buildFenwickTree(std::size_t a, std::size_t b, IndexMap& children);
PauliOperator BravyiKitaevTermTransform(const LadderActs& acts, const IndexMap& parity, const IndexMap& remainder,
                                        const IndexMap& update);

// ---------------------------------------------------------------- segment parity

PauliOperator SegmentParityTransform(const FermionOperator& fermion, std::vector<std::size_t> segments);
PauliOperator SegmentParityTransform(const FermionOperator& fermion, std::vector<std::size_t> segments,
                                     TermImageCache& cache);
VarPauliOperator SegmentParityTransform(const VarFermionOperator& fermion, std::vector<std::size_t> segments);
// 2 for every factor 2 of n, then the odd rest when it is not 1; empty for 0 and 1.
std::vector<std::size_t> defaultSegmentList(std::size_t n);
// Gives the last index of every nested segment the other indices of the largest
// segment it closes. A count of 0 raises std::invalid_argument.
void buildSegmentTree(IndexList indices, std::vector<std::size_t> segments, IndexMap& segmentMap);
void buildSegmentParitySets(std::size_t n, std::vector<std::size_t> segments, IndexTable& members,
                            IndexTable& parity, IndexTable& children, IndexTable& update, IndexTable& remainder);
PauliOperator SegmentParityTermTransform(const LadderActs& acts, const IndexTable& parity, const IndexTable& update,
                                         const IndexTable& remainder);
// values[node] plus the subtree sums of its children.
std::uint64_t subtreeSum(std::size_t node, std::vector<std::uint64_t> values, const IndexMap& children);

// ---------------------------------------------------------------- selection

// An unknown kind gives an empty operator.
PauliOperator fermion2pauli(const FermionOperator& fermion, MappingType kind);
PauliOperator fermion2pauli(const FermionOperator& fermion, MappingType kind, TermImageCache& cache);
VarPauliOperator fermion2pauli(const VarFermionOperator& fermion, MappingType kind);

// ---------------------------------------------------------------- operator transforms

// Interleaved spin orbitals (alpha 2p, beta 2p+1) to blocked ones (alpha p, beta p+h).
void reorderSpinOrbitals(FermionOperator& fermion);
void reorderSpinOrbitals(VarFermionOperator& fermion);

// Drops the qubits that hold the alpha parity (largest index / 2) and the total
// parity (largest index) of a Bravyi-Kitaev operator in blocked order, replacing
// their Z factors by the values of a state with N_alpha = N_beta = N / 2 (the
// sector of a closed-shell reference). An odd count leaves the operator unchanged.
// Given the alpha count, an even count whose alpha share is not half raises
// std::runtime_error instead of reducing into the wrong sector.
void reduceTwoQubits(PauliOperator& pauli, std::size_t electrons);
void reduceTwoQubits(VarPauliOperator& pauli, std::size_t electrons);
void reduceTwoQubits(PauliOperator& pauli, std::size_t electrons, std::size_t alphaElectrons);
void reduceTwoQubits(VarPauliOperator& pauli, std::size_t electrons, std::size_t alphaElectrons);

// i (T - T^dagger): the Hermitian generator of the unitary coupled-cluster operator.
PauliOperator transCC2UCC(const PauliOperator& cc);
VarPauliOperator transCC2UCC(const VarPauliOperator& cc);

// ---------------------------------------------------------------- evolution with var coefficients

// Trotter circuit of exp(-i H t) whose RZ angles are expressions of the real parts
// of the coefficients (the numeric family is in Components/HamiltonianSimulation).
Variational::VariationalQuantumCircuit simulateAllTerms(const QVec& qubits, const VarPauliOperator& hamiltonian,
                                                        double t, std::size_t slices);
Variational::VariationalQuantumCircuit simulateOneTerm(const QVec& qubits, const QPauliMap& term,
                                                       const Variational::var& coefficient, double dt);
Variational::VariationalQuantumCircuit simulateParityTerm(const QVec& qubits, const Variational::var& coefficient,
                                                          double dt);

} // namespace Vessan
