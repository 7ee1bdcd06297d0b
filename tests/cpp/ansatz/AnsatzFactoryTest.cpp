// The factory makes each kind by name or by kind and refuses anything else.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ansatzs/AnsatzFactory.h"
#include "ansatzs/HardwareEfficient.h"
#include "ansatzs/SymmetryPreserved.h"
#include "ansatzs/UCC.h"
#include "ansatzs/UserDefine.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"

namespace Vessan {

namespace {

using CircuitTests::Qubits;

// Builds each kind through both overloads and expects the same class and parameter count from
// them. The cast tells the classes apart, and the count shows that the options reached the ansatz.
TEST(AnsatzFactory, MakesEachKindByNameAndByKind)
{
    Qubits q(4);
    // One map serves all four kinds, each of which is built from the same options. The counts
    // below belong to these values with 4 qubits and 2 electrons, so they need another look when
    // any of those change.
    const AnsatzOptions options = {{"pauli", "Z0"}, {"layer_number", "2"}, {"excited_level", "SD"}};
    struct Case {
        std::string name;
        AnsatzType kind;
        std::function<bool(AbstractAnsatz*)> isKind;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"ucc", AnsatzType::UCC, [](AbstractAnsatz* a) { return dynamic_cast<UCCAnsatz*>(a) != nullptr; }, 2},
        {"hardwareefficient", AnsatzType::HardwareEfficient,
         [](AbstractAnsatz* a) { return dynamic_cast<HardwareEfficientAnsatz*>(a) != nullptr; }, 32},
        {"symmetrypreserved", AnsatzType::SymmetryPreserved,
         [](AbstractAnsatz* a) { return dynamic_cast<SymmetryPreservedAnsatz*>(a) != nullptr; }, 6},
        {"userdefine", AnsatzType::UserDefine,
         [](AbstractAnsatz* a) { return dynamic_cast<UserDefineAnsatz*>(a) != nullptr; }, 1},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<AbstractAnsatz> byName = AnsatzFactory::makeAnsatz(c.name, q.vec, 2, options);
        const std::unique_ptr<AbstractAnsatz> byKind = AnsatzFactory::makeAnsatz(c.kind, q.vec, 2, options);
        EXPECT_TRUE(c.isKind(byName.get())) << c.name;
        EXPECT_TRUE(c.isKind(byKind.get())) << c.name;
        EXPECT_EQ(byName->getParaNum(), c.count) << c.name;
        EXPECT_EQ(byKind->getParaNum(), c.count) << c.name;
    }
}

// Names are matched exactly, so upper case or a leading space is refused, as is a number cast to a
// kind that does not exist.
TEST(AnsatzFactory, RefusesUnknownNamesAndKinds)
{
    Qubits q(4);
    const std::vector<std::function<void()>> calls = {
        [&] { AnsatzFactory::makeAnsatz("UCC", q.vec, 2, {}); },
        [&] { AnsatzFactory::makeAnsatz(" ucc", q.vec, 2, {}); },
        [&] { AnsatzFactory::makeAnsatz(static_cast<AnsatzType>(4), q.vec, 2, {}); },
    };
    for (const auto& call : calls) {
        // Created anew for each call, so the single expected location can only come from that
        // call.
        gates_test::CerrCapture err;
        try {
            call();
            ADD_FAILURE() << "made an unknown kind";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "\"Unrecognized ansatz type\"");
        }
        // The logged text has no quotes, while the message of the exception carries them.
        EXPECT_EQ(err.locations(), std::vector<std::string>{"Vessan::AnsatzFactory::makeAnsatz Unrecognized ansatz type"});
        EXPECT_NE(err.text().find("AnsatzFactory.cpp"), std::string::npos);
    }
}

// The conversion error must arrive with its own type: invalid_argument is not a runtime_error, so
// a factory that wrapped it would miss this catch and fail the test.
TEST(AnsatzFactory, ConstructionErrorsPassThrough)
{
    Qubits q(4);
    try {
        AnsatzFactory::makeAnsatz("hardwareefficient", q.vec, 2, {{"layer_number", "two"}});
        ADD_FAILURE() << "a layer count of letters";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    gates_test::CerrCapture err;
    // Six electrons do not fit on four qubits.
    EXPECT_THROW(AnsatzFactory::makeAnsatz(AnsatzType::UCC, q.vec, 6, {}), std::runtime_error);
    EXPECT_THROW(AnsatzFactory::makeAnsatz("userdefine", q.vec, 2, {}), std::runtime_error);
}

} // namespace

} // namespace Vessan
