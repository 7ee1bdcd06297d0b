#pragma once
// Makes an ansatz of one of the four kinds, by kind or by its lower-case name.
#include <cstddef>
#include <memory>
#include <string>

#include "ansatzs/AbstractAnsatz.h"

namespace Vessan {

enum class AnsatzType {
    UCC = 0,
    HardwareEfficient = 1,
    SymmetryPreserved = 2,
    UserDefine = 3,
};

class AnsatzFactory
{
public:
    // "ucc", "hardwareefficient", "symmetrypreserved" or "userdefine", exactly.
    static std::unique_ptr<AbstractAnsatz> makeAnsatz(const std::string& name, const QVec& qubits,
                                                      std::size_t electrons, AnsatzOptions options);
    static std::unique_ptr<AbstractAnsatz> makeAnsatz(const AnsatzType& kind, const QVec& qubits,
                                                      std::size_t electrons, AnsatzOptions options);
};

} // namespace Vessan
