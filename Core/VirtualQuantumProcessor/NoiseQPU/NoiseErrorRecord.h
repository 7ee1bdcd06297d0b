#pragma once
// One noise error on one or two qubits, as a list of outcomes: each outcome
// has a probability, the matrices it applies and the positions (in the gate's
// qubit list) of the qubits they act on. A Kraus set (amplitude damping) is a
// single outcome whose matrices are the channel's Kraus operators; which one
// acts is chosen later from the state.
#include <cstddef>
#include <vector>

#include "Core/Foundation/QStat.h"

namespace Vessan {

enum NOISE_MODEL : int
{
    DAMPING_KRAUS_OPERATOR = 0,
    DEPHASING_KRAUS_OPERATOR = 1,
    BITFLIP_KRAUS_OPERATOR = 2,
    DEPOLARIZING_KRAUS_OPERATOR = 3,
    BIT_PHASE_FLIP_OPRATOR = 4,
    PHASE_DAMPING_OPRATOR = 5,
    DECOHERENCE_KRAUS_OPERATOR = 6,
    PAULI_KRAUS_MAP = 7,
    KRAUS_MATRIX_OPRATOR = 8,
    MIXED_UNITARY_OPRATOR = 9
};

struct NoiseErrorRecord
{
    unsigned qubitNum = 0;
    int model = 0;
    std::vector<double> probabilities;
    std::vector<std::vector<std::size_t>> qubitGroups;
    std::vector<std::vector<QStat>> opLists;
    // Row v: the probabilities of reading 0 and 1 when v was measured.
    std::vector<std::vector<double>> readoutProbabilities;

    void clear();
    // Builds the outcomes of model 0 to 5 with probability p on qubit_num (1 or 2)
    // qubits. A p outside [0, 1] (NaN included) leaves the record unchanged.
    void setNoiseModel(NOISE_MODEL model, double p, unsigned qubit_num);
};

// Row-major Pauli matrices.
QStat pauliI();
QStat pauliX();
QStat pauliY();
QStat pauliZ();

// The 4x4 matrix A (x) B: entry (2r + s, 2c + t) = A(r, c) B(s, t).
QStat kronecker(const QStat& a, const QStat& b);

// Drops zero matrices and merges matrices equal up to a positive factor, so a
// Kraus set keeps its channel with fewer operators.
std::vector<QStat> simplifyKrausSet(const std::vector<QStat>& matrices);

// 0 when a equals b times one factor of modulus 1 within precision, else -1.
int compareMatrixUpToPhase(const QStat& a, const QStat& b, double precision);

} // namespace Vessan
