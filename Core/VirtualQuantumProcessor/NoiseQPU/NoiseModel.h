#pragma once
// The noise description handed to a machine's run: its rotation error, its
// two switches and its gate-noise table. A default model holds no noise at
// all, and no operation of the library switches one on.
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "Core/VirtualQuantumProcessor/NoiseQPU/GateNoiseTable.h"

namespace Vessan {

class NoiseModel
{
public:
    // Half of it is the largest deviation of a perturbed rotation angle.
    double getRotationError() const { return m_rotation_error; }
    // The run inserts noise nodes drawn from the table.
    bool isEnabled() const { return m_enabled; }
    // The run draws the measured values again from read-out probabilities.
    bool isReadoutErrorEnabled() const { return m_readout_enabled; }
    const GateNoiseTable& getGateNoiseTable() const { return m_table; }
    GateNoiseTable& getGateNoiseTable() { return m_table; }

    // Each value is drawn again from the read-out row of its bit's number
    // (the decimal number after the name's first character), when the table
    // holds one.
    void applyReadoutError(std::map<std::string, bool>& results) const;

private:
    double m_rotation_error = 0;
    bool m_enabled = false;
    bool m_readout_enabled = false;
    GateNoiseTable m_table;
};

// A process-wide mt19937_64, seeded from the clock in 100-nanosecond ticks;
// callers hold `mutex` while they draw.
struct NoiseEngine
{
    std::mt19937_64 engine;
    std::mutex mutex;
};

// Draws of the noise insertion for gates and measurements, and Kraus choices.
NoiseEngine& gateNoiseEngine();

// Below this a Kraus operator's probability taken as 1 minus the others' is
// too inexact to scale by: it is computed from the state instead.
constexpr double kKrausProbabilityFloor = 1.1920928955078125e-07;
// Draws of NoiseModel::applyReadoutError.
NoiseEngine& readoutEngine();
// Draws of the noise insertion for resets.
NoiseEngine& resetNoiseEngine();

// Restarts the three engines from fixed seeds, so that a test can replay a run.
void seedNoiseEngines(std::uint64_t seed);

} // namespace Vessan
