// Gate fusion: on a flattened program copy, runs of gates acting only on the
// qubits of one anchor gate (one qubit, then two) become one gate whose
// matrix is their product, computed on a small back end in unitary mode.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/Utilities/Tools/QStatMatrix.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"

namespace Vessan {

namespace {

std::shared_ptr<AbstractQGateNode> gateNode(const std::shared_ptr<QNode>& node)
{
    if (!node || node->getNodeType() != GATE_NODE)
        return nullptr;
    return std::dynamic_pointer_cast<AbstractQGateNode>(node);
}

std::vector<int> targetAddresses(const AbstractQGateNode& gate)
{
    QVec targets;
    gate.getQuBitVector(targets);
    std::vector<int> addresses;
    for (Qubit* qubit : targets)
        addresses.push_back(static_cast<int>(qubit->getQubitAddr()));
    return addresses;
}

bool isTwoQubitRotation(int type)
{
    return type == RYY_GATE || type == RXX_GATE || type == RZZ_GATE || type == RZX_GATE;
}

// A gate a scan may take into a group or step past: one without controls and
// with targets, and not a barrier. Anything else (another node kind, a
// controlled gate, a barrier) ends the scan.
bool scannable(const std::shared_ptr<AbstractQGateNode>& gate)
{
    return gate && gate->getControlQubitNum() == 0 && gate->getTargetQubitNum() > 0 &&
           gate->getQGate()->getGateType() != BARRIER_GATE;
}

bool isAnchor(const std::shared_ptr<AbstractQGateNode>& gate, int width)
{
    return scannable(gate) && !isTwoQubitRotation(gate->getQGate()->getGateType()) &&
           gate->getTargetQubitNum() == static_cast<std::size_t>(width);
}

// The matrix the gate applies, conjugate-transposed for a daggered node.
QStat appliedMatrix(const AbstractQGateNode& gate)
{
    QStat matrix;
    gate.getQGate()->getMatrix(matrix);
    if (gate.isDagger())
        daggerMatrix(matrix);
    return matrix;
}

QStat transposed(const QStat& matrix, std::size_t dimension)
{
    QStat result(matrix.size());
    for (std::size_t r = 0; r < dimension; ++r)
        for (std::size_t c = 0; c < dimension; ++c)
            result[c * dimension + r] = matrix[r * dimension + c];
    return result;
}

// The product of the group's gates, latest leftmost, as a 2^n x 2^n matrix
// whose index bit k is local qubit k. Each gate is read in its own
// convention: a two-qubit gate's first target is the high bit of its matrix,
// an oracle's first target the low bit.
QStat groupUnitary(std::vector<QGate>& gates, const std::vector<std::size_t>& addresses)
{
    auto local = [&](int address) {
        return static_cast<std::size_t>(std::lower_bound(addresses.begin(), addresses.end(),
                                                         static_cast<std::size_t>(address)) -
                                        addresses.begin());
    };
    const std::size_t n = addresses.size();
    CPUImplQPU<double> unitary;
    unitary.initIdentityMatrix(2 * n, {});
    for (QGate& gate : gates) {
        const std::vector<int> targets = targetAddresses(gate);
        QStat matrix = appliedMatrix(gate);
        if (gate.getQGate()->getOperationNum() < 0) {
            Qnum locals;
            for (int address : targets)
                locals.push_back(local(address));
            QStat oracle = transposed(matrix, std::size_t(1) << locals.size());
            unitary.applyMultiQubitGate(locals, oracle, false);
        } else if (targets.size() == 1) {
            unitary.applySingleGateMatrix(local(targets[0]), matrix);
        } else {
            unitary.applyDoubleGateMatrix(local(targets[1]), local(targets[0]), matrix);
        }
    }
    return unitary.getQState();
}

// The distinct target qubits of a group, ascending by address: address k
// becomes local qubit k.
struct GroupQubits
{
    explicit GroupQubits(std::vector<QGate>& gates)
    {
        std::map<std::size_t, Qubit*> qubits;
        for (QGate& gate : gates) {
            QVec targets;
            gate.getQuBitVector(targets);
            for (Qubit* qubit : targets)
                qubits.emplace(qubit->getQubitAddr(), qubit);
        }
        for (const auto& entry : qubits) {
            addresses.push_back(entry.first);
            handles.push_back(entry.second);
        }
    }

    std::vector<std::size_t> addresses;
    QVec handles;
};

// The 4x4 matrix with its two index bits exchanged.
QStat swapQubitOrder(const QStat& matrix)
{
    const std::size_t swapped[4] = {0, 2, 1, 3};
    QStat result(16);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            result[swapped[r] * 4 + swapped[c]] = matrix[r * 4 + c];
    return result;
}

} // namespace

void QVM::_merge_gate_runs(QProg& prog, int width)
{
    // One scan from the anchor's neighbour towards stop, one node at a time
    // (step), appending the gates that fit to the group.
    auto scan = [&](const AbstractQGateNode& anchor, NodeIter it, const NodeIter& stop, NodeIter (NodeIter::*step)() const,
                    std::vector<NodeIter>& group) {
        std::vector<int> open = targetAddresses(anchor);
        for (; it != stop; it = (it.*step)()) {
            std::shared_ptr<AbstractQGateNode> node = gateNode(*it);
            if (!scannable(node))
                return;
            QGate gate(node);
            if (!_narrow_open_qubits(open, gate))
                group.push_back(it);
            else if (open.empty())
                return;
        }
    };
    NodeIter current = prog.getLastNodeIter();
    while (current != prog.getHeadNodeIter() && current.getPCur() != nullptr) {
        std::shared_ptr<AbstractQGateNode> anchor = gateNode(*current);
        if (isAnchor(anchor, width)) {
            std::vector<NodeIter> group{current};
            scan(*anchor, current.getNextIter(), prog.getEndNodeIter(), &NodeIter::getNextIter, group);
            std::reverse(group.begin(), group.end());
            scan(*anchor, current.getPreIter(), prog.getHeadNodeIter(), &NodeIter::getPreIter, group);
            if (group.size() >= 2)
                _replace_gate_group(prog, current, group);
        }
        current = current.getPreIter();
    }
}

bool QVM::_narrow_open_qubits(std::vector<int>& open, QGate& gate)
{
    if (gate.getControlQubitNum() > 0)
        return true;
    const std::vector<int> targets = targetAddresses(gate);
    if (targets.empty())
        return false;
    const bool fits = std::all_of(targets.begin(), targets.end(), [&](int address) {
        return std::find(open.begin(), open.end(), address) != open.end();
    });
    if (fits)
        return false;
    for (int address : targets) {
        auto found = std::find(open.begin(), open.end(), address);
        if (found != open.end())
            open.erase(found);
    }
    return true;
}

void QVM::_replace_gate_group(QProg& prog, NodeIter& current, std::vector<NodeIter>& group)
{
    std::vector<QGate> gates;
    for (const NodeIter& it : group)
        gates.emplace_back(gateNode(*it));
    QGate fused = _generate_operation(gates);
    prog.insertQNode(current, std::dynamic_pointer_cast<QNode>(fused.getImplementationPtr()));
    current = current.getNextIter();
    for (NodeIter it : group)
        prog.deleteQNode(it);
}

QGate QVM::_generate_operation(std::vector<QGate>& gates)
{
    for (QGate& gate : gates) {
        std::vector<int> targets = targetAddresses(gate);
        std::sort(targets.begin(), targets.end());
        if (std::adjacent_find(targets.begin(), targets.end()) != targets.end())
            VESSAN_THROW(std::invalid_argument, "Vessan::QVM::_generate_operation", "have the same qubit ");
    }
    const std::size_t count = GroupQubits(gates).addresses.size();
    return count <= 2 ? _generate_small_operation(gates, count) : _generate_multi_operation(gates, count);
}

QGate QVM::_generate_small_operation(std::vector<QGate>& gates, std::size_t qubit_count)
{
    const GroupQubits group(gates);
    const QStat unitary = groupUnitary(gates, group.addresses);
    if (qubit_count == 1)
        return U4(group.handles[0], unitary);
    // A two-qubit gate's matrix holds its first qubit on the high index bit.
    return QDouble(group.handles[0], group.handles[1], swapQubitOrder(unitary));
}

QGate QVM::_generate_multi_operation(std::vector<QGate>& gates, std::size_t qubit_count)
{
    const GroupQubits group(gates);
    // An oracle's matrix holds its first qubit on the low index bit, as here.
    return QOracle(group.handles, groupUnitary(gates, group.addresses), 1e-10);
}

} // namespace Vessan
