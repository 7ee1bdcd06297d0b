/*
 * Numbers the gate types with consecutive codes from 0, keeping -1 for undefined, and checks seven
 * of the codes at compile time.
 */
#pragma once
// Gate-type codes shared by gates, back-end dispatch, noise tables and the IR writer.

namespace Vessan {

enum GateType : int
{
    GATE_UNDEFINED = -1,
    I_GATE = 0,
    P0_GATE,
    P1_GATE,
    PAULI_X_GATE,
    PAULI_Y_GATE,
    PAULI_Z_GATE,
    X_HALF_PI,
    Y_HALF_PI,
    Z_HALF_PI,
    P_GATE,
    HADAMARD_GATE,
    T_GATE,
    S_GATE,
    RX_GATE,
    RY_GATE,
    RZ_GATE,
    RPHI_GATE,
    U1_GATE,
    U2_GATE,
    U3_GATE,
    U4_GATE,
    CU_GATE,
    CNOT_GATE,
    CZ_GATE,
    CP_GATE,
    MS_GATE,
    RYY_GATE,
    RXX_GATE,
    RZZ_GATE,
    RZX_GATE,
    CPHASE_GATE,
    ISWAP_THETA_GATE,
    ISWAP_GATE,
    SQISWAP_GATE,
    SWAP_GATE,
    TWO_QUBIT_GATE,
    P00_GATE,
    P11_GATE,
    TOFFOLI_GATE,
    ORACLE_GATE,
    CORACLE_GATE,
    ECHO_GATE,
    BARRIER_GATE,
    NoiseSingle_GATE,
    NoiseDouble_GATE
};

// Inserting a name shifts every later code: one added after I_GATE would make RYY_GATE 27 and stop
// the build. Swapping two unpinned neighbours such as RZZ_GATE and RZX_GATE passes unnoticed.
static_assert(RYY_GATE == 26 && RXX_GATE == 27 && CPHASE_GATE == 30 && TWO_QUBIT_GATE == 35 &&
                  ORACLE_GATE == 39 && BARRIER_GATE == 42 && NoiseDouble_GATE == 44,
              "gate-type codes are fixed numbers");

} // namespace Vessan
