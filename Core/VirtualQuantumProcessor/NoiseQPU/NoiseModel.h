#pragma once
// The noise description handed to a machine's run. Runs read its rotation
// error and its two switches; a default model holds no noise at all.
#include <map>
#include <string>

namespace Vessan {

class NoiseModel
{
public:
    // Half of it is the largest deviation of a perturbed rotation angle.
    double getRotationError() const { return m_rotation_error; }
    // The run would insert noise nodes.
    bool isEnabled() const { return m_enabled; }
    // The run would draw the measured values again from read-out probabilities.
    bool isReadoutErrorEnabled() const { return m_readout_enabled; }
    // No read-out probabilities are kept, so every value stays as measured.
    void applyReadoutError(std::map<std::string, bool>& results) const {}

private:
    double m_rotation_error = 0;
    bool m_enabled = false;
    bool m_readout_enabled = false;
};

} // namespace Vessan
