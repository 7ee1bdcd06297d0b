/*
 * Checks indexing and duplicate-free appending of qubit lists on fake qubits, including what a
 * refused index throws and logs.
 */
#include <gtest/gtest.h>

#include "Core/Foundation/QVec.h"
#include "GateTestSupport.h"

namespace Vessan {

TEST(QVec, IndexIsBoundsChecked)
{
    gates_test::FakePool q({0, 1});
    QVec list{q[0], q[1]};
    const QVec& constant = list;
    EXPECT_EQ(list[1], q[1]);
    EXPECT_EQ(constant[1], q[1]);
    gates_test::CerrCapture capture;
    std::size_t failures = 0;
    // Each refused access logs one location line as well as throwing, so failures ends as the
    // number of lines the capture must hold.
    auto expectOverflow = [&](auto&& access) {
        try {
            access();
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "pos overflow");
            ++failures;
        }
    };
    expectOverflow([&] { return list[2]; });
    expectOverflow([&] { return constant[2]; });
    // An empty list has no valid position, so even index 0 throws.
    expectOverflow([] { return QVec()[0]; });
    EXPECT_EQ(capture.locations(), std::vector<std::string>(failures, "Vessan::QVec::operator [] pos overflow"));
}

TEST(QVec, AppendUniqueComparesPhysicalAddresses)
{
    gates_test::FakePool q({0, 1, 2});
    Qubit* twin = q.alias(2); // another handle on the physical qubit of q[2]
    QVec list{q[0]};
    // twin shares its physical address with q[2] and q[0] is already held, so only q[2] and q[1]
    // are added, in argument order.
    list.appendUnique({q[2], twin, q[0], q[1]});
    EXPECT_EQ(list, QVec({q[0], q[2], q[1]}));
    list.appendUnique({});
    EXPECT_EQ(list.size(), 3u);

    // A copy holds the same qubit objects.
    QVec copy(list);
    EXPECT_EQ(copy, list);
    EXPECT_EQ(copy[1], q[2]);
}

} // namespace Vessan
