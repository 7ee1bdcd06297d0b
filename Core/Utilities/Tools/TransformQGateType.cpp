/*
 * Translates between gate names and gate-type codes through one table, which the constructor fills
 * and no method changes. Callers share a single instance; a name is found by key, a code by
 * walking the table, and either lookup throws std::invalid_argument when nothing matches.
 */
#include "Core/Utilities/Tools/TransformQGateType.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"

namespace Vessan {

namespace {
const char* const kUnsupported = "gate name is not support";
}

TransformQGateType& TransformQGateType::getInstance()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static TransformQGateType instance;
    return instance;
}

TransformQGateType::TransformQGateType()
    : m_qgate_type_map{
          {"X", PAULI_X_GATE},      {"Y", PAULI_Y_GATE},     {"Z", PAULI_Z_GATE},
          {"X1", X_HALF_PI},        {"Y1", Y_HALF_PI},       {"Z1", Z_HALF_PI},
          {"P", P_GATE},            {"H", HADAMARD_GATE},    {"T", T_GATE},
          {"S", S_GATE},            {"RX", RX_GATE},         {"RY", RY_GATE},
          {"RZ", RZ_GATE},          {"RPhi", RPHI_GATE},     {"U1", U1_GATE},
          {"U2", U2_GATE},          {"U3", U3_GATE},         {"U4", U4_GATE},
          {"CU", CU_GATE},          {"CP", CP_GATE},         {"RYY", RYY_GATE},
          {"RXX", RXX_GATE},        {"RZZ", RZZ_GATE},       {"RZX", RZX_GATE},
          {"CNOT", CNOT_GATE},      {"CZ", CZ_GATE},         {"CPHASE", CPHASE_GATE},
          {"SWAP", SWAP_GATE},      {"ISWAPTheta", ISWAP_THETA_GATE},
          {"ISWAP", ISWAP_GATE},    {"SQISWAP", SQISWAP_GATE},
          {"QDoubleGate", TWO_QUBIT_GATE},
          {"I", I_GATE},            {"ECHO", ECHO_GATE},     {"BARRIER", BARRIER_GATE},
          {"OracularGate", ORACLE_GATE},
          {"MS", MS_GATE},
      }
{
}

GateType TransformQGateType::operator[](std::string name)
{
    // The map's own operator[] would insert an unknown name with a zero code instead of failing.
    auto found = m_qgate_type_map.find(name);
    if (found == m_qgate_type_map.end())
        VESSAN_THROW(std::invalid_argument, "Vessan::TransformQGateType::operator []", kUnsupported);
    return found->second;
}

std::string TransformQGateType::operator[](GateType type)
{
    // The walk goes in name order, so a code entered under two names would give the alphabetically
    // first.
    for (const auto& entry : m_qgate_type_map) {
        if (entry.second == type)
            return entry.first;
    }
    VESSAN_THROW(std::invalid_argument, "Vessan::TransformQGateType::operator []", kUnsupported);
}

} // namespace Vessan
