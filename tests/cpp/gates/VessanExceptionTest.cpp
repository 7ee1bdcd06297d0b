/*
 * Checks the texts of the exception classes, the cutting of a source path to its file name, and
 * the throwing macro, which writes a location line to std::cerr before it throws.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "Core/Foundation/VessanException.h"

namespace Vessan {

TEST(VessanException, WhatCarriesFixedAffixes)
{
    // what is a std::string because each exception is a temporary that dies once the table is
    // built; a stored char pointer would dangle.
    struct Case { std::string what; std::string expected; };
    const Case cases[] = {
        {VessanException("m").what(), "m"},
        {qcircuit_construction_fail("m").what(), "m"},
        {init_fail("m").what(), "m"},
        {qvm_attributes_error("m").what(), "m"},
        {calloc_fail("m").what(), "m"},
        {qalloc_fail("m").what(), "m"},
        {run_fail("m").what(), "m run error"},
        {run_fail("").what(), " run error"},
        {result_get_fail("m").what(), "m get result fail"},
        {qprog_syntax_error("m").what(), "m syntax_error"},
        {undefine_error("QNode").what(), "undefine QNode error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.what, c.expected);
}

TEST(VessanException, CopyKeepsTextAndMessageMember)
{
    run_fail original("remap");
    // The suffix is added when the message is constructed, and copying must not add it again. Both
    // the derived message and the runtime_error base have to carry the full text.
    run_fail copy(original);
    EXPECT_STREQ(copy.what(), "remap run error");
    EXPECT_EQ(copy.getMessage(), "remap run error");
    const std::runtime_error& base = copy;
    EXPECT_STREQ(base.what(), "remap run error");
}

TEST(VessanException, SourceFileNameCutsAtLastSlashFirst)
{
    struct Case { const char* path; const char* name; };
    // A backslash separates only when the path has no slash: a/b\c.cpp is cut after a/ and keeps
    // b\c.cpp.
    const Case cases[] = {
        {"/a/b/QGate.cpp", "QGate.cpp"},
        {"C:\\src\\QGate.cpp", "QGate.cpp"},
        {"a/b\\c.cpp", "b\\c.cpp"},
        {"plain.cpp", "plain.cpp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceFileName(c.path), c.name);
}

TEST(VessanException, ThrowWritesLocationLineThenThrows)
{
    std::ostringstream captured;
    // std::cerr writes into captured until its old buffer is put back, which must happen before
    // captured is destroyed.
    auto* old = std::cerr.rdbuf(captured.rdbuf());
    int line = 0;
    try {
        // The macro reports its own line, so it must stay directly below this assignment.
        line = __LINE__ + 1;
        VESSAN_THROW(std::invalid_argument, "Vessan::QVec::operator []", " pos overflow");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), " pos overflow");
    }
    try {
        VESSAN_THROW(run_fail, "Vessan::QGate::remap", "");
    } catch (const run_fail& e) {
        EXPECT_STREQ(e.what(), " run error");
    }
    std::cerr.rdbuf(old);
    std::ostringstream expected;
    // Two blanks precede pos: one separates the fields, the other starts the message.
    expected << "VessanExceptionTest.cpp " << line << " Vessan::QVec::operator []  pos overflow\n";
    std::string text = captured.str();
    // Only the beginning is compared because the second throw has appended its own line.
    ASSERT_EQ(text.substr(0, expected.str().size()), expected.str());
    // An empty message leaves one blank before the line end.
    EXPECT_NE(text.find(" Vessan::QGate::remap \n"), std::string::npos) << text;
}

} // namespace Vessan
