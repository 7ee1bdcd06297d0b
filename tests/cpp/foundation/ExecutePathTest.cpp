#include <unistd.h>

#include <gtest/gtest.h>

#include "Core/Foundation/ExecutePath.h"

TEST(ExecutePath, DirectoryKeepsTrailingSeparator)
{
    struct Case { const char* path; const char* dir; };
    const Case cases[] = {
        {"/usr/bin/python3", "/usr/bin/"},
        {"python3", ""},
        {"/python3", "/"},
        {"a/b/", "a/b/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vessan::directoryOfPath(c.path), c.dir) << c.path;
}

TEST(ExecutePath, ExecutableDirIsThisTestsFolder)
{
    std::string dir = Vessan::getExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(access((dir + "test_foundation").c_str(), X_OK), 0) << dir;
}

TEST(ExecutePath, SetStoresTextUnchanged)
{
    Vessan::set_current_execute_path("no/such/dir");
    EXPECT_EQ(Vessan::currentExecutePath, "no/such/dir");
    Vessan::set_current_execute_path("");
    EXPECT_EQ(Vessan::currentExecutePath, "");
}
