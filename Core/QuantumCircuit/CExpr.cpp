/*
 * Evaluates, copies and inspects classical expression trees. A node is a bit, a constant or an
 * operator, and m_content_specifier tells which union member may be read. get_val recurses through
 * evaluateOperator, which takes its arithmetic from the operator tables and stores assignments in
 * the target bit. New nodes for deepcopy come from CExprFactory, which picks the creator by the
 * class name configured under "CExpr"; TavrenCExpr registers itself there at load.
 */
#include "Core/QuantumCircuit/CExpr.h"

#include <limits>
#include <memory>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

const char* const kGetVal = "Vessan::TavrenCExpr::get_val";

// Wrap-around arithmetic without signed overflow.
std::int64_t wrap(std::uint64_t value)
{
    return static_cast<std::int64_t>(value);
}

std::int64_t divide(std::int64_t a, std::int64_t b)
{
    if (b == 0)
        VESSAN_THROW(std::runtime_error, kGetVal, "classical expression divides by zero");
    // The quotient would be 2^63, one more than the largest 64-bit signed value, so the division
    // itself would be undefined.
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1)
        VESSAN_THROW(std::runtime_error, kGetVal, "classical expression division overflows");
    return a / b;
}

std::map<int, BinaryOperatorFn> makeBinaryTable()
{
    using I = std::int64_t;
    using U = std::uint64_t;
    // Sums, differences and products are computed unsigned, where overflow wraps modulo 2^64: the
    // largest signed value plus 1 comes back as the smallest. Comparisons and logic yield 0 or 1.
    // OP_NOT is absent because it takes one operand.
    return {
        {OP_PLUS, [](I& a, I& b) { return wrap(U(a) + U(b)); }},
        {OP_MINUS, [](I& a, I& b) { return wrap(U(a) - U(b)); }},
        {OP_MULTIPLY, [](I& a, I& b) { return wrap(U(a) * U(b)); }},
        {OP_DIVIDE, [](I& a, I& b) { return divide(a, b); }},
        {OP_GREATER, [](I& a, I& b) -> I { return a > b; }},
        {OP_GREATER_EQUAL, [](I& a, I& b) -> I { return a >= b; }},
        {OP_LESS, [](I& a, I& b) -> I { return a < b; }},
        {OP_LESS_EQUAL, [](I& a, I& b) -> I { return a <= b; }},
        {OP_EQUAL, [](I& a, I& b) -> I { return a == b; }},
        {OP_NOT_EQUAL, [](I& a, I& b) -> I { return a != b; }},
        {OP_AND, [](I& a, I& b) -> I { return a != 0 && b != 0; }},
        {OP_OR, [](I& a, I& b) -> I { return a != 0 || b != 0; }},
        {OP_ASSIGN, [](I& a, I& b) { a = b; return a; }},
    };
}

bool isOperatorId(int op)
{
    // Relies on the operator ids being contiguous from OP_PLUS to OP_ASSIGN; a new id outside that
    // range would be rejected everywhere.
    return op >= OP_PLUS && op <= OP_ASSIGN;
}

[[noreturn]] void badOperator(const char* function)
{
    VESSAN_THROW(std::invalid_argument, function, "Bad operator specifier");
}

[[noreturn]] void badContent(const char* function)
{
    VESSAN_THROW(std::invalid_argument, function, "Bad content specifier");
}

const CExpr& operand(const CExpr* expr)
{
    if (expr == nullptr)
        VESSAN_THROW(std::runtime_error, kGetVal, "classical expression operand is missing");
    return *expr;
}

// Registers the default implementation in the three maps at load.
const bool kCExprRegistered = [] {
    // getInstance builds the factory on first use, so registration works whatever order the source
    // files are initialised in.
    auto& factory = CExprFactory::getInstance();
    factory.registClass("TavrenCExpr", [](CBit* cbit) -> CExpr* { return new TavrenCExpr(cbit); });
    factory.registValueClass("TavrenCExpr", [](std::int64_t value) -> CExpr* { return new TavrenCExpr(value); });
    factory.registOperationClass("TavrenCExpr",
                                 [](CExpr* l, CExpr* r, int op) -> CExpr* { return new TavrenCExpr(l, r, op); });
    return true;
}();

} // namespace

const std::map<int, BinaryOperatorFn>& binaryOperatorTable()
{
    static const std::map<int, BinaryOperatorFn> table = makeBinaryTable();
    return table;
}

const std::map<int, UnaryOperatorFn>& unaryOperatorTable()
{
    static const std::map<int, UnaryOperatorFn> table = {
        {OP_NOT, [](std::int64_t a) -> std::int64_t { return a == 0; }}};
    return table;
}

const std::map<int, std::string>& operatorNameTable()
{
    static const std::map<int, std::string> table = {
        {OP_PLUS, "+"},     {OP_MINUS, "-"},      {OP_MULTIPLY, "*"},      {OP_DIVIDE, "/"},
        {OP_GREATER, ">"},  {OP_GREATER_EQUAL, ">="}, {OP_LESS, "<"},     {OP_LESS_EQUAL, "<="},
        {OP_EQUAL, "=="},   {OP_NOT_EQUAL, "!="}, {OP_AND, "&&"},          {OP_OR, "||"},
        {OP_NOT, "!"},      {OP_ASSIGN, "="}};
    return table;
}

// ---- TavrenCExpr -----------------------------------------------------------

TavrenCExpr::TavrenCExpr(CBit* cbit) : m_content_specifier(CONTENT_CBIT)
{
    m_content.cbit = cbit;
}

TavrenCExpr::TavrenCExpr(CExpr* left, CExpr* right, int op)
    : m_left(left), m_right(right), m_content_specifier(CONTENT_OPERATOR)
{
    m_content.op = op;
}

TavrenCExpr::TavrenCExpr(std::int64_t constant) : m_content_specifier(CONTENT_CONSTANT)
{
    m_content.constant = constant;
}

TavrenCExpr::~TavrenCExpr()
{
    // An operator node deletes its children, so a child must not be shared between two trees. The
    // bit of a leaf is only referred to and is left alone.
    if (m_content_specifier == CONTENT_OPERATOR) {
        delete m_left;
        delete m_right;
    }
}

std::string TavrenCExpr::getName() const
{
    switch (m_content_specifier) {
    case CONTENT_CBIT:
        return m_content.cbit->getName();
    case CONTENT_OPERATOR:
        if (!isOperatorId(m_content.op))
            badOperator("Vessan::TavrenCExpr::getName");
        return operatorNameTable().at(m_content.op);
    case CONTENT_CONSTANT:
        return std::to_string(m_content.constant);
    default:
        badContent("Vessan::TavrenCExpr::getName");
    }
}

CBit* TavrenCExpr::getCBit() const
{
    // A null result means the node is no bit; evaluateOperator uses this to refuse an assignment
    // whose left side is an operator or a constant.
    switch (m_content_specifier) {
    case CONTENT_CBIT:
        return m_content.cbit;
    case CONTENT_OPERATOR:
    case CONTENT_CONSTANT:
        return nullptr;
    default:
        badContent("Vessan::TavrenCExpr::getCBit");
    }
}

bool TavrenCExpr::checkValidity() const
{
    switch (m_content_specifier) {
    case CONTENT_CBIT:
        return m_content.cbit->getOccupancy();
    case CONTENT_OPERATOR: {
        // A missing child counts as valid, which lets an OP_NOT node pass without a right child.
        const bool left = m_left == nullptr || m_left->checkValidity();
        const bool right = m_right == nullptr || m_right->checkValidity();
        return left && right;
    }
    case CONTENT_CONSTANT:
        // A constant refers to no bit and is always usable.
        return true;
    default:
        badContent("Vessan::TavrenCExpr::checkValidity");
    }
}

std::int64_t TavrenCExpr::get_val() const
{
    switch (m_content_specifier) {
    case CONTENT_CBIT:
        return getCBit()->getValue();
    case CONTENT_OPERATOR:
        return evaluateOperator();
    case CONTENT_CONSTANT:
        return m_content.constant;
    default:
        badContent(kGetVal);
    }
}

std::int64_t TavrenCExpr::evaluateOperator() const
{
    const int op = m_content.op;
    if (!isOperatorId(op))
        badOperator(kGetVal);
    // Negation reads the left child alone; a right child, if present, is not evaluated.
    if (op == OP_NOT) {
        std::int64_t a = operand(m_left).get_val();
        return unaryOperatorTable().at(OP_NOT)(a);
    }
    // The target is settled before any operand is evaluated, so a refused assignment has not yet
    // run assignments nested in its right side.
    CBit* target = nullptr;
    if (op == OP_ASSIGN) {
        target = m_left == nullptr ? nullptr : m_left->getCBit();
        if (target == nullptr)
            VESSAN_THROW(std::runtime_error, kGetVal, "classical assignment needs a classical bit on its left");
    }
    // Both operands are evaluated, left first, before the operator is applied. OP_AND and OP_OR
    // therefore do not short-circuit, and an assignment nested in either side takes effect
    // regardless of the other's value.
    std::int64_t a = operand(m_left).get_val();
    std::int64_t b = operand(m_right).get_val();
    // The table takes references, but a and b are local copies, so OP_ASSIGN changes only a here
    // and setValue below updates the bit. For c = c + 1 with c at 5, a is 5, b is 6, and c
    // receives 6.
    std::int64_t result = binaryOperatorTable().at(op)(a, b);
    if (target != nullptr)
        target->setValue(result);
    return result;
}

CExpr* TavrenCExpr::deepcopy() const
{
    auto& factory = CExprFactory::getInstance();
    switch (m_content_specifier) {
    case CONTENT_CBIT:
        // The copied leaf refers to the same bit, so assigning through the copy also changes what
        // the original tree reads.
        return factory.makeFromCBit(m_content.cbit);
    case CONTENT_CONSTANT:
        return factory.makeFromValue(m_content.constant);
    case CONTENT_OPERATOR:
        break;
    default:
        badContent("Vessan::TavrenCExpr::deepcopy");
    }
    const int op = m_content.op;
    if (!isOperatorId(op))
        badOperator("Vessan::TavrenCExpr::deepcopy");
    // The copies stay in unique_ptr until the new node exists, so an early return or an exception
    // frees them. A null copy of an existing child means the factory made nothing, and the whole
    // copy is given up; a child that was already missing simply stays missing.
    std::unique_ptr<CExpr> right;
    if (op != OP_NOT && m_right != nullptr) {
        right.reset(m_right->deepcopy());
        if (!right)
            return nullptr;
    }
    std::unique_ptr<CExpr> left;
    if (m_left != nullptr) {
        left.reset(m_left->deepcopy());
        if (!left)
            return nullptr;
    }
    CExpr* copy = factory.makeFromOperation(left.get(), right.get(), op);
    // Ownership passes to the new node only once it has been made. Releasing earlier would leak
    // both subtrees on a null result; not releasing would delete them twice.
    if (copy != nullptr) {
        left.release();
        right.release();
    }
    return copy;
}

void TavrenCExpr::collectCBitNames(std::vector<std::string>& names) const
{
    switch (m_content_specifier) {
    case CONTENT_CBIT:
        names.push_back(m_content.cbit->getName());
        return;
    case CONTENT_OPERATOR:
        // Names are appended left to right and repeats are kept: c0 + c0 adds the name twice.
        if (m_left != nullptr)
            m_left->collectCBitNames(names);
        if (m_right != nullptr)
            m_right->collectCBitNames(names);
        return;
    case CONTENT_CONSTANT:
        return;
    default:
        badContent("Vessan::TavrenCExpr::collectCBitNames");
    }
}

// ---- CExprFactory ----------------------------------------------------------

CExprFactory& CExprFactory::getInstance()
{
    static CExprFactory instance;
    return instance;
}

void CExprFactory::registClass(const std::string& name, BitCreator creator)
{
    m_bit_creators.emplace(name, std::move(creator));
}

void CExprFactory::registValueClass(const std::string& name, ValueCreator creator)
{
    m_value_creators.emplace(name, std::move(creator));
}

void CExprFactory::registOperationClass(const std::string& name, OperationCreator creator)
{
    m_operation_creators.emplace(name, std::move(creator));
}

namespace {

// Shared lookup behind the three make functions. The configured name is read on every call, and an
// empty name, an unregistered class or an empty creator gives null rather than an exception, so
// callers must check the result.
template <typename Map, typename... Args>
CExpr* makeWith(const Map& creators, Args... args)
{
    if (creators.empty())
        return nullptr;
    const std::string name = ConfigMap::getInstance()["CExpr"];
    auto it = creators.find(name);
    if (name.empty() || it == creators.end() || !it->second)
        return nullptr;
    return it->second(args...);
}

} // namespace

CExpr* CExprFactory::makeFromCBit(CBit* cbit)
{
    return makeWith(m_bit_creators, cbit);
}

CExpr* CExprFactory::makeFromValue(std::int64_t value)
{
    return makeWith(m_value_creators, value);
}

CExpr* CExprFactory::makeFromOperation(CExpr* left, CExpr* right, int op)
{
    return makeWith(m_operation_creators, left, right, op);
}

} // namespace Vessan
