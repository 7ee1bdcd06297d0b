#pragma once
// Shared helpers of the Kohn-Sham tests: the PySCF fixtures of
// tests/cpp/fixtures/make_dft_refs.py, the test molecules and a log catcher.
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "../fixtures/FixtureArrays.h"
#include "geometry/KS.h"

using DftArray = FixtureArray;

// All arrays of OUTDIR/dft_<name>.txt.
std::map<std::string, DftArray> readDftFixture(const std::string& name);

// "h2o", "nh3", "n2", "h2" in angstrom, as the fixture builds them.
std::string dftGeometry(const std::string& molecule);

// A KS object with its functionals set (empty names: none set).
std::unique_ptr<KS> makeKS(const std::string& molecule, const std::string& basis, int level,
                           const std::string& exchange = "gga_x_pbe", const std::string& correlation = "gga_c_pbe",
                           bool pure = true);

// The text of the exception f throws, or "(nothing thrown)".
template <typename F>
std::string errorText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Log lines (message text only) written while it lives.
class LogCatcher
{
public:
    LogCatcher();
    ~LogCatcher();
    std::string text() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
};

// A temporary folder made the working directory while alive.
class ScratchWorkingDir
{
public:
    ScratchWorkingDir();
    ~ScratchWorkingDir();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_previous;
};
