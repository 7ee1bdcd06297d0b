#pragma once
// The writer of TavrenIR, the line-oriented text form of a program sent to
// the chip service: a header with the machine's allocation counts, then one
// or more lines per node.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/Traversal.h"
#include "Core/QuantumMachine/QuantumMachineInterface.h"

namespace Vessan {

class QProgToTavrenIR : public TraversalInterface<>
{
public:
    // The machine must outlive the writer.
    explicit QProgToTavrenIR(QuantumMachine* machine);
    virtual ~QProgToTavrenIR() = default;

    // Writes the header lines and the program's nodes.
    virtual void traversal(QProg& prog);
    // The lines joined by "\n", without a final line feed.
    virtual std::string getInstructions();

    void execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent) override;

protected:
    virtual void transformQGate(AbstractQGateNode* node);
    virtual void transformQMeasure(AbstractQuantumMeasure* node);
    virtual void transformQReset(AbstractQuantumReset* node);
    virtual void transformClassicalProg(AbstractClassicalProg* node);

private:
    std::string gateLine(const QGATE_SPACE::QuantumGate& gate, int type, const QVec& targets,
                         const QVec& controls) const;

    std::vector<std::string> m_instructs;
    std::map<int, std::string> m_gatetype;
    QuantumMachine* m_quantum_machine;
};

// The program's TavrenIR text for the machine on which its qubits and bits
// were allocated.
std::string transformQProgToTavrenIR(QProg& prog, QuantumMachine* machine);

// The text of a classical expression as written in QIF, QWHILE and
// classical-program lines ("c[0]==1"); parentheses only where the tree's
// grouping differs from operator precedence.
std::string classicalExpressionText(const CExpr* expr);

} // namespace Vessan
