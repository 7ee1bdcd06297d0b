/*
 * Builds the ansatz object for a requested kind and gives the caller sole ownership. The name
 * overload only translates text to a kind and forwards to the other overload, which picks the
 * concrete class. Both throw through unrecognized() when nothing matches, and options are moved
 * along without being inspected.
 */
#include "ansatzs/AnsatzFactory.h"

#include <map>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "ansatzs/HardwareEfficient.h"
#include "ansatzs/SymmetryPreserved.h"
#include "ansatzs/UCC.h"
#include "ansatzs/UserDefine.h"

namespace Vessan {

namespace {

// Being noreturn, it lets the kind overload end without a return value and guarantees that the
// name overload never dereferences an end iterator.
[[noreturn]] void unrecognized()
{
    VESSAN_LOCATION("Vessan::AnsatzFactory::makeAnsatz", "Unrecognized ansatz type");
    // The inner quote marks are part of what(), so code comparing the message must include them.
    throw std::runtime_error("\"Unrecognized ansatz type\"");
}

} // namespace

std::unique_ptr<AbstractAnsatz> AnsatzFactory::makeAnsatz(const std::string& name, const QVec& qubits,
                                                          std::size_t electrons, AnsatzOptions options)
{
    static const std::map<std::string, AnsatzType> kinds = {
        {"ucc", AnsatzType::UCC},
        {"hardwareefficient", AnsatzType::HardwareEfficient},
        {"symmetrypreserved", AnsatzType::SymmetryPreserved},
        {"userdefine", AnsatzType::UserDefine},
    };
    // Case matters: "ucc" finds AnsatzType::UCC, while "UCC" throws.
    auto found = kinds.find(name);
    if (found == kinds.end())
        unrecognized();
    return makeAnsatz(found->second, qubits, electrons, std::move(options));
}

std::unique_ptr<AbstractAnsatz> AnsatzFactory::makeAnsatz(const AnsatzType& kind, const QVec& qubits,
                                                          std::size_t electrons, AnsatzOptions options)
{
    switch (kind) {
    case AnsatzType::UCC:
        return std::make_unique<UCCAnsatz>(qubits, electrons, std::move(options));
    case AnsatzType::HardwareEfficient:
        return std::make_unique<HardwareEfficientAnsatz>(qubits, electrons, std::move(options));
    case AnsatzType::SymmetryPreserved:
        return std::make_unique<SymmetryPreservedAnsatz>(qubits, electrons, std::move(options));
    case AnsatzType::UserDefine:
        return std::make_unique<UserDefineAnsatz>(qubits, electrons, std::move(options));
    }
    // Reached when an integer cast gives a kind outside the enumerators, such as 4.
    unrecognized();
}

} // namespace Vessan
