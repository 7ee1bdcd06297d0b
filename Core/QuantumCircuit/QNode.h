#pragma once
// Base of every program node and the node-kind numbers walks dispatch on.

namespace Vessan {

enum NodeType : int
{
    UNDEFINED_NODE = -1,
    GATE_NODE = 0,
    CIRCUIT_NODE = 1,
    PROG_NODE = 2,
    MEASURE_NODE = 3,
    WHILE_NODE = 4,
    IF_NODE = 5,
    CLASSICAL_PROG_NODE = 6,
    // 7 is reserved: no node kind reports it.
    RESET_NODE = 8,
    NOISE_NODE = 9,
    DEBUG_NODE = 10
};

class QObject
{
};

class QNode : public QObject
{
public:
    virtual int getNodeType() const = 0;
    virtual ~QNode() = default;
};

} // namespace Vessan
