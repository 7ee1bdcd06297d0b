#pragma once
// Readers of the Pauli fixtures made by fixtures/make_pauli_expectations.py
// and fixtures/make_pauli_rotations.py: states as "state N re0 im0 ...",
// strings as letters where letter k acts on qubit k.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/QStat.h"

namespace Vessan::simtest {

inline Vessan::QStat readAmplitudes(std::istringstream& row, std::uint64_t dim)
{
    Vessan::QStat state;
    for (std::uint64_t i = 0; i < dim; ++i) {
        double re = 0, im = 0;
        row >> re >> im;
        state.emplace_back(re, im);
    }
    return state;
}

// The state of a "state N ..." row whose kind has been read.
inline Vessan::QStat readStateRow(std::istringstream& row)
{
    int n = 0;
    row >> n;
    return readAmplitudes(row, std::uint64_t(1) << n);
}

inline void masksOf(const std::string& letters, std::uint64_t& x, std::uint64_t& z)
{
    x = z = 0;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        if (letters[k] == 'X' || letters[k] == 'Y')
            x |= std::uint64_t(1) << k;
        if (letters[k] == 'Z' || letters[k] == 'Y')
            z |= std::uint64_t(1) << k;
    }
}

struct PauliCase
{
    std::string letters; // letters[k] acts on qubit k
    double value = 0.0;  // <psi|P|psi> by NumPy
    std::uint64_t xMask = 0;
    std::uint64_t zMask = 0;
};

struct StateCase
{
    Vessan::QStat state;
    std::vector<PauliCase> strings;
};

// Every state of pauli_expectations.txt with its strings' values.
inline std::vector<StateCase> readPauliExpectationCases()
{
    std::ifstream in(ZARNEX_TEST_FIXTURES_DIR "pauli_expectations.txt");
    EXPECT_TRUE(in.good()) << "missing fixture pauli_expectations.txt";
    std::vector<StateCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind;
        row >> kind;
        if (kind == "state") {
            cases.push_back({readStateRow(row), {}});
        } else if (kind == "string" && !cases.empty()) {
            PauliCase p;
            row >> p.letters >> p.value;
            masksOf(p.letters, p.xMask, p.zMask);
            cases.back().strings.push_back(p);
        }
    }
    return cases;
}

} // namespace Vessan::simtest
