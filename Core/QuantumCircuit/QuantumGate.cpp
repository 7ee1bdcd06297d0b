/*
 * Builds the matrices and rotation angles of one- and two-qubit gates, and oracle gates that hold
 * a caller's matrix. Matrices are row-major, with 4 entries for one qubit and 16 for two. A base
 * constructor first sets the qubit count and an identity matrix; the gate then replaces matrix and
 * type, and the angles where it has them. u4Matrix turns angles into a matrix and extract goes
 * back. Constructors taking an old gate let the base copy it, then check its type. The macros
 * expand their matrix argument inside the constructor, so angle, c and s in the gate lists are
 * that constructor's own names.
 */
#include "Core/QuantumCircuit/QuantumGate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Core/Foundation/Constants.h"
#include "Core/Foundation/VessanException.h"

namespace Vessan {
namespace QGATE_SPACE {

namespace {

// Entries no larger than this count as zero in extract, because their phase would be rounding
// noise.
constexpr double kEpsilon = 2.220446049250313e-16;      // 2^-52
// Above this, |m00| counts as 1. Rounding can produce 1.0000000000000002, for which acos returns
// NaN.
constexpr double kNearOne = 1.0 - 2.220446049250313e-16; // 1 - 2^-52
constexpr double kR = 0.7071067811865475;                // the double just below 1/sqrt(2)
const double kRPrime = std::sqrt(2.0) * 0.5;             // 0.7071067811865476

const char* const kCopyError = "Parameter qgate_old error";
const char* const kOneQubitSizeError = "the size of gate_matrix is error";
const char* const kTwoQubitSizeError = "Given matrix is invalid.";

// The magnitude may be negative, as when u4Matrix passes -s; std::polar does not allow that.
qcomplex_t phase(double magnitude, double angle)
{
    return qcomplex_t(magnitude * std::cos(angle), magnitude * std::sin(angle));
}

qcomplex_t expI(double angle)
{
    return phase(1.0, angle);
}

// The phase of z in (-pi, pi], 0 for z within 2^-52 of 0 in both parts.
double ph(qcomplex_t z)
{
    if (std::fabs(z.real()) < kEpsilon && std::fabs(z.imag()) < kEpsilon)
        return 0.0;
    const double d = std::sqrt(z.real() * z.real() + z.imag() * z.imag());
    // Rounding can push the ratio just outside [-1, 1], where acos gives NaN, hence the clamp.
    // acos covers only 0 to pi, so the sign of the imaginary part picks the half: -i gives acos(0)
    // = pi/2 and comes out as -pi/2.
    const double c = std::acos(std::clamp(z.real() / d, -1.0, 1.0));
    return z.imag() >= 0 ? c : -c;
}

// Angles in radians of exp(i alpha) Rz(beta) Ry(gamma) Rz(delta), the product that u4Matrix writes
// out.
struct Angles
{
    double alpha, beta, gamma, delta;
};

// Finds angles from which u4Matrix rebuilds the given unitary matrix. There are three branches
// because a zero entry has no usable phase, so each divides only by entries that are not zero. The
// angles are one choice among several: for the matrix of X the result is -pi/2, pi, pi, 0, while
// the X gate below stores pi/2, 0, pi, pi, and both rebuild the same matrix.
Angles extract(qcomplex_t m00, qcomplex_t m01, qcomplex_t m10, qcomplex_t m11)
{
    Angles a{};
    const double a00 = std::abs(m00);
    a.gamma = a00 > kNearOne ? 0.0 : 2 * std::acos(a00);
    if (a00 > kEpsilon && std::abs(m10) > kEpsilon) {
        // gamma lies in 0 to pi, so cos and sin of gamma/2 are not negative and the ratios carry
        // pure phases: beta in m10/m00, delta in m11/m10. H has the ratios 1 and -1, so beta = 0,
        // delta = pi and alpha = 0 + 0 + pi/2.
        a.beta = ph(m10 / m00);
        a.delta = ph(m11 / m10);
        a.alpha = ph(m00) + a.beta / 2 + a.delta / 2;
    } else if (a00 > kEpsilon) {
        // In a diagonal matrix only the sum beta + delta shows, so delta is fixed at 0 and beta
        // takes it all. S has m11/m00 = i, giving beta = pi/2 and alpha = pi/4.
        a.beta = ph(m11 / m00);
        a.delta = 0;
        a.alpha = ph(m00) + a.beta / 2;
    } else {
        // In an antidiagonal matrix only beta - delta shows, so delta is again 0. m01 carries the
        // factor -sin(gamma/2), and that minus sign is a turn by pi: it is added back to beta here
        // and taken off alpha below.
        a.beta = ph(m10 / m01) + kPi;
        a.delta = 0;
        a.alpha = ph(m01) + a.beta / 2 - kPi;
    }
    return a;
}

QStat u4Matrix(double alpha, double beta, double gamma, double delta)
{
    const double c = std::cos(gamma / 2);
    const double s = std::sin(gamma / 2);
    return {phase(c, alpha - beta / 2 - delta / 2), phase(-s, alpha - beta / 2 + delta / 2),
            phase(s, alpha + beta / 2 - delta / 2), phase(c, alpha + beta / 2 + delta / 2)};
}

// Equals u4Matrix((phi + lambda) / 2, phi, theta, lambda). That alpha cancels the phase of the
// first entry, which is why it is real.
QStat u3Matrix(double theta, double phi, double lambda)
{
    const double c = std::cos(theta / 2);
    const double s = std::sin(theta / 2);
    return {c, -expI(lambda) * s, expI(phi) * s, expI(phi + lambda) * c};
}

// rows 0 and 1 of the identity, the 2x2 block in rows and columns 2 and 3.
QStat controlledBlock(const QStat& block)
{
    // An entry sits at 4 * row + column, so 10, 11, 14 and 15 form the lower right block. It acts
    // on the states whose higher index bit is 1, which makes that bit the control. The block must
    // have four entries.
    QStat m(16, 0.0);
    m[0] = 1.0;
    m[5] = 1.0;
    m[10] = block[0];
    m[11] = block[1];
    m[14] = block[2];
    m[15] = block[3];
    return m;
}

QStat diagonal(qcomplex_t d0, qcomplex_t d1, qcomplex_t d2, qcomplex_t d3)
{
    QStat m(16, 0.0);
    m[0] = d0;
    m[5] = d1;
    m[10] = d2;
    m[15] = d3;
    return m;
}

// Row-major n x n with n the integer square root of the size, or 0 when the size is no square.
std::size_t squareSide(std::size_t size)
{
    // The floating-point root can be slightly off for large sizes, so the loops move n to the
    // exact integer root. 16 gives 4; 8 gives n = 2, and since 2 * 2 is not 8 the result is 0. An
    // empty matrix gives 0 as well.
    std::size_t n = static_cast<std::size_t>(std::sqrt(static_cast<double>(size)));
    while (n * n > size)
        --n;
    while ((n + 1) * (n + 1) <= size)
        ++n;
    return n * n == size ? n : 0;
}

// The copy of a subclass: the old gate must carry the class's own type (and,
// when the class keeps parameters of its own, be of the class).
template <typename Class>
const Class* checkedCopySource(QuantumGate* gate_old, int type, const char* function)
{
    // A null gate_old casts to a null source, and that test comes first, so getGateType is not
    // called through a null pointer. The type test is still needed after a good cast: an X gate is
    // a U4 too, but must not be copied into a Y.
    const auto* source = dynamic_cast<const Class*>(gate_old);
    if (source == nullptr || gate_old->getGateType() != type)
        VESSAN_THROW(std::invalid_argument, function, kCopyError);
    return source;
}

} // namespace

// ---- U4 --------------------------------------------------------------------

U4::U4()
{
    // The matrix and angle constructors of U4 and its subclasses start from here; they keep this
    // operation_num and replace what differs.
    operation_num = 1;
    gate_type = U4_GATE;
    gate_matrix = {1.0, 0.0, 0.0, 1.0};
}

U4::U4(double alpha_, double beta_, double gamma_, double delta_) : U4()
{
    assign(u4Matrix(alpha_, beta_, gamma_, delta_), alpha_, beta_, gamma_, delta_, U4_GATE);
}

U4::U4(const QStat& matrix) : U4()
{
    // The check must come before extractAngles, which reads entries 0 to 3. The type stays U4_GATE
    // even if the matrix equals that of a named gate.
    if (matrix.size() != 4)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::U4::U4", kOneQubitSizeError);
    gate_matrix = matrix;
    extractAngles();
}

U4::U4(QuantumGate* gate_old)
{
    const auto* old = dynamic_cast<const U4*>(gate_old);
    if (old == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::U4::U4", kCopyError);
    old->getMatrix(gate_matrix);
    setAngles(old->alpha, old->beta, old->gamma, old->delta);
    // The type is the source's, not U4_GATE: a U4 made from an X gate still carries PAULI_X_GATE.
    gate_type = old->getGateType();
    operation_num = old->operation_num;
}

void U4::getMatrix(QStat& matrix) const
{
    if (gate_matrix.size() != 4)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::U4::getMatrix", kOneQubitSizeError);
    matrix = gate_matrix;
}

void U4::assign(QStat matrix, double a, double b, double g, double d, int type)
{
    // Matrix and angles are stored as given and not compared, so an edit to one at a call site has
    // to be matched in the other.
    gate_matrix = std::move(matrix);
    setAngles(a, b, g, d);
    gate_type = type;
}

void U4::extractAngles()
{
    const Angles a = extract(gate_matrix[0], gate_matrix[1], gate_matrix[2], gate_matrix[3]);
    setAngles(a.alpha, a.beta, a.gamma, a.delta);
}

// ---- Fixed one-qubit gates -------------------------------------------------

#define VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(Name, Type, Matrix, A, B, G, D)                        \
    Name::Name() { assign(Matrix, A, B, G, D, Type); }                                             \
    Name::Name(QuantumGate* gate_old) : U4(gate_old)                                               \
    {                                                                                              \
        gate_type = checkedCopySource<U4>(gate_old, Type, "Vessan::QGATE_SPACE::" #Name "::" #Name) \
                        ->getGateType();                                                           \
    }

using Q = qcomplex_t;
// The last four arguments are alpha, beta, gamma and delta. For T they are pi/8, pi/4, 0, 0: m00
// gets the phase pi/8 - pi/8 = 0 and m11 gets pi/8 + pi/8 = pi/4. The parentheses around each
// QStat are required, since the preprocessor would otherwise split the braced list at its commas.
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(I, I_GATE, (QStat{1.0, 0.0, 0.0, 1.0}), 0, 0, 0, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(X, PAULI_X_GATE, (QStat{0.0, 1.0, 1.0, 0.0}), kPi / 2, 0, kPi, kPi)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(Y, PAULI_Y_GATE, (QStat{0.0, Q(0, -1), Q(0, 1), 0.0}), kPi / 2, 0, kPi, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(Z, PAULI_Z_GATE, (QStat{1.0, 0.0, 0.0, -1.0}), kPi / 2, kPi, 0, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(X1, X_HALF_PI, (QStat{kR, Q(0, -kR), Q(0, -kR), kR}), kPi, 3 * kPi / 2,
                                   kPi / 2, kPi / 2)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(Y1, Y_HALF_PI, (QStat{kR, -kR, kR, kR}), 0, 0, kPi / 2, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(Z1, Z_HALF_PI, (QStat{Q(kR, -kR), 0.0, 0.0, Q(kR, kR)}), 0, kPi / 2, 0, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(H, HADAMARD_GATE, (QStat{kR, kR, kR, -kR}), kPi / 2, 0, kPi / 2, kPi)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(T, T_GATE, (QStat{1.0, 0.0, 0.0, Q(kR, kR)}), kPi / 8, kPi / 4, 0, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(S, S_GATE, (QStat{1.0, 0.0, 0.0, Q(0, 1)}), kPi / 4, kPi / 2, 0, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(ECHO, ECHO_GATE, (QStat{1.0, 0.0, 0.0, 1.0}), 0, 0, 0, 0)
VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE(BARRIER, BARRIER_GATE, (QStat{1.0, 0.0, 0.0, 1.0}), 0, 0, 0, 0)

#undef VESSAN_DEFINE_FIXED_ONE_QUBIT_GATE

// ---- One-angle one-qubit gates ---------------------------------------------

#define VESSAN_DEFINE_ONE_ANGLE_GATE(Name, Type, Matrix, A, B, G, D)                              \
    Name::Name(double angle) { assign(Matrix, A, B, G, D, Type); }                                 \
    Name::Name(QuantumGate* gate_old) : U4(gate_old)                                               \
    {                                                                                              \
        gate_type = checkedCopySource<U4>(gate_old, Type, "Vessan::QGATE_SPACE::" #Name "::" #Name) \
                        ->getGateType();                                                           \
    }

VESSAN_DEFINE_ONE_ANGLE_GATE(RX, RX_GATE,
                             (QStat{std::cos(angle / 2), Q(0, -std::sin(angle / 2)), Q(0, -std::sin(angle / 2)),
                                    std::cos(angle / 2)}),
                             kPi, 3 * kPi / 2, angle, kPi / 2)
VESSAN_DEFINE_ONE_ANGLE_GATE(RY, RY_GATE,
                             (QStat{std::cos(angle / 2), -std::sin(angle / 2), std::sin(angle / 2),
                                    std::cos(angle / 2)}),
                             0, 0, angle, 0)
VESSAN_DEFINE_ONE_ANGLE_GATE(RZ, RZ_GATE, (QStat{expI(-angle / 2), 0.0, 0.0, expI(angle / 2)}), 0, angle, 0, 0)
VESSAN_DEFINE_ONE_ANGLE_GATE(U1, U1_GATE, (QStat{1.0, 0.0, 0.0, expI(angle)}), angle / 2, angle, 0, 0)
VESSAN_DEFINE_ONE_ANGLE_GATE(P, P_GATE, (QStat{1.0, 0.0, 0.0, expI(angle)}), angle / 2, angle, 0, 0)

#undef VESSAN_DEFINE_ONE_ANGLE_GATE

// ---- RPhi, U2, U3 ----------------------------------------------------------

RPhi::RPhi(double theta, double phi) : m_phi(phi)
{
    const double c = std::cos(theta / 2);
    const double s = std::sin(theta / 2);
    const Q minusI(0, -1);
    // A rotation by theta about an axis in the X-Y plane that phi selects: phi = 0 gives the
    // matrix of RX, and phi = pi/2 turns the off-diagonal entries into -s and s, the matrix of RY.
    assign({c, minusI * expI(-phi) * s, minusI * expI(phi) * s, c}, 0, theta, 0, 0, RPHI_GATE);
}

RPhi::RPhi(QuantumGate* gate_old) : U4(gate_old)
{
    // The cast is to RPhi and not just U4, because m_phi has to be read. A plain U4 copied from an
    // RPhi carries RPHI_GATE but has no m_phi, and is refused here.
    const auto* old = checkedCopySource<RPhi>(gate_old, RPHI_GATE, "Vessan::QGATE_SPACE::RPhi::RPhi");
    gate_type = old->getGateType();
    m_phi = old->m_phi;
}

U2::U2(double phi, double lambda) : m_phi(phi), m_lambda(lambda)
{
    // This is u3Matrix with theta = pi/2, where cos and sin of theta/2 are both 1/sqrt(2). phi = 0
    // and lambda = pi give the matrix of H.
    assign({kRPrime, -expI(lambda) * kRPrime, expI(phi) * kRPrime, expI(phi + lambda) * kRPrime},
           (phi + lambda) / 2, phi, kPi / 2, lambda, U2_GATE);
}

U2::U2(QuantumGate* gate_old) : U4(gate_old)
{
    const auto* old = checkedCopySource<U2>(gate_old, U2_GATE, "Vessan::QGATE_SPACE::U2::U2");
    gate_type = old->getGateType();
    m_phi = old->m_phi;
    m_lambda = old->m_lambda;
}

U3::U3(double theta, double phi, double lambda) : m_theta(theta), m_phi(phi), m_lambda(lambda)
{
    build();
}

U3::U3(const QStat& matrix)
{
    // Any square matrix of side 2 or more is accepted, but only its top left 2x2 block is read; n
    // is the row stride, so the second row starts at index n.
    const std::size_t n = squareSide(matrix.size());
    if (n < 2)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::U3::U3", kOneQubitSizeError);
    const Q m00 = matrix[0], m01 = matrix[1], m10 = matrix[n], m11 = matrix[n + 1];
    // k is 1/sqrt(det), which scales the block to determinant 1 and so removes its global phase.
    // The block must be invertible, as the logarithm of a zero determinant is not finite.
    const Q k = std::exp(-0.5 * std::log(m00 * m11 - m01 * m10));
    const Q u00 = k * m00, u10 = k * m10, u11 = k * m11;
    m_theta = 2 * std::atan2(std::abs(u10), std::abs(u00));
    // At determinant 1 the phase of u10 is (phi - lambda)/2 and that of u11 is (phi + lambda)/2,
    // so their sum is phi and their difference lambda. For H, k = -i and the phases are -pi/2 and
    // pi/2, giving phi = 0, lambda = pi and theta = pi/2.
    m_phi = std::arg(u10) + std::arg(u11);
    m_lambda = std::arg(u11) - std::arg(u10);
    // The stored matrix is rebuilt from the three angles rather than copied, so a global phase in
    // the input is lost: i times the identity becomes the identity.
    build();
}

U3::U3(QuantumGate* gate_old) : U4(gate_old)
{
    const auto* old = checkedCopySource<U3>(gate_old, U3_GATE, "Vessan::QGATE_SPACE::U3::U3");
    gate_type = old->getGateType();
    m_theta = old->m_theta;
    m_phi = old->m_phi;
    m_lambda = old->m_lambda;
}

// Needs m_theta, m_phi and m_lambda to be set already. The inherited angles come from extract and
// need not mirror them: with theta = 0, delta is 0 and beta holds phi + lambda, brought into (-pi,
// pi].
void U3::build()
{
    gate_type = U3_GATE;
    gate_matrix = u3Matrix(m_theta, m_phi, m_lambda);
    extractAngles();
}

// ---- QDoubleGate and CU ----------------------------------------------------

QDoubleGate::QDoubleGate()
{
    // The two-qubit gates that are not copies start from this identity and keep operation_num = 2.
    operation_num = 2;
    gate_type = TWO_QUBIT_GATE;
    gate_matrix = diagonal(1.0, 1.0, 1.0, 1.0);
}

QDoubleGate::QDoubleGate(const QStat& matrix) : QDoubleGate()
{
    if (matrix.size() != 16)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate", kTwoQubitSizeError);
    gate_matrix = matrix;
}

QDoubleGate::QDoubleGate(QuantumGate* gate_old)
{
    const auto* old = dynamic_cast<const QDoubleGate*>(gate_old);
    if (old == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate", kCopyError);
    // Here too the type is taken from the source, so a subclass has to check or replace it after
    // this constructor has run.
    gate_type = old->getGateType();
    gate_matrix = old->gate_matrix;
    operation_num = old->operation_num;
}

void QDoubleGate::getMatrix(QStat& matrix) const
{
    // The check precedes the assignment, so the caller's matrix is left untouched when this
    // throws.
    if (gate_matrix.size() != 16)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::QDoubleGate::getMatrix", kTwoQubitSizeError);
    matrix = gate_matrix;
}

CU::CU()
{
    gate_type = CU_GATE;
}

CU::CU(double alpha_, double beta_, double gamma_, double delta_)
{
    // alpha is only a global phase in U4, but under a control it becomes a relative one and
    // changes the gate: alpha = pi/2 with the other angles 0 gives diag(1, 1, i, i).
    assign(controlledBlock(u4Matrix(alpha_, beta_, gamma_, delta_)), alpha_, beta_, gamma_, delta_, CU_GATE);
}

CU::CU(const QStat& matrix)
{
    if (matrix.size() != 4)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::CU::CU", kTwoQubitSizeError);
    // The argument is the 2x2 block to be controlled, not the full 4x4 matrix. The block is stored
    // exactly as given; the angles are derived alongside it.
    const Angles a = extract(matrix[0], matrix[1], matrix[2], matrix[3]);
    assign(controlledBlock(matrix), a.alpha, a.beta, a.gamma, a.delta, CU_GATE);
}

CU::CU(QuantumGate* gate_old) : QDoubleGate(gate_old)
{
    // The base constructor has already refused null and gates that are not two-qubit ones, so this
    // test catches those without CU angles, such as SWAP.
    const auto* old = dynamic_cast<const CU*>(gate_old);
    if (old == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::CU::CU", kCopyError);
    setAngles(old->alpha, old->beta, old->gamma, old->delta);
    // Unlike U4, a plain CU copy drops the source's type: made from a CNOT, it carries CU_GATE.
    gate_type = CU_GATE;
}

void CU::assign(QStat matrix, double a, double b, double g, double d, int type)
{
    gate_matrix = std::move(matrix);
    setAngles(a, b, g, d);
    gate_type = type;
}

// ---- Gates built on CU -----------------------------------------------------

#define VESSAN_DEFINE_CU_COPY(Name, Type)                                                          \
    Name::Name(QuantumGate* gate_old) : CU(gate_old)                                               \
    {                                                                                              \
        gate_type = checkedCopySource<CU>(gate_old, Type, "Vessan::QGATE_SPACE::" #Name "::" #Name) \
                        ->getGateType();                                                           \
    }

CNOT::CNOT()
{
    // The block and the angles are those of the X gate; the matrix swaps the states with indices 2
    // and 3.
    assign(controlledBlock({0.0, 1.0, 1.0, 0.0}), kPi / 2, 0, kPi, kPi, CNOT_GATE);
}
// The CU base leaves CU_GATE behind, so the macro body must set the type again from the old gate.
VESSAN_DEFINE_CU_COPY(CNOT, CNOT_GATE)

CZ::CZ()
{
    // Same matrix as controlledBlock of Z, with the angles of Z.
    assign(diagonal(1.0, 1.0, 1.0, -1.0), kPi / 2, kPi, 0, 0, CZ_GATE);
}
VESSAN_DEFINE_CU_COPY(CZ, CZ_GATE)

// exp(-i pi/4 X⊗X); its CU angles are read by nothing and stay 0.
MS::MS()
{
    const Q r(kRPrime, 0), mi(0, -kRPrime);
    // cos(pi/4) on the diagonal and -i sin(pi/4) on the antidiagonal, the same matrix as RXX at
    // pi/2 up to rounding.
    assign({r, 0.0, 0.0, mi, 0.0, r, mi, 0.0, 0.0, mi, r, 0.0, mi, 0.0, 0.0, r}, 0, 0, 0, 0, MS_GATE);
}
VESSAN_DEFINE_CU_COPY(MS, MS_GATE)

CPHASE::CPHASE(double angle)
{
    // The angles are those of U1, whose block diag(1, exp(i angle)) is controlled here. CP below
    // builds the same matrix directly on QDoubleGate and keeps its angle in m_theta instead of the
    // CU angles.
    CU::assign(diagonal(1.0, 1.0, 1.0, expI(angle)), angle / 2, angle, 0, 0, CPHASE_GATE);
}
VESSAN_DEFINE_CU_COPY(CPHASE, CPHASE_GATE)

#undef VESSAN_DEFINE_CU_COPY

// ---- One-angle two-qubit gates ---------------------------------------------

#define VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(Name, Type, Matrix)                                                \
    Name::Name(double angle) : m_theta(angle)                                                                  \
    {                                                                                                          \
        const double c = std::cos(angle / 2), s = std::sin(angle / 2);                                         \
        (void)c;                                                                                               \
        (void)s;                                                                                               \
        gate_matrix = Matrix;                                                                                  \
        gate_type = Type;                                                                                      \
    }                                                                                                          \
    Name::Name(QuantumGate* gate_old) : QDoubleGate(gate_old)                                                  \
    {                                                                                                          \
        const auto* old = checkedCopySource<Name>(gate_old, Type, "Vessan::QGATE_SPACE::" #Name "::" #Name);   \
        gate_type = old->getGateType();                                                                        \
        m_theta = old->m_theta;                                                                                \
    }

VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(CP, CP_GATE, diagonal(1.0, 1.0, 1.0, expI(angle)))
VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(RXX, RXX_GATE,
                                    (QStat{c, 0.0, 0.0, Q(0, -s), 0.0, c, Q(0, -s), 0.0, 0.0, Q(0, -s), c, 0.0,
                                           Q(0, -s), 0.0, 0.0, c}))
VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(RYY, RYY_GATE,
                                    (QStat{c, 0.0, 0.0, Q(0, s), 0.0, c, Q(0, -s), 0.0, 0.0, Q(0, -s), c, 0.0,
                                           Q(0, s), 0.0, 0.0, c}))
VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(RZZ, RZZ_GATE,
                                    diagonal(expI(-angle / 2), expI(angle / 2), expI(angle / 2), expI(-angle / 2)))
VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(RZX, RZX_GATE,
                                    (QStat{c, 0.0, Q(0, -s), 0.0, 0.0, c, 0.0, Q(0, s), Q(0, -s), 0.0, c, 0.0, 0.0,
                                           Q(0, s), 0.0, c}))
VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE(ISWAPTheta, ISWAP_THETA_GATE,
                                    (QStat{1.0, 0.0, 0.0, 0.0, 0.0, std::cos(angle), Q(0, -std::sin(angle)), 0.0,
                                           0.0, Q(0, -std::sin(angle)), std::cos(angle), 0.0, 0.0, 0.0, 0.0, 1.0}))

#undef VESSAN_DEFINE_ONE_ANGLE_DOUBLE_GATE

// ---- Fixed two-qubit gates -------------------------------------------------

#define VESSAN_DEFINE_FIXED_DOUBLE_GATE(Name, Type, Matrix)                                                 \
    Name::Name()                                                                                            \
    {                                                                                                       \
        gate_matrix = Matrix;                                                                               \
        gate_type = Type;                                                                                   \
    }                                                                                                       \
    Name::Name(QuantumGate* gate_old) : QDoubleGate(gate_old)                                               \
    {                                                                                                       \
        gate_type = checkedCopySource<QDoubleGate>(gate_old, Type, "Vessan::QGATE_SPACE::" #Name "::" #Name) \
                        ->getGateType();                                                                    \
    }

VESSAN_DEFINE_FIXED_DOUBLE_GATE(ISWAP, ISWAP_GATE,
                                (QStat{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, Q(0, 1), 0.0, 0.0, Q(0, 1), 0.0, 0.0, 0.0, 0.0,
                                       0.0, 1.0}))
VESSAN_DEFINE_FIXED_DOUBLE_GATE(SQISWAP, SQISWAP_GATE,
                                (QStat{1.0, 0.0, 0.0, 0.0, 0.0, kR, Q(0, -kR), 0.0, 0.0, Q(0, -kR), kR, 0.0, 0.0, 0.0,
                                       0.0, 1.0}))
VESSAN_DEFINE_FIXED_DOUBLE_GATE(SWAP, SWAP_GATE,
                                (QStat{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                       1.0}))

#undef VESSAN_DEFINE_FIXED_DOUBLE_GATE

// ---- OracularGate ----------------------------------------------------------

OracularGate::OracularGate(const std::string& name) : m_name(name)
{
    operation_num = -1;
    gate_type = ORACLE_GATE;
}

OracularGate::OracularGate(const QStat& matrix) : OracularGate(std::string("Matrix"))
{
    // Takes a matrix of any size, with no check here, unlike the one- and two-qubit gates.
    gate_matrix = matrix;
}

OracularGate::OracularGate(QuantumGate* gate_old) : OracularGate(std::string("Matrix"))
{
    // The test goes by type alone, with no cast to reject null, so null is tested first. The
    // matrix is then fetched through the old gate's own getMatrix.
    if (gate_old == nullptr || gate_old->getGateType() != ORACLE_GATE)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGATE_SPACE::OracularGate::OracularGate", kCopyError);
    gate_old->getMatrix(gate_matrix);
}

} // namespace QGATE_SPACE
} // namespace Vessan
