// Error records written before a configuration names its data folder go to the
// working directory: every test of this executable runs in a fresh folder, so
// that none lands in the build or source tree.
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "DriverTestSupport.h"

namespace {

class ScratchWorkingDirectory : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (::chdir(DriverTests::freshFolder().c_str()) != 0)
            throw std::runtime_error("cannot enter a scratch folder");
    }
};

::testing::Environment* const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingDirectory);

} // namespace
