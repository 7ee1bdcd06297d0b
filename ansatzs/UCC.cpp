/*
 * Turns excitation amplitudes into a circuit: a fermionic cluster operator is generated, mapped to
 * Pauli strings, made into the generator i(T - T^dagger) and evolved over a time in slices.
 * Options are read during construction and settle the parameter count that the circuit overloads
 * and evolutionTerms check against. Templates carry the shared steps for plain numbers and for
 * variational expressions, so both follow the same path up to the simulation call. evolutionTerms
 * stops just before that call and hands out the generator with its time and slices.
 */
#include "ansatzs/UCC.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>

#include "Components/HamiltonianSimulation/HamiltonianSimulation.h"
#include "Components/Operator/OperatorTerms.h"
#include "Components/Operator/VarOperators.h"
#include "Core/Foundation/VessanException.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "ansatzs/CCExcitations.h"

namespace Vessan {

using Variational::var;
using Variational::VariationalQuantumCircuit;
using Complex = std::complex<double>;

namespace {

// Two strings are similar when they act on the same qubits, whatever their letters: X0 Y1 and Y0
// X1 both give "01XX". The trailing X's record how many qubits the string touches.
std::string similarityKey(const QPauliMap& map)
{
    std::string digits;
    for (const auto& entry : map)
        digits += std::to_string(entry.first);
    std::sort(digits.begin(), digits.end());
    return digits + std::string(map.size(), 'X');
}

bool keepSimilar(const Complex& c, double threshold)
{
    return std::fabs(c.real()) >= threshold || std::fabs(c.imag()) >= threshold;
}

// The parts are expressions here, so the choice rests on the values the variables hold when the
// circuit is built and is not revisited if they change later.
bool keepSimilar(const complex_var& c, double threshold)
{
    return std::fabs(OperatorTerms::evaluatePart(c.real())) >= threshold ||
           std::fabs(OperatorTerms::evaluatePart(c.imag())) >= threshold;
}

template <class T>
void deleteSimilar(PauliOp<T>& pauli)
{
    // Saved because the operator is replaced as a whole below, and its threshold has to be set
    // again afterwards.
    const double threshold = pauli.error_threshold();
    std::map<std::string, PauliTerm<T>> firstOfKey;
    // emplace leaves an existing key alone, so the first term in the operator's order stands for
    // its group and later ones are dropped, not added to it.
    for (const auto& term : pauli.data())
        firstOfKey.emplace(similarityKey(term.first.first), term);
    typename PauliOp<T>::PauliData kept;
    // Walking the map puts the surviving terms in key order instead of their former order, which
    // also becomes their order in the evolution.
    for (const auto& entry : firstOfKey)
        if (keepSimilar(entry.second.second, threshold))
            kept.push_back(entry.second);
    pauli = PauliOp<T>(kept);
    pauli.set_error_threshold(threshold);
}

// Overloaded on the coefficient type so that the generator template can ask for a zero without
// knowing whether it works with numbers or expressions.
Complex zeroCoefficient(const Complex&) { return {}; }
complex_var zeroCoefficient(const complex_var&) { return complex_var(var(0.0), var(0.0)); }

} // namespace

UCCAnsatz::UCCAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options)
    : AbstractAnsatz(qubits, electrons, std::move(options))
{
    setOptions();
}

UCCAnsatz::~UCCAnsatz() = default;

std::size_t UCCAnsatz::getParaNum() { return m_para_num; }

void UCCAnsatz::setOptions()
{
    readMapping("mapping method", m_mapping);
    readBool("reorder", m_reorder);
    if (const std::string* level = option("excited_level"))
        m_excited_level = *level;
    readBool("restricted", m_restricted);
    readBool("cutoff", m_cutoff);
    readBool("delete_similar", m_delete_similar);
    readDouble("evolution_time", m_evolution_time);
    readCount("slices", m_slices);
    // Has to come last: the count depends on the excitation level and the restricted flag read
    // above.
    nPara();
}

void UCCAnsatz::nPara()
{
    const std::size_t n = m_qubits.size();
    const std::size_t electrons = m_electron_num;
    if (n < electrons)
        VESSAN_THROW(std::runtime_error, "Vessan::UCCAnsatz::nPara", "Qubit num is less than electron num!");
    const std::size_t o = electrons / 2;
    // The check above guarantees n / 2 >= o, so this unsigned subtraction cannot wrap.
    const std::size_t v = n / 2 - o;
    const std::size_t s = o * v;
    std::size_t count = 0;
    // Spatial orbitals are counted, o occupied and v virtual. For 8 qubits and 4 electrons, o = v
    // = 2 and s = 4: unrestricted doubles give 4 * (5 * 2 - 2 + 1) / 2 = 18 and singles 8, so "SD"
    // needs 26; restricted it is 10 + 4 = 14. When o is 0, the wrapped 3 * o - 1 does no harm, as
    // s = 0 makes the product 0.
    if (m_excited_level.find('D') != std::string::npos)
        count += m_restricted ? s * (s + 1) / 2 : s * ((3 * o - 1) * v - o + 1) / 2;
    if (m_excited_level.find('S') != std::string::npos)
        count += m_restricted ? s : 2 * s;
    m_para_num = count;
}

template <class Param, class Coef>
FermionOp<Coef> UCCAnsatz::buildCC(const std::vector<Param>& params) const
{
    if (m_qubits.size() < m_electron_num)
        VESSAN_THROW(std::runtime_error, "Vessan::UCCAnsatz::getCC", "Qubit num is less than electron num.");
    // The flags passed here must be those nPara counted with, or the parameter list would not fit
    // the excitations. Its length is checked in circuit and evolutionTerms, not here.
    const CCExcitations::Settings settings{m_qubits.size(), m_electron_num, m_excited_level, m_restricted, m_cutoff};
    return FermionOp<Coef>(CCExcitations::generate<Param, Coef>(settings, params));
}

FermionOperator UCCAnsatz::getCC(const std::vector<double>& params) const
{
    return buildCC<double, Complex>(params);
}

VarFermionOperator UCCAnsatz::getCC(const std::vector<var>& params) const
{
    return buildCC<var, complex_var>(params);
}

// i(T - T^dagger) of the mapped operator. The mappings other than Jordan-Wigner,
// the reordering and the reduction size themselves from the operator's largest
// index, so T is made to span every spin orbital (with zero-weighted terms) even
// when the cutoff has left out every excitation into the last one: the generator
// then lives on the same qubits as the Hamiltonian.
template <class T>
PauliOp<T> UCCAnsatz::generator(FermionOp<T> cc) const
{
    // An odd qubit count is rounded down to whole orbital pairs, so 5 qubits span 4 spin orbitals
    // and last is 3.
    const std::size_t spinOrbitals = 2 * (m_qubits.size() / 2);
    const std::size_t last = spinOrbitals == 0 ? 0 : spinOrbitals - 1;
    const T zero = zeroCoefficient(T());
    // For 4 spin orbitals this adds "3+ 3" with weight zero: it raises the largest index without
    // changing the operator.
    if (spinOrbitals > 0 && cc.get_max_index() + 1 < spinOrbitals)
        cc.insertData(std::to_string(last) + "+ " + std::to_string(last), zero);
    // Reordering works on the fermionic operator, so it has to happen before the mapping.
    if (m_reorder)
        reorderSpinOrbitals(cc);
    PauliOp<T> mapped = mapToQubits(cc);
    if (m_reorder && m_mapping == Bravyi_Kitaev) {
        // The span is restored once more on the Pauli side, because the reduction reads the
        // largest index of the mapped operator, not of the fermionic one.
        if (spinOrbitals > 0 && mapped.get_max_index() + 1 < spinOrbitals)
            mapped.insertData("Z" + std::to_string(last), zero);
        reduceTwoQubits(mapped, m_electron_num);
    }
    PauliOp<T> ucc = transCC2UCC(mapped);
    // Several excitations can contribute to one Pauli string. linearRotations refuses a generator
    // that lists a string twice, so the merged form is also what it relies on.
    ucc.mergeLikeTerms();
    return ucc;
}

PauliOperator UCCAnsatz::mapToQubits(const FermionOperator& cc) const
{
    return fermion2pauli(cc, m_mapping, m_term_images);
}

VarPauliOperator UCCAnsatz::mapToQubits(const VarFermionOperator& cc) const { return fermion2pauli(cc, m_mapping); }

QCircuit UCCAnsatz::circuit(const std::vector<double>& params)
{
    if (params.size() != getParaNum())
        throw std::runtime_error("Wrong number of parameters");
    PauliOperator ucc = generator(getCC(params));
    if (m_delete_similar)
        deleteSimilarTerms(ucc);
    QCircuit circuit;
    circuit << simulateAllTerms(m_qubits, ucc.to_hamiltonian(), m_evolution_time, m_slices);
    return circuit;
}

bool UCCAnsatz::evolutionTerms(const std::vector<double>& params, PauliHamiltonian& terms, double& time,
                               std::size_t& slices)
{
    // Dropping similar terms depends on the values: no fixed structure then.
    if (m_delete_similar || params.size() != getParaNum())
        return false;
    // The same generator, time and slices as in the numeric circuit overload; a change to either
    // has to be made in both, or energies computed from these terms would belong to another
    // circuit.
    terms = generator(getCC(params)).to_hamiltonian();
    time = m_evolution_time;
    slices = m_slices;
    return true;
}

VariationalQuantumCircuit UCCAnsatz::circuit(const std::vector<var>& params)
{
    if (params.size() != getParaNum())
        VESSAN_THROW(std::runtime_error, "Vessan::UCCAnsatz::circuit", "Wrong number of parameters");
    VarPauliOperator ucc = generator(getCC(params));
    std::cout << "pauli U= " << ucc.to_string() << std::endl;
    // Applied to the finished generator, after like terms are merged, so the threshold sees whole
    // coefficients and not single contributions.
    if (m_delete_similar) {
        deleteSimilarTerms(ucc);
        std::cout << "puali U= " << ucc.to_string() << std::endl;
    }
    VariationalQuantumCircuit circuit;
    circuit.insert(simulateAllTerms(m_qubits, ucc, m_evolution_time, m_slices));
    return circuit;
}

void deleteSimilarTerms(PauliOperator& pauli) { deleteSimilar(pauli); }
void deleteSimilarTerms(VarPauliOperator& pauli) { deleteSimilar(pauli); }

} // namespace Vessan
