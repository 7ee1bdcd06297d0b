/*
 * Checks how optimizers are created by name or enum value, and the interface they share. The
 * creation tests compare the dynamic class of the returned object with a table, and require the
 * exact error text for unknown names and values. The interface test reads stored settings through
 * a small derived class, then runs two factory-made objects side by side to show that a limit set
 * on one does not reach the other.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "Components/Optimizer/OptimizerFactory.h"
#include "Components/Optimizer/TavrenBasicOptNL.h"
#include "Components/Optimizer/TavrenGradient.h"
#include "Components/Optimizer/TavrenNelderMead.h"
#include "Components/Optimizer/TavrenPowell.h"

using Vessan::AbstractOptimizer;
using Vessan::OptimizerFactory;
using Vessan::OptimizerType;

TEST(OptimizerFactory, MakesByNameAndByKind)
{
    struct Case
    {
        const char* name;
        OptimizerType type;
        // std::type_info cannot be copied, so the table refers to the objects typeid yields, which
        // live until the program ends.
        const std::type_info& made;
    };
    const Case cases[] = {
        {"Nelder-Mead", OptimizerType::NELDER_MEAD, typeid(Vessan::TavrenNelderMead)},
        {"Powell", OptimizerType::POWELL, typeid(Vessan::TavrenPowell)},
        {"Gradient-Descent", OptimizerType::GRADIENT, typeid(Vessan::TavrenGradient)},
        {"COBYLA", OptimizerType::COBYLA, typeid(Vessan::TavrenBasicOptNL)},
        {"L-BFGS-B", OptimizerType::L_BFGS_B, typeid(Vessan::TavrenBasicOptNL)},
        {"SLSQP", OptimizerType::SLSQP, typeid(Vessan::TavrenBasicOptNL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto byName = OptimizerFactory::makeOptimizer(std::string(c.name));
        auto byType = OptimizerFactory::makeOptimizer(c.type);
        // Fatal, because both pointers are dereferenced below.
        ASSERT_TRUE(byName && byType);
        // Applied to the dereferenced pointer, typeid yields the class of the object made, not the
        // base type. COBYLA, L-BFGS-B and SLSQP share one class, so this check does not tell them
        // apart.
        EXPECT_EQ(typeid(*byName), c.made);
        EXPECT_EQ(typeid(*byType), c.made);
        EXPECT_NE(byName.get(), byType.get());
        EXPECT_EQ(byName->getResult().message, "No exec.");
    }
    // Pins the numeric values, which callers may pass as integers; 4 is not a known kind and is
    // refused in the next test.
    EXPECT_EQ(static_cast<int>(OptimizerType::COBYLA), 2);
    EXPECT_EQ(static_cast<int>(OptimizerType::L_BFGS_B), 5);
    EXPECT_EQ(static_cast<int>(OptimizerType::SLSQP), 6);
}

TEST(OptimizerFactory, RefusesUnknownNamesAndKindsListingTheKnownOnes)
{
    const std::string known = "; the optimizers are Nelder-Mead, Powell, COBYLA, L-BFGS-B, SLSQP, Gradient-Descent";
    // Expects the exception text to be the description of the request followed by the list of
    // known names, and nothing on stderr.
    auto refused = [&](auto&& make, const std::string& what) {
        testing::internal::CaptureStderr();
        try {
            make();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "unknown optimizer " + what + known);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    };
    // Names have to match exactly: a change of case, a trailing space or a part of a known name is
    // refused.
    for (const char* name : {"nelder-mead", "Nelder-Mead ", "GAQPSO", "", "Gradient", "BFGS"})
        refused([&] { OptimizerFactory::makeOptimizer(std::string(name)); },
                "\"" + std::string(name) + "\" (names are case-sensitive)");
    for (int value : {4, -1, 7})
        refused([&] { OptimizerFactory::makeOptimizer(static_cast<OptimizerType>(value)); },
                "type " + std::to_string(value));
}

namespace {

// Derives from the Nelder-Mead class to read members that have no public getter in use here.
struct InterfaceProbe : Vessan::TavrenNelderMead
{
    const std::vector<double>& para() const { return m_para; }
    const std::map<std::string, std::string>& options() const { return m_optional_para; }
    double xatol() const { return m_xatol; }
    double fatol() const { return m_fatol; }
};

} // namespace

TEST(OptimizerInterface, DefaultsAndSetters)
{
    InterfaceProbe probe;
    EXPECT_EQ(probe.para(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(probe.xatol(), 1e-4);
    EXPECT_EQ(probe.fatol(), 1e-4);
    const auto fresh = probe.getResult();
    EXPECT_EQ(fresh.message, "No exec.");
    EXPECT_EQ(fresh.iters, 0u);
    EXPECT_EQ(fresh.fcalls, 0u);
    EXPECT_EQ(fresh.fun_val, 0.0);

    probe.setOptionalPara({{"a", "1"}, {"b", "2"}});
    // The second call replaces the whole map instead of merging, so "a" and "b" are gone
    // afterwards.
    probe.setOptionalPara({{"c", "3"}});
    EXPECT_EQ(probe.options(), (std::map<std::string, std::string>{{"c", "3"}}));
    // Registering stores the function without calling it, so null is accepted here, and the empty
    // vector replaces the two default zeros.
    probe.registerFunc(nullptr, {});
    EXPECT_TRUE(probe.para().empty());

    const Vessan::QOptimizationResult record("m", 1, 2, "k", 3.5, {4.0});
    EXPECT_EQ(record.message, "m");
    EXPECT_EQ(record.iters, 1u);
    EXPECT_EQ(record.fcalls, 2u);
    EXPECT_EQ(record.key, "k");
    EXPECT_EQ(record.fun_val, 3.5);
    EXPECT_EQ(record.para, std::vector<double>{4.0});

    // Independent objects: a setter on one leaves the other at its defaults.
    auto first = OptimizerFactory::makeOptimizer(std::string("Nelder-Mead"));
    auto second = OptimizerFactory::makeOptimizer(std::string("Nelder-Mead"));
    // With one parameter a Nelder-Mead simplex has two vertices, so a budget of one evaluation
    // runs out at once, while the second object ends normally on the constant loss.
    first->setMaxFCalls(1);
    std::size_t calls = 0;
    auto loss = [&](const std::vector<double>&, std::vector<double>&, std::size_t, std::size_t) {
        ++calls;
        return std::make_pair(std::string(), 0.0);
    };
    first->registerFunc(loss, {1.0});
    second->registerFunc(loss, {1.0});
    testing::internal::CaptureStdout();
    first->exec();
    second->exec();
    EXPECT_EQ(first->getResult().message, "Maximum number of function evaluations has been exceeded.");
    EXPECT_EQ(second->getResult().message, "Optimization terminated successfully.");
    testing::internal::GetCapturedStdout();
}
