// The initial state: the Hartree-Fock circuits under each mapping (and after the
// two-qubit reduction) and the initial parameters.
#include "algorithms/Zarnex.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "algorithms/ZarnexLog.h"
#include "geometry/CCParameters.h"

namespace Vessan {
namespace {

// Spin-orbital occupations of the Hartree-Fock state: interleaved (alpha 2p,
// beta 2p + 1) or, reordered, all alpha orbitals before all beta ones.
std::vector<std::uint64_t> occupations(std::size_t n, std::size_t e, bool blocked)
{
    std::vector<std::uint64_t> occ(n, 0);
    if (!blocked) {
        for (std::size_t i = 0; i < e; ++i)
            occ[i] = 1;
        return occ;
    }
    // Takes n as even, alpha in the first half and beta in the second: n = 8 and e = 4 fill 0, 1,
    // 4 and 5.
    for (std::size_t j = 0; j < e / 2; ++j) {
        occ[j] = 1;
        occ[j + n / 2] = 1;
    }
    // The unpaired electron goes to the next alpha orbital: n = 8 and e = 3 fill 0, 4 and then 1.
    if (e % 2 == 1)
        occ[e / 2] = 1;
    return occ;
}

// Qubits flipped by the X gates of the Hartree-Fock state under the mapping.
std::vector<bool> flippedQubits(const std::vector<std::uint64_t>& occ, MappingType kind)
{
    const std::size_t n = occ.size();
    std::vector<bool> flip(n, false);
    if (kind == Jordan_Wigner) {
        for (std::size_t i = 0; i < n; ++i)
            flip[i] = occ[i] == 1;
    } else if (kind == Parity) {
        // Each qubit holds the parity of all occupations up to its own, so the sum runs on across
        // the loop: 1, 1, 1, 0 gives sums 1, 2, 3, 3 and flips qubits 0, 2 and 3.
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            flip[i] = (sum += occ[i]) % 2 == 1;
    } else if (kind == Bravyi_Kitaev) {
        IndexMap tree;
        // Needs n of at least 1, since n - 1 is unsigned and would wrap; both callers ensure it.
        buildFenwickTree(0, n - 1, tree);
        for (std::size_t i = 0; i < n; ++i)
            flip[i] = subtreeSum(i, occ, tree) % 2 == 1;
    } else if (kind == SegmentParity) {
        IndexList indices(n);
        for (std::size_t i = 0; i < n; ++i)
            indices[i] = i;
        IndexMap tree;
        // An odd n is not split: it becomes a single segment of n qubits.
        buildSegmentTree(indices, n % 2 == 0 ? defaultSegmentList(n) : std::vector<std::size_t>{n}, tree);
        for (std::size_t i = 0; i < n; ++i) {
            // Starts from the qubit's own occupation and adds those the tree lists for it; a qubit
            // without an entry keeps just its own.
            std::uint64_t count = occ[i];
            auto found = tree.find(i);
            if (found != tree.end())
                for (std::size_t j : found->second)
                    count += occ[j];
            flip[i] = count % 2 == 1;
        }
    }
    return flip;
}

} // namespace

// ---------------------------------------------------------------- initial state

QCircuit Zarnex::getHartreeFockCircuit(const QVec& qubits, std::size_t electrons, MappingType kind) const
{
    QCircuit circuit;
    const std::size_t n = qubits.size();
    // More electrons than qubits would make occupations() write past its vector, so the result is
    // an empty circuit, not an error.
    if (n == 0 || n < electrons)
        return circuit;
    // Every mapping follows the occupations: reordered, the first qubits are all alpha.
    const std::vector<bool> flip = flippedQubits(occupations(n, electrons, reorder), kind);
    for (std::size_t i = 0; i < n; ++i)
        if (flip[i])
            circuit << X(qubits[i]);
    return circuit;
}

// Ignores the reorder setting and builds the full register in blocked order, because the two
// dropped positions hold these parities only when alpha precedes beta.
QCircuit Zarnex::getReducedHartreeFockCircuit(const QVec& qubits, std::size_t electrons) const
{
    QCircuit circuit;
    // Adds back the two removed qubits, so that the flips are worked out on the full register.
    const std::size_t n = qubits.size() + 2;
    if (n < electrons)
        return circuit;
    // The reduction drops the qubits of the alpha parity (n / 2 - 1) and of the total parity (n - 1).
    const std::vector<bool> flip = flippedQubits(occupations(n, electrons, true), Bravyi_Kitaev);
    // Stopping at i + 1 < n leaves out the last qubit, and kept advances only for retained ones:
    // with n = 8, positions 0, 1, 2, 4, 5, 6 map to qubits 0 to 5.
    for (std::size_t i = 0, kept = 0; i + 1 < n; ++i) {
        if (i == n / 2 - 1)
            continue;
        if (flip[i])
            circuit << X(qubits[kept]);
        ++kept;
    }
    return circuit;
}

std::vector<double> Zarnex::initializePara(std::size_t count, const AmplitudeTensor& amplitudes)
{
    std::vector<double> para(count, 0.0);
    const bool fromAmplitudes = init_para_type == static_cast<int>(InitParaType::MP2) ||
                                init_para_type == static_cast<int>(InitParaType::CCSD);
    // Amplitudes serve only a ucc ansatz with doubles; otherwise MP2 and CCSD fall through to the
    // final warning and return zeros.
    if (ansatz == "ucc" && ansatz_options["excited_level"].find('D') != std::string::npos && fromAmplitudes) {
        const bool restricted = ansatz_options["restricted"] == "T";
        return getParaFromAmplitudes(amplitudes, static_cast<int>(nocc), static_cast<int>(nvir),
                                     static_cast<int>(count), restricted);
    }
    if (init_para_type == static_cast<int>(InitParaType::input)) {
        // Missing inputs stay 0 and surplus ones are ignored.
        for (std::size_t i = 0; i < count && i < input_paras.size(); ++i)
            para[i] = input_paras[i];
    } else if (init_para_type == static_cast<int>(InitParaType::Random)) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // Gives steps of 0.01 from 0.00 to 6.27, just under 2 pi: a draw of 1000 becomes 372, then
        // 3.72.
        for (double& value : para)
            value = static_cast<double>(std::rand() % 628) / 100.0;
    } else if (init_para_type == static_cast<int>(InitParaType::Zero)) {
        ZARNEX_LOG("Zarnex::initializePara", info, "Initialize all parameters to 0!");
    } else {
        ZARNEX_LOG("Zarnex::initializePara", warn, "Warnning: Unknow InitParaType !");
    }
    return para;
}

} // namespace Vessan
