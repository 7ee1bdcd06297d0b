// Real-chip work of the driver: the measurement programs of the Hamiltonian's
// terms go to the cloud chip as one batch; waiting turns the returned outcome
// probabilities into the energy.
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/QuantumCloud/OstrelMachine.h"
#include "algorithms/Zarnex.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/MachineTime.h"

namespace Vessan {

namespace {

// pi/2 rounded to twelve decimals, as the chip programs carry it.
const double kChipHalfPi = 1.570796326795;
// Pause after each unanswered query; with chip_wait = 30 the pauses add up to about a minute.
const std::chrono::seconds kPollPause(2);

// Gives the driver's machine as the cloud type without taking ownership. An empty pointer also
// fails the cast and raises the same error.
OstrelMachine& cloudMachine(const std::shared_ptr<QuantumMachine>& machine)
{
    auto* cloud = dynamic_cast<OstrelMachine*>(machine.get());
    if (!cloud)
        throw std::runtime_error("ERROR: the driver's machine is not the cloud machine (backend = ostrel)");
    return *cloud;
}

// Returns 0 for an even number of ones and 1 for an odd number: "011" gives 0, "001" gives 1.
// Leading zeros and the order of the bits make no difference.
int parity(const std::string& outcome)
{
    int ones = 0;
    for (char c : outcome)
        ones += c == '1';
    return ones % 2;
}

// Why the outcome maps cannot be the probabilities of the terms' measurements, or
// an empty text. A term of k factors measures k bits: its outcomes are k-bit texts
// (longer ones only with leading zeros), its values probabilities adding up to 1.
std::string invalidOutcomes(const PauliHamiltonian& terms, const std::vector<std::map<std::string, double>>& results)
{
    const double slack = 1e-9;
    const double sumSlack = 1e-3;
    // Counts result maps, not terms: constant terms are skipped here as in build_measure_programs,
    // which keeps each map beside its own term.
    std::size_t next = 0;
    for (std::size_t t = 0; t < terms.size(); ++t) {
        if (terms[t].first.empty())
            continue;
        // Too few maps is not reported here; get_energy_from_results compares the counts itself.
        if (next >= results.size())
            return {};
        const std::string name = "result " + std::to_string(next + 1);
        const std::size_t bits = terms[t].first.size();
        double total = 0.0;
        for (const auto& outcome : results[next++]) {
            const std::string& key = outcome.first;
            // Number of leading characters beyond the measured bits. For two bits, "0011" has high
            // = 2 and its first one at 2, so it passes; "0111" has a one at position 1 and is
            // refused.
            const std::size_t high = key.size() > bits ? key.size() - bits : 0;
            if (key.empty() || key.find_first_not_of("01") != std::string::npos ||
                key.find('1') < high)
                return name + " has the outcome \"" + key + "\", outside the " + std::to_string(bits) +
                       " measured qubit(s)";
            const double p = outcome.second;
            // The slack lets rounding just below 0 or just above 1 through.
            if (!std::isfinite(p) || p < -slack || p > 1.0 + slack)
                return name + " gives the outcome \"" + key + "\" the probability " + std::to_string(p);
            total += p;
        }
        // An empty map adds up to 0 and is refused here.
        if (!(std::fabs(total - 1.0) <= sumSlack))
            return name + "'s probabilities add up to " + std::to_string(total) + ", not 1";
    }
    return {};
}

// The text as the records show it: the run's secrets and the key the driver holds masked.
std::string chipFailureText(const SecretMask& secrets, const std::string& key, const std::string& text)
{
    // The key is learned by a copy, so the run's own mask stays unchanged.
    SecretMask mask = secrets;
    mask.learnValue(key);
    return mask.message(text);
}

} // namespace

// Estimates the task's time from the number of Hamiltonian entries times the shots and raises
// unless more than that is left. With 100 entries and 1000 shots the estimate is 100000 * 2 /
// 10000 = 20, so exactly 20 left is refused too.
void Zarnex::check_machine_time(double left)
{
    // Widened before multiplying, so that the product is formed in 64 bits.
    const std::uint64_t runs = static_cast<std::uint64_t>(pauli_hamiltonian.data().size()) *
                               static_cast<std::uint64_t>(shots);
    const double needed = static_cast<double>(runs) * 2 / 10000;
    if (needed >= left) {
        const std::string message = "ERROR: Not Enough Machine Time For This Task!!!!\n";
        writeErrorLog(message, 0);
        throw std::runtime_error(message + "Please Visit " + cloud_url + " for more information");
    }
}

// Makes one program per non-constant term, in the order of the terms: the shared state
// preparation, a change of basis for the term's factors, then the measurements. The results are
// matched to the terms by this order alone.
std::vector<QProg> Zarnex::build_measure_programs(const PauliHamiltonian& terms, AbstractAnsatz* circuitAnsatz,
                                                  const std::vector<double>& para, const QVec& qubits)
{
    requireMachineQubits(qubits, circuitAnsatz);
    QCircuit circuit;
    try {
        circuit = circuitAnsatz->circuit(para);
    } catch (const std::runtime_error& error) {
        // Whatever kind of runtime_error the ansatz raised, callers get a plain one with the same
        // text.
        throw std::runtime_error(error.what());
    }
    QProg base;
    // The barrier keeps the state preparation apart from the basis changes appended for each term.
    base << init_circuit << circuit << BARRIER(qubits);
    std::vector<ClassicalCondition> cbits = machine->allocateCBits(qubits.size());
    std::vector<QProg> programs;
    for (const auto& term : terms) {
        if (term.first.empty())
            continue;
        QProg program;
        program << base;
        for (const auto& factor : term.first) {
            // A measurement reads Z, so X and Y factors are rotated onto Z first: H turns X into
            // Z, and RX by pi/2 turns Y into Z with the same sign. Z factors need no gate.
            if (factor.second == 'X')
                program << H(qubits[factor.first]);
            else if (factor.second == 'Y')
                program << RX(qubits[factor.first], kChipHalfPi);
        }
        // Classical bits are numbered from 0 within each term, whatever the qubits: a term on
        // qubits 3 and 5 fills bits 0 and 1, which gives the k-bit outcomes invalidOutcomes
        // expects.
        std::size_t bit = 0;
        for (const auto& factor : term.first)
            program << Measure(qubits[factor.first], cbits[bit++]);
        programs.push_back(program);
    }
    return programs;
}

// Joins the molecule's name and the local time; the space that separates them is the first
// character of the time format.
std::string Zarnex::get_task_name() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof(text), " %Y-%m-%d %H:%M:%S", &local);
    return molecule_name + text;
}

// Builds the programs, sends them as one batch and returns the task id. The id is also kept in
// chip_task_id, where chipEnergy picks it up for the waiting step.
std::string Zarnex::submit_chip_task(AbstractAnsatz* circuitAnsatz, const PauliOperator& hamiltonian,
                                     const std::vector<double>& para)
{
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    OstrelMachine& cloud = cloudMachine(machine);
    const PauliHamiltonian terms = hamiltonian.to_hamiltonian_or_throw();
    std::vector<QProg> programs = build_measure_programs(terms, circuitAnsatz, para, qvec);
    if (chip_id != "72")
        throw std::runtime_error("The only available chip id is 72!!!");
    const std::string name = get_task_name();
    std::string task_id;
    try {
        // The cast keeps the value, as set_shots admits at most 65535.
        task_id = cloud.submit_real_chip_measure_batch(programs, static_cast<int>(shots), 72, chip_amend,
                                                       chip_mapping, chip_circuit_opt, name);
    } catch (const std::exception& error) {
        // Every failure of the submission is recorded, without the key.
        fail(chipFailureText(secret_mask, cloud_api_key, error.what()));
    }
    chemLog(__FILE__, __LINE__, "Zarnex::submit_chip_task", spdlog::level::info,
            "You have submitted a task with the task id {}", task_id);
    chip_task_id = task_id;
    return task_id;
}

// Polls the task until results arrive or chip_wait queries are used up, then checks them, computes
// the energy and books the machine time spent. left_machine_time must hold the balance from before
// the task, which chipEnergy reads first.
double Zarnex::get_energy_by_wait(const PauliOperator& hamiltonian, const std::string& task_id)
{
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    if (chip_wait < 0)
        throw std::runtime_error("Error: chip_wait should not be negative!!!");
    OstrelMachine& cloud = cloudMachine(machine);
    std::vector<OutcomeProbabilities> results;
    // With chip_wait = 0 no query is made and the task is reported as not finished.
    for (int attempt = 0; attempt < chip_wait;) {
        try {
            results = cloud.get_batch_task_result(task_id, false);
        } catch (const std::exception& error) {
            fail(chipFailureText(secret_mask, cloud_api_key,
                                 "The task " + task_id + " is failed!!!\n" + error.what()));
        }
        // An empty reply means the task is still pending; an exception means it failed and ends
        // the wait at once.
        if (!results.empty())
            break;
        ++attempt;
        chemLog(__FILE__, __LINE__, "Zarnex::get_energy_by_wait", spdlog::level::info, "Try {:4d}: waiting", attempt);
        std::this_thread::sleep_for(kPollPause);
    }
    if (results.empty()) {
        const std::string message = "The task " + task_id + " is not finished yet!";
        writeErrorLog(message, 0);
        error_status = 1;
        throw std::runtime_error(message);
    }
    const PauliHamiltonian terms = hamiltonian.to_hamiltonian_or_throw();
    // Checked before the energy is formed, so that bad outcomes are logged together with the task
    // id.
    const std::string invalid = invalidOutcomes(terms, results);
    if (!invalid.empty())
        fail("ERROR: the results of the chip task " + task_id + " are no measurement probabilities: " + invalid);
    const double energy = get_energy_from_results(terms, results);
    double left = 0.0;
    try {
        left = getLeftAmount(cloud_url, chip_id, cloud_api_key);
    } catch (const std::exception& error) {
        fail(chipFailureText(secret_mask, cloud_api_key, error.what()));
    }
    // Tasks are sent only with time to cover them: an account overdrawn after one does not add up.
    if (left < 0)
        fail(fmt::format("{}The reply after the task says more machine time was used than the account has ({} s left)",
                         kNoLeftMachineTime, left));
    // The old balance is needed for the difference before it is overwritten: 120 before and 95 now
    // give 25 used.
    used_machine_time = left_machine_time - left;
    left_machine_time = left;
    chemLog(__FILE__, __LINE__, "Zarnex::get_energy_by_wait", spdlog::level::info, "Used {} seconds machine time",
            used_machine_time);
    return energy;
}

// Adds each term's coefficient times its expectation value, which is the probability of even
// parity minus that of odd parity. Constant terms add their coefficient directly.
double Zarnex::get_energy_from_results(const PauliHamiltonian& terms,
                                       const std::vector<std::map<std::string, double>>& results) const
{
    // Every non-constant term has its map; constant terms (none, one or several) have none.
    std::size_t measured = 0;
    for (const auto& term : terms)
        measured += term.first.empty() ? 0 : 1;
    // Equal counts are what keeps the results[next++] below within range.
    if (measured != results.size())
        throw std::runtime_error("l1 = non-constant terms of the hamiltonian = " + std::to_string(measured) +
                                 " but l2 = measure_results.size() = " + std::to_string(results.size()) +
                                 "\n    l1 != l2");
    const std::string invalid = invalidOutcomes(terms, results);
    if (!invalid.empty())
        throw std::runtime_error("ERROR: the chip's results are no measurement probabilities: " + invalid);
    double energy = 0.0;
    std::size_t next = 0;
    for (const auto& term : terms) {
        if (term.first.empty()) {
            energy += term.second;
            continue;
        }
        double sum = 0.0;
        // A product of Z factors is +1 for an even number of ones and -1 for an odd number. For
        // "00": 0.7, "01": 0.2 and "11": 0.1 the sum is 0.7 - 0.2 + 0.1 = 0.6, and a coefficient
        // of 0.5 adds 0.3.
        for (const auto& outcome : results[next++])
            sum += parity(outcome.first) == 0 ? outcome.second : -outcome.second;
        energy += term.second * sum;
    }
    return energy;
}

// Reads the balance, then acts by chip_mode: "submit" sends the task and returns 0.0 as a
// placeholder, "query" fetches the task already named in chip_task_id, and "wait" does both and
// returns the energy.
double Zarnex::chipEnergy(AbstractAnsatz* circuitAnsatz, const std::vector<double>& para)
{
    try {
        left_machine_time = getLeftAmount(cloud_url, chip_id, cloud_api_key);
    } catch (const std::exception& error) {
        fail(chipFailureText(secret_mask, cloud_api_key, error.what()));
    }
    if (left_machine_time < 0)
        fail("ERROR: You do not have enough machine time");
    if (chip_mode == "submit" || chip_mode == "wait") {
        // The time check comes before the submission, so a task the balance cannot cover is never
        // sent; "query" skips it because it sends nothing.
        check_machine_time(left_machine_time);
        submit_chip_task(circuitAnsatz, pauli_hamiltonian, para);
    }
    if (chip_mode == "query" || chip_mode == "wait")
        return get_energy_by_wait(pauli_hamiltonian, chip_task_id);
    return 0.0;
}

} // namespace Vessan
