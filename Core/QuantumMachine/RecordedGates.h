#pragma once
// A program's gates as a flat list, recorded once from the execution visitor's
// calls and replayed on a back end for every shot: no tree walk, control lists
// or gate look-ups per gate. Programs with anything but gates (measurements,
// resets, noise or debug nodes) cannot be recorded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Core/VirtualQuantumProcessor/QPUImpl.h"

namespace Vessan {

class AbstractQuantumProgram;

struct RecordedGate
{
    enum class Kind : std::uint8_t
    {
        Single,
        ControlledSingle,
        Double,
        ControlledDouble,
        Multi,
        ControlledMulti
    };
    Kind kind = Kind::Single;
    std::size_t first = 0;
    std::size_t second = 0;
    // Multi-qubit targets.
    Qnum targets;
    // The call's qubit list (controls, then targets) for controlled kinds.
    Qnum qubits;
    QStat matrix;
    bool dagger = false;
    int type = 0;
};

// Thrown while recording a node that is not a gate.
struct NotRecordable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class RecordedGates
{
public:
    // Walks the program once; throws NotRecordable for a program with other nodes.
    static RecordedGates record(const std::shared_ptr<AbstractQuantumProgram>& program);

    // Applies the gates in order. The matrices and qubit lists are handed over
    // as copies in buffers of this object (a back end may change them), so
    // one object replays on one thread at a time.
    void replay(QPUImpl& qpu);

    std::size_t size() const { return gates.size(); }
    const std::vector<RecordedGate>& list() const { return gates; }

private:
    std::vector<RecordedGate> gates;
    QStat matrixBuffer;
    Qnum qubitBuffer;
    Qnum targetBuffer;
};

} // namespace Vessan
