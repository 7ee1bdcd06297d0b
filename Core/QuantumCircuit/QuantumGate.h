/*
 * Declares concrete gates that can be built by name at run time. A gate class derives from
 * DynamicCreator once per signature it supports, and each such base registers a creator under
 * className() in the factory table of exactly that signature. The creator hands back a QuantumGate
 * pointer, so code that needs angles casts from there to one of the two angle interfaces. Matrix,
 * angles and type tag are separate members, and whatever sets one must keep the others in step.
 * Two macros stamp out the fixed and one-angle gates.
 */
#pragma once
// Gate objects: the pure description of one gate kind (type, operation count,
// parameters, matrix). Qubits, dagger and controls live on the gate node.
#include <string>

#include "Core/Foundation/GateType.h"
#include "Core/Foundation/QStat.h"
#include "Core/QuantumCircuit/QuantumGateFactory.h"

// The factory key of a gate class: its bare class name.
#define VESSAN_GATE_CLASS_NAME(Name) \
    static const char* className() { return #Name; }

namespace Vessan {
namespace QGATE_SPACE {

// Common root through which factory-made gates are held and deleted, hence the virtual destructor.
// It knows nothing of angles, because some gates have none.
class QuantumGate
{
public:
    virtual ~QuantumGate() = default;
    virtual int getOperationNum() const = 0;
    virtual void getMatrix(QStat& matrix) const = 0;
    virtual int getGateType() const { return gate_type; }
    // Changes only the tag; the stored matrix and angles stay as they were.
    virtual void setGateType(int type) { gate_type = type; }

protected:
    // Stays 0 until a constructor of a derived class sets it; U4 and QDoubleGate answer it
    // unchanged from getOperationNum.
    int operation_num = 0;
    int gate_type = GATE_UNDEFINED;
    QStat gate_matrix;
};

// Not derived from QuantumGate, so a QuantumGate pointer reaches it only by dynamic_cast, which
// yields null for a gate without these four angles.
class AbstractAngleParameter
{
public:
    virtual double getAlpha() const = 0;
    virtual double getBeta() const = 0;
    virtual double getGamma() const = 0;
    virtual double getDelta() const = 0;

protected:
    // Protected and non-virtual: deleting a gate through this interface does not compile, so
    // ownership has to stay with a pointer to the gate itself.
    ~AbstractAngleParameter() = default;
};

// The four angles kept by U4 and CU.
class FourAngleParameter : public AbstractAngleParameter
{
public:
    double getAlpha() const override { return alpha; }
    double getBeta() const override { return beta; }
    double getGamma() const override { return gamma; }
    double getDelta() const override { return delta; }

protected:
    ~FourAngleParameter() = default;
    // Stores the angles and nothing else, so a caller that changes them must also bring the gate's
    // matrix up to date.
    void setAngles(double a, double b, double g, double d)
    {
        alpha = a;
        beta = b;
        gamma = g;
        delta = d;
    }

    // Protected rather than private because the one-angle macro returns one of these directly:
    // getParameter of RX and RY reads gamma, that of RZ and CPHASE reads beta.
    double alpha = 0;
    double beta = 0;
    double gamma = 0;
    double delta = 0;
};

// Implemented by the gates of the one-angle macro only. RPhi, U2 and U3 lack it, so a cast to it
// fails on them.
class AbstractSingleAngleParameter
{
public:
    virtual double getParameter() const = 0;

protected:
    ~AbstractSingleAngleParameter() = default;
};

// ---- One-qubit gates ------------------------------------------------------

// e^{iα}·RZ(β)·RY(γ)·RZ(δ); the base of every one-qubit gate.
class U4 : public QuantumGate,
           public FourAngleParameter,
           public DynamicCreator<U4, double&, double&, double&, double&>,
           public DynamicCreator<U4, QuantumGate*>,
           public DynamicCreator<U4, QStat&>
{
public:
    // Every gate needs its own className, since DynamicCreator asks T::className() for the key. A
    // derived class without one would find the inherited function and register as "U4".
    VESSAN_GATE_CLASS_NAME(U4)
    U4();
    // The angles are taken by value although the registered signature uses double&. Factory
    // callers must therefore pass double variables, not literals, but changing a variable later
    // does not affect the gate.
    U4(double alpha, double beta, double gamma, double delta);
    explicit U4(const QStat& matrix);
    explicit U4(QuantumGate* gate_old);

    int getOperationNum() const override { return operation_num; }
    void getMatrix(QStat& matrix) const override;

protected:
    // Sets the matrix, the four angles and the type of a fixed construction.
    void assign(QStat matrix, double a, double b, double g, double d, int type);
    // Sets the angles from the matrix by the angle extraction.
    void extractAngles();
};

// Gates without parameters: a fixed matrix on the part of their base.
#define VESSAN_FIXED_GATE(Name, Base, ...)                                                           \
    class Name : public Base, public DynamicCreator<Name>, public DynamicCreator<Name, QuantumGate*> \
    {                                                                                                \
    public:                                                                                          \
        VESSAN_GATE_CLASS_NAME(Name)                                                                 \
        Name();                                                                                      \
        explicit Name(QuantumGate* gate_old);                                                        \
        __VA_ARGS__                                                                                  \
    };

// Each line registers two creators, one without arguments and one taking a QuantumGate pointer.
// For example, QuantumGateFactory<>::getInstance().createGate("H") runs new H() and returns a gate
// the caller must delete.
VESSAN_FIXED_GATE(I, U4)
VESSAN_FIXED_GATE(X, U4)
VESSAN_FIXED_GATE(Y, U4)
VESSAN_FIXED_GATE(Z, U4)
VESSAN_FIXED_GATE(X1, U4)
VESSAN_FIXED_GATE(Y1, U4)
VESSAN_FIXED_GATE(Z1, U4)
VESSAN_FIXED_GATE(H, U4)
VESSAN_FIXED_GATE(ECHO, U4)
VESSAN_FIXED_GATE(BARRIER, U4)
VESSAN_FIXED_GATE(T, U4)
VESSAN_FIXED_GATE(S, U4)

// Gates of one angle; Slot names the member that holds it.
#define VESSAN_ONE_ANGLE_GATE(Name, Base, Slot, ...)                         \
    class Name : public Base,                                                \
                 public AbstractSingleAngleParameter,                        \
                 public DynamicCreator<Name, double&>,                       \
                 public DynamicCreator<Name, QuantumGate*>                   \
    {                                                                        \
    public:                                                                  \
        VESSAN_GATE_CLASS_NAME(Name)                                         \
        explicit Name(double angle);                                         \
        explicit Name(QuantumGate* gate_old);                                \
        double getParameter() const override { return Slot; }                \
        __VA_ARGS__                                                          \
    };

VESSAN_ONE_ANGLE_GATE(RX, U4, gamma)
VESSAN_ONE_ANGLE_GATE(RY, U4, gamma)
VESSAN_ONE_ANGLE_GATE(RZ, U4, beta)
VESSAN_ONE_ANGLE_GATE(U1, U4, beta)
VESSAN_ONE_ANGLE_GATE(P, U4, beta)

class RPhi : public U4, public DynamicCreator<RPhi, double&, double&>, public DynamicCreator<RPhi, QuantumGate*>
{
public:
    // Of the two constructor arguments only phi has a getter and a member in this class; theta has
    // neither.
    VESSAN_GATE_CLASS_NAME(RPhi)
    RPhi(double theta, double phi);
    explicit RPhi(QuantumGate* gate_old);
    double getPhi() const { return m_phi; }

private:
    double m_phi = 0;
};

// Registered in the same two-angle table as RPhi, where the class name alone tells the creators
// apart. Swapping the names in a lookup would compile and build the other gate.
class U2 : public U4, public DynamicCreator<U2, double&, double&>, public DynamicCreator<U2, QuantumGate*>
{
public:
    VESSAN_GATE_CLASS_NAME(U2)
    U2(double phi, double lambda);
    explicit U2(QuantumGate* gate_old);
    double getPhi() const { return m_phi; }
    double getLambda() const { return m_lambda; }

private:
    // Held beside the four inherited U4 angles, which have their own getters. Code that alters one
    // set has to alter the other as well.
    double m_phi = 0;
    double m_lambda = 0;
};

// Offers two views of its angles: theta, phi and lambda from here, and alpha to delta through the
// inherited AbstractAngleParameter.
class U3 : public U4,
           public DynamicCreator<U3, double&, double&, double&>,
           public DynamicCreator<U3, QStat&>,
           public DynamicCreator<U3, QuantumGate*>
{
public:
    VESSAN_GATE_CLASS_NAME(U3)
    U3(double theta, double phi, double lambda);
    // Reads the top-left 2x2 block of a square matrix and drops its global phase.
    explicit U3(const QStat& matrix);
    explicit U3(QuantumGate* gate_old);
    double getTheta() const { return m_theta; }
    double getPhi() const { return m_phi; }
    double getLambda() const { return m_lambda; }

private:
    void build();

    double m_theta = 0;
    double m_phi = 0;
    double m_lambda = 0;
};

// ---- Two-qubit gates ------------------------------------------------------
// Index 2·b(first qubit) + b(second qubit): the first qubit is the high bit.

class QDoubleGate : public QuantumGate,
                    public DynamicCreator<QDoubleGate, QuantumGate*>,
                    public DynamicCreator<QDoubleGate, QStat&>
{
public:
    // The default constructor serves derived classes. It is not registered, so a factory lookup of
    // "QDoubleGate" without arguments returns null.
    VESSAN_GATE_CLASS_NAME(QDoubleGate)
    QDoubleGate();
    explicit QDoubleGate(const QStat& matrix);
    explicit QDoubleGate(QuantumGate* gate_old);

    int getOperationNum() const override { return operation_num; }
    void getMatrix(QStat& matrix) const override;
};

// A U4 block in rows and columns 2 and 3: controlled by the first qubit.
class CU : public QDoubleGate,
           public FourAngleParameter,
           public DynamicCreator<CU, double&, double&, double&, double&>,
           public DynamicCreator<CU, QStat&>,
           public DynamicCreator<CU, QuantumGate*>
{
public:
    // With the first qubit as the high bit, setting it gives index 2·1+0 = 2 or 2·1+1 = 3. Those
    // are the rows and columns of the block, while indices 0 and 1 belong to a clear control.
    VESSAN_GATE_CLASS_NAME(CU)
    CU();
    // The four angles describe the 2x2 block, not the whole 4x4 matrix.
    CU(double alpha, double beta, double gamma, double delta);
    explicit CU(const QStat& matrix);
    explicit CU(QuantumGate* gate_old);

protected:
    // Separate from the U4 function of the same shape because CU descends from QDoubleGate and
    // shares only the angle holder with U4.
    void assign(QStat matrix, double a, double b, double g, double d, int type);
};

// Being built on CU, these carry four angles and pass a cast to AbstractAngleParameter. The gates
// built straight on QDoubleGate further down do not.
VESSAN_FIXED_GATE(CNOT, CU)
VESSAN_FIXED_GATE(CZ, CU)
VESSAN_FIXED_GATE(MS, CU)

VESSAN_ONE_ANGLE_GATE(CPHASE, CU, beta)

VESSAN_ONE_ANGLE_GATE(CP, QDoubleGate, m_theta, private: double m_theta = 0;)
VESSAN_ONE_ANGLE_GATE(RXX, QDoubleGate, m_theta, private: double m_theta = 0;)
VESSAN_ONE_ANGLE_GATE(RYY, QDoubleGate, m_theta, private: double m_theta = 0;)
VESSAN_ONE_ANGLE_GATE(RZZ, QDoubleGate, m_theta, private: double m_theta = 0;)
VESSAN_ONE_ANGLE_GATE(RZX, QDoubleGate, m_theta, private: double m_theta = 0;)
VESSAN_ONE_ANGLE_GATE(ISWAPTheta, QDoubleGate, m_theta, private: double m_theta = 0;)

#undef VESSAN_ONE_ANGLE_GATE

VESSAN_FIXED_GATE(ISWAP, QDoubleGate)
VESSAN_FIXED_GATE(SQISWAP, QDoubleGate)
// SWAP answers its own type whatever setGateType stored.
VESSAN_FIXED_GATE(SWAP, QDoubleGate, int getGateType() const override { return SWAP_GATE; })

#undef VESSAN_FIXED_GATE

// ---- Oracles --------------------------------------------------------------

// A matrix on any number of qubits (4^n entries for n qubits).
class OracularGate : public QuantumGate,
                     public DynamicCreator<OracularGate, std::string&>,
                     public DynamicCreator<OracularGate, QuantumGate*>,
                     public DynamicCreator<OracularGate, const QStat&>
{
public:
    VESSAN_GATE_CLASS_NAME(OracularGate)
    explicit OracularGate(const std::string& name);
    // Registered under const QStat&, whereas U4, U3, QDoubleGate and CU use QStat&. These are two
    // different factory tables, so looking up "OracularGate" in the QStat& one returns null.
    explicit OracularGate(const QStat& matrix);
    explicit OracularGate(QuantumGate* gate_old);

    // No fixed count exists for this class, so -1 is a marker that callers must not use as a size.
    // The qubit number follows from the matrix instead: 16 entries are 4^2, hence two qubits.
    int getOperationNum() const override { return -1; }
    void getMatrix(QStat& matrix) const override { matrix = gate_matrix; }
    std::string getGateName() const { return m_name; }

private:
    std::string m_name;
};

} // namespace QGATE_SPACE
} // namespace Vessan
