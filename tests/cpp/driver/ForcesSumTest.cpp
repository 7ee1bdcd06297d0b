// The translation check of finite-difference forces: the sums central differences
// leave at the usual steps pass, those of orbitals followed across a gap fail with
// the sum and its axis named.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/Forces.h"

namespace {

constexpr double kBohrInAngstrom = 0.52917721067;

struct TranslationSumCase
{
    const char* name;
    std::vector<double> gradient; // x, y, z of each atom, hartree/bohr
    double stepAngstrom;
    const char* message; // nullptr: the sums pass
};

std::vector<TranslationSumCase> translationSumCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"opposite_pair", {0.1, -0.2, 0.3, -0.1, 0.2, -0.3}, 1e-4, nullptr},
        // Distorted CH4 (orbitals 5.8 mEh apart across the frozen/active boundary), followed within blocks.
        {"close_orbitals_default_step", {0.00071, 0.0001, -0.00068, 0.0, 0.0, 0.0}, 1e-3, nullptr},
        {"large_step", {0.0035, -0.0035, 0.0, 0.0, 0.0, 0.0035}, 2e-2, nullptr},
        {"axes_left_out", {0.0, 0.0, 0.2, 0.0, 0.0, -0.2}, 1e-3, nullptr},
        // The same CH4 with its close orbitals rotated onto the reference across the boundary.
        {"rotated_across_a_gap", {0.07, 0.0, -0.05, 0.04518, -0.00196, -0.02566}, 1e-3,
         "ERROR: the forces of this geometry sum to 0.11518 hartree/bohr along x, more than the 0.00101 that "
         "central differences over this MD_delta_r allow"},
        {"rotated_across_a_gap_large_step", {0.0, 0.0, 0.01, 0.0, 0.0, 0.01}, 2e-2, "0.02000 hartree/bohr along z"},
        {"step_too_large_for_the_gap", {0.0, 0.0, 0.00634, 0.0, 0.00094, 0.0}, 3e-3, "along z"},
        {"not_a_number", {nan, 0.0, 0.0, 0.0, 0.0, 0.0}, 1e-3, "nan hartree/bohr along x"},
    };
}

TEST(ForcesTranslationSum, SumsOfTheUsualStepsPassAndOthersFailNamingTheAxis)
{
    for (const TranslationSumCase& c : translationSumCases()) {
        const double step = c.stepAngstrom / kBohrInAngstrom;
        if (!c.message) {
            EXPECT_NO_THROW(Vessan::checkTranslationSum(c.gradient, step)) << c.name;
            continue;
        }
        try {
            Vessan::checkTranslationSum(c.gradient, step);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": "
                                                                                     << error.what();
        }
    }
}

} // namespace
