// ADAPT-VQE: the excitation pool, the gradient operators and the loop that grows a
// user-defined fermion ansatz one excitation at a time.
#include "algorithms/AdaptVQE.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Components/Operator/FermionOperator.h"
#include "algorithms/Zarnex.h"
#include "ansatzs/AnsatzFactory.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/Excitations.h"

#define ADAPT_LOG(function, ...) chemLog(__FILE__, __LINE__, function, spdlog::level::info, __VA_ARGS__)

namespace Vessan {
namespace {

constexpr double kCommutatorThreshold = 1e-6;

// The two excitations and parameters of the test mode.
const char* const kTestExcitations = "11+ 10+ 2 3\n11+ 4+ 2 3";
const double kTestParameters[] = {-0.0989604633232083, 0.0383439212492865};
constexpr std::size_t kTestPoolSize = 6;

std::unique_ptr<AbstractAnsatz> userAnsatz(const QVec& qubits, std::size_t electrons,
                                           const std::map<std::string, std::string>& options)
{
    return AnsatzFactory::makeAnsatz("userdefine", qubits, electrons, options);
}

} // namespace

PauliOperator getAdaptCommutator(const PauliOperator& hamiltonian, const std::string& term, MappingType mapping)
{
    FermionOperator excitation(term, std::complex<double>(1.0, 0.0));
    // The mappings other than Jordan-Wigner size themselves from the largest index:
    // a zero-weighted term puts the excitation on the Hamiltonian's qubits.
    const std::size_t width = hamiltonian.get_max_index() + 1;
    if (excitation.get_max_index() + 1 < width)
        excitation.insertData(std::to_string(width - 1) + "+ " + std::to_string(width - 1),
                              std::complex<double>(0.0, 0.0));
    PauliOperator mapped = fermion2pauli(excitation, mapping);
    mapped.set_error_threshold(kCommutatorThreshold);
    mapped.mergeLikeTerms();
    PauliOperator generator = transCC2UCC(mapped);
    generator.set_error_threshold(kCommutatorThreshold);
    PauliOperator h = hamiltonian;
    h.set_error_threshold(kCommutatorThreshold);
    PauliOperator commutator = h * generator - generator * h;
    commutator.set_error_threshold(kCommutatorThreshold);
    commutator.mergeLikeTerms();
    PauliOperator result = transCC2UCC(commutator);
    result.set_error_threshold(kCommutatorThreshold);
    return result;
}

void Zarnex::getAdaptFermions(const PauliOperator& hamiltonian)
{
    const char* where = "Zarnex::getAdaptFermions";
    adapt_commutators.clear();
    adapt_pool = getExcitationList(qvec.size(), nelec, ansatz_options["excited_level"]);
    ADAPT_LOG(where, "get the commutators");
    for (std::size_t k = 0; k < adapt_pool.size(); ++k) {
        if (print_out)
            ADAPT_LOG(where, "index : {}/{}", k, adapt_pool.size());
        adapt_commutators.push_back(getAdaptCommutator(hamiltonian, adapt_pool[k], mapping).to_hamiltonian_or_throw());
    }
}

void Zarnex::getAdaptGrads(AbstractAnsatz* current, const std::vector<double>& para, const QVec& qubits)
{
    const char* where = "Zarnex::getAdaptGrads";
    adapt_grad_mean = 0.0;
    // No earlier pass's choice survives: an index is set only by a non-zero gradient.
    adapt_max_index = -1;
    double largest = 0.0;
    if (print_out)
        ADAPT_LOG(where, "get the gradients");
    if (adapt_commutators.empty())
        fail("ERROR: the ADAPT-VQE excitation pool is empty: no gradient to compute");
    const std::size_t count = adapt_commutators.size();
    // Every gradient is taken on the same state: its program is built once
    // (showing the circuit keeps its own path, which ends the run).
    const QProg state = show_circuit ? QProg() : stateProgram(qubits, para, current);
    for (std::size_t k = 0; k < count; ++k) {
        const PauliHamiltonian& commutator = adapt_commutators[k];
        const double g = std::fabs(
            show_circuit ? measuredExpectation(qubits, commutator, para, current, true)
            : noise_config_set ? machine->getHamiltonianExpectation(state, commutator, qubits, static_cast<int>(shots))
                               : machine->getHamiltonianExpectation(state, commutator, qubits));
        // Symmetry-equal gradients differ only in rounding, which follows the summation
        // order: a later one is chosen only when it is larger by more than that.
        if (g > largest * (1.0 + 1e-12)) {
            adapt_max_index = static_cast<int>(k);
            largest = g;
        }
        adapt_grad_mean += g;
        if (print_out)
            ADAPT_LOG(where, "index : {}/{} {} {:8f}", k + 1, count, k < adapt_pool.size() ? adapt_pool[k] : "", g);
    }
    adapt_grad_mean /= static_cast<double>(count);
}

void Zarnex::checkAdaptSettings()
{
    // A threshold that no mean gradient can fall below never ends the loop by gradients,
    // and a pass without any non-zero gradient has nothing to choose.
    if (!(adapt_grad_thre > 0.0))
        fail("ERROR: adapt_grad_thre should be positive, not " + fmt::format("{}", adapt_grad_thre));
    if (adapt_iters < 1)
        fail("ERROR: adapt_iters should be at least 1, not " + std::to_string(adapt_iters) +
             ": ADAPT-VQE without an iteration computes no energy");
    // The pool's excitations name interleaved spin orbitals (alpha 2k, beta 2k + 1).
    if (reorder)
        fail("ERROR: adapt-vqe does not support reorder = T: its excitations are built over interleaved spin "
             "orbitals");
}

QOptimizationResult Zarnex::getAdaptOptimizedData(int index, const PauliOperator& hamiltonian, const QVec& qubits)
{
    const char* where = "Zarnex::getAdaptOptimizedData";
    if (adapt_test) {
        testAdaptVQE();
        return QOptimizationResult();
    }
    checkAdaptSettings();
    getAdaptFermions(hamiltonian);
    if (adapt_pool.empty())
        fail("ERROR: the ADAPT-VQE excitation pool is empty: " + std::to_string(nelec) + " electrons in " +
             std::to_string(qvec.size()) + " spin orbitals leave no excitation of level \"" +
             ansatz_options["excited_level"] + "\"");
    adapt_ansatz_text.clear();
    // The excitations chosen for an earlier geometry are not this geometry's.
    ansatz_options.erase("fermion");
    std::vector<double> para;
    std::vector<double> iterationEnergies;
    std::unique_ptr<AbstractAnsatz> current;
    QOptimizationResult result;
    for (int i = 0; i < adapt_iters; ++i) {
        if (i == 0) {
            ansatz_options["null_circuit"] = "T";
            current = userAnsatz(qubits, nelec, ansatz_options);
        }
        ansatz_options["null_circuit"] = "F";
        getAdaptGrads(current.get(), para, qubits);
        if (adapt_grad_thre > adapt_grad_mean) {
            if (i > 0) {
                ADAPT_LOG(where, "Adapt gradients converged!");
                break;
            }
            fail("ERROR: more valid excitations should be used!");
        }
        if (adapt_max_index < 0 || !std::isfinite(adapt_grad_mean))
            fail("ERROR: ADAPT-VQE found no excitation with a finite non-zero gradient (mean gradient " +
                 fmt::format("{}", adapt_grad_mean) + ")");
        para.push_back(0.0);
        adapt_ansatz_text += adapt_pool[static_cast<std::size_t>(adapt_max_index)] + "\n";
        ansatz_options["fermion"] = adapt_ansatz_text;
        current = userAnsatz(qubits, nelec, ansatz_options);
        result = getOptimizedData(index, para, pauli_hamiltonian, qubits, current.get());
        iterationEnergies.push_back(result.fun_val);
        para = result.para;
        if (print_out) {
            ADAPT_LOG(where, "Adapt iter: {}, energy : {:.8f}", i + 1, result.fun_val);
            chemLogText(__FILE__, __LINE__, where, spdlog::level::info,
                        "Current excitations: \n" + adapt_ansatz_text);
            ADAPT_LOG(where, "Current optimal paras: ");
            for (double value : para)
                ADAPT_LOG(where, "{:.6f}", value);
        }
        if (i > 0 && adapt_energy_thre > std::fabs(iterationEnergies[i] - iterationEnergies[i - 1])) {
            ADAPT_LOG(where, "Adapt energies converged!");
            break;
        }
    }
    return result;
}

void Zarnex::testAdaptVQE()
{
    const char* where = "Zarnex::testAdaptVQE";
    ADAPT_LOG(where, "---- TEST ADAPT-VQE ----");
    ansatz_options["null_circuit"] = "F";
    ansatz_options["fermion"] = kTestExcitations;
    std::unique_ptr<AbstractAnsatz> fixed = userAnsatz(qvec, nelec, ansatz_options);
    const std::vector<double> para(std::begin(kTestParameters), std::end(kTestParameters));
    adapt_pool = getExcitationList(qvec.size(), nelec, "D");
    const PauliOperator hamiltonian = pauli_hamiltonian;
    for (std::size_t k = 0; k < std::min(kTestPoolSize, adapt_pool.size()); ++k) {
        const PauliHamiltonian gradient =
            getAdaptCommutator(hamiltonian, adapt_pool[k], mapping).to_hamiltonian_or_throw();
        const double g = std::fabs(measuredExpectation(qvec, gradient, para, fixed.get(), true));
        ADAPT_LOG(where, "index : {} {} {:8f}", k, adapt_pool[k], g);
    }
}

} // namespace Vessan

#undef ADAPT_LOG
