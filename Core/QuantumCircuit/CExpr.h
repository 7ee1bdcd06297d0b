#pragma once
// Classical expressions: trees over 64-bit signed integers whose leaves are
// classical bits or constants, made through a factory keyed by class name.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/Foundation/CBitInterface.h"

namespace Vessan {

enum ContentSpecifier : int
{
    CONTENT_CBIT = 0,
    CONTENT_OPERATOR = 1,
    CONTENT_CONSTANT = 2
};

enum OperatorSpecifier : int
{
    OP_PLUS = 0,
    OP_MINUS,
    OP_MULTIPLY,
    OP_DIVIDE,
    OP_GREATER,
    OP_GREATER_EQUAL,
    OP_LESS,
    OP_LESS_EQUAL,
    OP_EQUAL,
    OP_NOT_EQUAL,
    OP_AND,
    OP_OR,
    OP_NOT,
    OP_ASSIGN
};

using BinaryOperatorFn = std::function<std::int64_t(std::int64_t&, std::int64_t&)>;
using UnaryOperatorFn = std::function<std::int64_t(std::int64_t)>;

// The operator tables, built once: two-operand (ids 0-11 and 13), one-operand
// (id 12) and symbol ("+", "==", ...) for all fourteen ids.
const std::map<int, BinaryOperatorFn>& binaryOperatorTable();
const std::map<int, UnaryOperatorFn>& unaryOperatorTable();
const std::map<int, std::string>& operatorNameTable();

class CExpr
{
public:
    virtual CExpr* getLeftExpr() const = 0;
    virtual CExpr* getRightExpr() const = 0;
    virtual void setLeftExpr(CExpr* expr) = 0;
    virtual void setRightExpr(CExpr* expr) = 0;
    virtual std::string getName() const = 0;
    virtual CBit* getCBit() const = 0;
    virtual bool checkValidity() const = 0;
    virtual ~CExpr() = default;
    virtual std::int64_t get_val() const = 0;
    virtual int getContentSpecifier() const = 0;
    // A new tree owned by the caller; null when the factory makes nothing.
    virtual CExpr* deepcopy() const = 0;
    virtual void collectCBitNames(std::vector<std::string>& names) const = 0;
};

class TavrenCExpr : public CExpr
{
public:
    explicit TavrenCExpr(CBit* cbit);
    // Takes ownership of both children.
    TavrenCExpr(CExpr* left, CExpr* right, int op);
    explicit TavrenCExpr(std::int64_t constant);
    TavrenCExpr(const TavrenCExpr&) = delete;
    TavrenCExpr& operator=(const TavrenCExpr&) = delete;
    ~TavrenCExpr() override;

    CExpr* getLeftExpr() const override { return m_left; }
    CExpr* getRightExpr() const override { return m_right; }
    // The replaced child is not destroyed.
    void setLeftExpr(CExpr* expr) override { m_left = expr; }
    void setRightExpr(CExpr* expr) override { m_right = expr; }
    std::string getName() const override;
    CBit* getCBit() const override;
    bool checkValidity() const override;
    std::int64_t get_val() const override;
    int getContentSpecifier() const override { return m_content_specifier; }
    CExpr* deepcopy() const override;
    void collectCBitNames(std::vector<std::string>& names) const override;

private:
    std::int64_t evaluateOperator() const;

    CExpr* m_left = nullptr;
    CExpr* m_right = nullptr;
    int m_content_specifier;
    union {
        CBit* cbit;
        int op;
        std::int64_t constant;
    } m_content;
};

class CExprFactory
{
public:
    using BitCreator = std::function<CExpr*(CBit*)>;
    using ValueCreator = std::function<CExpr*(std::int64_t)>;
    using OperationCreator = std::function<CExpr*(CExpr*, CExpr*, int)>;

    static CExprFactory& getInstance();

    // The first registration of a name stays in force.
    void registClass(const std::string& name, BitCreator creator);
    void registValueClass(const std::string& name, ValueCreator creator);
    void registOperationClass(const std::string& name, OperationCreator creator);

    // Of the class configured for "CExpr"; null when it is not registered.
    CExpr* makeFromCBit(CBit* cbit);
    CExpr* makeFromValue(std::int64_t value);
    CExpr* makeFromOperation(CExpr* left, CExpr* right, int op);

private:
    CExprFactory() = default;

    std::map<std::string, BitCreator> m_bit_creators;
    std::map<std::string, ValueCreator> m_value_creators;
    std::map<std::string, OperationCreator> m_operation_creators;
};

} // namespace Vessan
