#pragma once
// The noise-node interface: the qubits a noise operator acts on and the
// operator itself. Node classes come with the noise models.
#include "Core/QuantumMachine/QVec.h"
#include "Core/Utilities/Tools/QStat.h"

namespace Vessan {

class AbstractQNoiseNode
{
public:
    virtual ~AbstractQNoiseNode() = default;
    virtual QVec getQuBitVector() const = 0;
    virtual QStat getOps() = 0;
};

} // namespace Vessan
