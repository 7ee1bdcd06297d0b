/*
 * Implements the helpers that the Kohn-Sham tests share. Reference arrays are read from text files
 * and geometries from a fixed table, and makeKS turns a molecule name into a KS object ready for a
 * grid or an SCF. The two guard classes change process-wide state, the logger's sink list and the
 * working directory, in their constructors and put it back in their destructors, so guards of one
 * kind must be destroyed in reverse order of creation.
 */
#include "DFTTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include "../fixtures/DataEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DataEnvironment);

} // namespace

std::map<std::string, DftArray> readDftFixture(const std::string& name)
{
    return readFixtureArrays(std::string(ZARNEX_TEST_FIXTURES_DIR) + "dft_" + name + ".txt");
}

std::string dftGeometry(const std::string& molecule)
{
    static const std::map<std::string, std::string> geometries = {
        {"h2", "H 0 0 0, H 0 0 0.74"},
        {"h2o", "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"},
        {"nh3", "N 0 0 0.1162, H 0 0.9397 -0.2711, H 0.8138 -0.4699 -0.2711, H -0.8138 -0.4699 -0.2711"},
        {"n2", "N 0 0 0, N 0 0 1.0977"},
    };
    // A name missing from the table throws std::out_of_range.
    return geometries.at(molecule);
}

std::unique_ptr<KS> makeKS(const std::string& molecule, const std::string& basis, int level,
                           const std::string& exchange, const std::string& correlation, bool pure)
{
    auto ks = std::make_unique<KS>(dftGeometry(molecule), basis, 0, 1, false, pure, level, 3, "", "rectangular");
    if (!exchange.empty())
        ks->setXCFunctional(exchange, correlation);
    return ks;
}

LogCatcher::LogCatcher()
{
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
    sink->set_pattern("%v");
    chemLogger()->sinks().push_back(sink);
}

LogCatcher::~LogCatcher()
{
    // This drops whichever sink is last, so one added later must already be gone. The sink refers
    // to m_stream, which outlives this body.
    chemLogger()->sinks().pop_back();
}

ScratchWorkingDir::ScratchWorkingDir()
{
    m_previous = std::filesystem::current_path().string();
    char pattern[] = "/tmp/zarnex_dft_XXXXXX";
    m_path = mkdtemp(pattern);
    std::filesystem::current_path(m_path);
}

ScratchWorkingDir::~ScratchWorkingDir()
{
    std::filesystem::current_path(m_previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
