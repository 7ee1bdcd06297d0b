/*
 * Checks the two-way table between gate class names and GateType codes. Fixed samples pin single
 * entries, a sweep over the code range sends each named type to its name and back, and lookups of
 * unknown names or types must throw and log the same location.
 */
#include <gtest/gtest.h>

#include "Core/Utilities/Tools/TransformQGateType.h"
#include "GateTestSupport.h"

namespace Vessan {

TEST(TransformQGateType, NamesAndTypesBothWays)
{
    auto& table = TransformQGateType::getInstance();
    EXPECT_EQ(table["CNOT"], CNOT_GATE);
    EXPECT_EQ(table["QDoubleGate"], TWO_QUBIT_GATE);
    EXPECT_EQ(table["OracularGate"], ORACLE_GATE);
    EXPECT_EQ(table["I"], I_GATE);
    // Literal numbers pin the codes themselves: RYY comes before RXX.
    EXPECT_EQ(table["RYY"], 26);
    EXPECT_EQ(table["RXX"], 27);
    EXPECT_EQ(table[TWO_QUBIT_GATE], "QDoubleGate");
    EXPECT_EQ(table[MS_GATE], "MS");
    EXPECT_EQ(table[CPHASE_GATE], "CPHASE");

    // Exactly the 37 types with a gate class have a name, and each round-trips.
    int named = 0;
    for (int code = GATE_UNDEFINED; code <= NoiseDouble_GATE; ++code) {
        const auto type = static_cast<GateType>(code);
        // Classless codes are skipped by number because looking one up throws. A type added to the
        // range without an entry here is looked up and also changes the final count.
        const bool classless = code == -1 || code == 1 || code == 2 || code == 36 || code == 37 || code == 38 ||
                               code == 40 || code == 43 || code == 44;
        if (classless)
            continue;
        ++named;
        // The inner lookup gives the name and the outer one the code, so two types sharing a name
        // would fail for at least one of them.
        EXPECT_EQ(table[table[type]], type);
    }
    EXPECT_EQ(named, 37);
}

TEST(TransformQGateType, UnknownNamesAndTypesFail)
{
    auto& table = TransformQGateType::getInstance();
    const std::vector<std::string> location{"Vessan::TransformQGateType::operator [] gate name is not support"};
    // Only the exact class name is a key; enumerator names such as CNOT_GATE are not.
    for (const char* name : {"cnot", "", "CNOT_GATE", "TWO_QUBIT_GATE"})
        gates_test::expectRefusal<std::invalid_argument>(
            {name, [&] { table[name]; }, "gate name is not support", location});
    for (GateType type : {P0_GATE, P00_GATE, TOFFOLI_GATE, NoiseSingle_GATE, GATE_UNDEFINED})
        gates_test::expectRefusal<std::invalid_argument>(
            {"a type without a class", [&] { table[type]; }, "gate name is not support", location});
}

} // namespace Vessan
