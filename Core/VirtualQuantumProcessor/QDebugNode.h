#pragma once
// The interface through which a back end hands its state vector to a debug node.
#include <complex>
#include <vector>

#include "Core/Foundation/QStat.h"

namespace Vessan {

class AbstractQDebugNode
{
public:
    virtual ~AbstractQDebugNode() = default;
    // The node records the vector itself, not a copy: later gates show through.
    virtual void saveStateVector(std::vector<std::complex<float>>& state) = 0;
    virtual void saveStateVector(QStat& state) = 0;
};

} // namespace Vessan
