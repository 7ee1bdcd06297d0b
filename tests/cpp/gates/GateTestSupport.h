/*
 * Lets gate tests run without a real qubit pool and compare matrices with recorded values.
 * FakePool hands out qubit pointers that lead through a FakeQubit to a FakePhysicalQubit carrying
 * the chosen address, so the pool must outlive the nodes built on it. A refusal is run by
 * expectRefusal, which holds a CerrCapture during the call and then compares exception and
 * captured lines. Fixture text flows from fixtureLines through readEntries into gateCases and
 * unitaryCases. The process-wide std::cerr buffer is shared state, so captures must end in reverse
 * order of creation.
 */
#pragma once
// Test doubles for qubits, a stderr capture for location lines, and readers
// for the reference matrices made by fixtures/make_gate_matrices.py.
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QGate.h"

namespace gates_test {

inline const double kPi = std::acos(-1.0);

class FakePhysicalQubit : public Vessan::PhysicalQubit
{
public:
    explicit FakePhysicalQubit(std::size_t address) : m_address(address) {}
    std::size_t getQubitAddr() const override { return m_address; }
    void setQubitAddr(std::size_t address) override { m_address = address; }
    bool getOccupancy() const override { return m_occupied; }
    void setOccupancy(bool occupied) override { m_occupied = occupied; }

private:
    std::size_t m_address;
    bool m_occupied = true;
};

class FakeQubit : public Vessan::Qubit
{
public:
    explicit FakeQubit(Vessan::PhysicalQubit* physical) : m_physical(physical) {}
    Vessan::PhysicalQubit* getPhysicalQubitPtr() const override { return m_physical; }
    // Occupancy lives in the physical qubit, so two handles on the same one report the same value.
    bool getOccupancy() const override { return m_physical->getOccupancy(); }

private:
    Vessan::PhysicalQubit* m_physical;
};

// Owns qubits whose physical addresses are given; handles[i] is the i-th.
class FakePool
{
public:
    explicit FakePool(const std::vector<std::size_t>& addresses)
    {
        // Each handle keeps a raw pointer to its physical qubit. The qubits are separate heap
        // objects, so growth of either vector moves only the owning pointers and leaves these raw
        // ones valid.
        for (std::size_t address : addresses) {
            m_physical.push_back(std::make_unique<FakePhysicalQubit>(address));
            m_handles.push_back(std::make_unique<FakeQubit>(m_physical.back().get()));
        }
    }
    Vessan::Qubit* operator[](std::size_t i) const { return m_handles.at(i).get(); }
    // A second handle on the physical qubit of handle i.
    Vessan::Qubit* alias(std::size_t i)
    {
        // Here i indexes m_physical, which gets no entry for an alias. With two addresses, i may
        // be 0 or 1 even after aliases have been added; at() throws for a larger one.
        m_handles.push_back(std::make_unique<FakeQubit>(m_physical.at(i).get()));
        return m_handles.back().get();
    }

private:
    std::vector<std::unique_ptr<FakePhysicalQubit>> m_physical;
    std::vector<std::unique_ptr<FakeQubit>> m_handles;
};

// Collects what std::cerr receives while alive.
class CerrCapture
{
public:
    // m_text is declared before m_old, so its buffer already exists when this initializer hands it
    // to std::cerr.
    CerrCapture() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    // Putting the old buffer back also happens during stack unwinding, so std::cerr never keeps
    // pointing at the destroyed m_text.
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    std::string text() const { return m_text.str(); }

    // The lines with "<file> <line> " cut off; fails the test on a line that
    // does not start with a source file name and a decimal line number.
    std::vector<std::string> locations() const
    {
        static const std::regex format(R"(^[A-Za-z0-9_]+\.(cpp|h) [0-9]+ (.*)$)");
        std::vector<std::string> result;
        std::istringstream lines(m_text.str());
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, format)) << "not a location line: " << line;
            // Group 2 is the text after the line number: "QGate.cpp 12 Vessan::CZ text" gives
            // "Vessan::CZ text". A line that does not match leaves match empty and is kept whole,
            // so the later comparison shows it.
            result.push_back(match.size() > 2 ? match[2].str() : line);
        }
        return result;
    }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

// An operation expected to throw E with the text, after exactly these
// location lines ("<function> <message>").
struct Refusal
{
    const char* what;
    std::function<void()> run;
    std::string text;
    std::vector<std::string> locations;
};

// Catches E by reference and then compares dynamic types, because the catch clause alone would
// also accept a class derived from E. An exception of another type leaves this function and is
// reported by the test framework.
template <typename E>
void expectRefusal(const Refusal& c)
{
    SCOPED_TRACE(c.what);
    CerrCapture capture;
    try {
        c.run();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(c.text, e.what());
        EXPECT_EQ(typeid(e), typeid(E)) << "exactly this exception type";
    }
    // An empty expected list is a check too: the operation must then have written nothing to
    // std::cerr.
    EXPECT_EQ(capture.locations(), c.locations);
}

inline Vessan::QVec targetsOf(const Vessan::AbstractQGateNode& node)
{
    // getQuBitVector appends to the list it is given, so the list must start empty.
    Vessan::QVec targets;
    node.getQuBitVector(targets);
    return targets;
}

inline Vessan::QVec controlsOf(const Vessan::AbstractQGateNode& node)
{
    Vessan::QVec controls;
    node.getControlVector(controls);
    return controls;
}

inline Vessan::QStat matrixOf(const Vessan::QGATE_SPACE::QuantumGate& gate)
{
    Vessan::QStat m;
    gate.getMatrix(m);
    return m;
}

inline Vessan::QStat matrixOf(const Vessan::AbstractQGateNode& node)
{
    return matrixOf(*node.getQGate());
}

struct GateCase
{
    std::string name;
    std::vector<double> params;
    Vessan::QStat matrix;
};

// Reads a count of entries, then that many pairs of real and imaginary part: "1 0 -1" gives the
// single entry -i. The stream stops right after the last pair, so several matrices can be read one
// after another from a line. If no count can be read, n is 0 and the result is empty.
inline Vessan::QStat readEntries(std::istream& in)
{
    std::size_t n = 0;
    in >> n;
    Vessan::QStat m(n);
    for (auto& z : m) {
        double re = 0, im = 0;
        in >> re >> im;
        z = {re, im};
    }
    return m;
}

inline std::vector<std::string> fixtureLines(const std::string& file, const std::string& kind)
{
    // The directory macro and the file name are joined without a separator, so the macro's value
    // has to end in one.
    std::ifstream in(std::string(ZARNEX_TEST_FIXTURES_DIR) + file);
    EXPECT_TRUE(in.good()) << "missing fixture " << file;
    std::vector<std::string> lines;
    std::string line;
    // rfind with position 0 tests only the start of the line. The space after kind belongs to the
    // prefix, so kind "gate" does not pick up a line starting with "gates", and it is cut off with
    // the word.
    while (std::getline(in, line))
        if (line.rfind(kind + " ", 0) == 0)
            lines.push_back(line.substr(kind.size() + 1));
    return lines;
}

// A line holds the name, the parameter count, the parameters and then the matrix. In "RX 1 0.5 4
// ..." one parameter is read, and 4 is the entry count taken by readEntries.
inline std::vector<GateCase> gateCases()
{
    std::vector<GateCase> cases;
    for (const auto& line : fixtureLines("gate_matrices.txt", "gate")) {
        std::istringstream in(line);
        GateCase c;
        std::size_t count = 0;
        in >> c.name >> count;
        c.params.resize(count);
        for (double& p : c.params)
            in >> p;
        c.matrix = readEntries(in);
        cases.push_back(c);
    }
    return cases;
}

inline std::vector<Vessan::QStat> unitaryCases()
{
    std::vector<Vessan::QStat> result;
    for (const auto& line : fixtureLines("gate_unitaries.txt", "unitary")) {
        std::istringstream in(line);
        result.push_back(readEntries(in));
    }
    return result;
}

inline double maxDifference(const Vessan::QStat& a, const Vessan::QStat& b)
{
    // Differing sizes give a value far above any tolerance in use, so a comparison fails without
    // reading past the shorter matrix.
    if (a.size() != b.size())
        return 1e300;
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

inline std::string describe(const Vessan::QStat& m)
{
    std::ostringstream out;
    // 17 significant digits are enough to tell any two different doubles apart in a failure
    // message.
    out.precision(17);
    for (const auto& z : m)
        out << z << " ";
    return out.str();
}

} // namespace gates_test
