/*
 * Checks how many coupled-cluster parameters an excitation level needs and in which order
 * amplitudes are copied into the parameter vector. The count from getCCParaNum is passed on to
 * getParaFromAmplitudes as the length of its result, so the two must agree. Amplitudes are
 * labelled by their own indices, which lets a wrong position show which element was read instead.
 */
#include <gtest/gtest.h>

#include "geometry/CCParameters.h"

namespace {

// Distinct amplitudes that name their own indices: T(i,j,a,b) = 1000i + 100j + 10a + b + 1.
Eigen::Tensor<double, 4> labelled(int nocc, int nvir)
{
    // The labels are distinct only while every index stays below 10. The added 1 keeps T(0,0,0,0)
    // apart from the zeros used as filling.
    Eigen::Tensor<double, 4> T(nocc, nocc, nvir, nvir);
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j < nocc; ++j)
            for (int a = 0; a < nvir; ++a)
                for (int b = 0; b < nvir; ++b)
                    T(i, j, a, b) = 1000 * i + 100 * j + 10 * a + b + 1;
    return T;
}

// Gives the label without a tensor, so expected vectors can be written by index; the formula must
// stay the same as in labelled.
double t(int i, int j, int a, int b)
{
    return 1000 * i + 100 * j + 10 * a + b + 1;
}

} // namespace

TEST(CCParameters, Counts)
{
    struct Case
    {
        const char* level;
        int nocc, nvir;
        bool restricted;
        int count;
    };
    // With n = nocc * nvir, restricted singles number n and restricted doubles n(n + 1) / 2, so SD
    // for 2 and 2 is 4 + 10. Unrestricted singles double to 2n, and doubles are n^2 plus twice the
    // pairs i < j times the pairs a < b: for 3 and 5, 225 + 2 * 3 * 10 = 285. Letters may come in
    // either order but must be upper case.
    const Case cases[] = {
        {"SD", 2, 2, true, 14}, {"SD", 2, 2, false, 26}, {"D", 2, 2, true, 10}, {"D", 2, 2, false, 18},
        {"S", 2, 2, true, 4},   {"S", 2, 2, false, 8},   {"DS", 1, 2, true, 5}, {"sd", 2, 2, true, 0},
        {"T", 2, 2, false, 0},  {"D", 1, 1, true, 1},    {"D", 0, 4, true, 0},  {"D", 3, 5, false, 285},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getCCParaNum(c.level, c.nocc, c.nvir, c.restricted), c.count)
            << c.level << " " << c.nocc << " " << c.nvir << " " << c.restricted;
}

TEST(CCParameters, ParameterOrder)
{
    struct Case
    {
        int nocc, nvir;
        bool restricted;
        const char* level;
        std::vector<double> para;
    };
    // Entries with i = j and a = b come first, then i = j with a < b, then i < j with a = b, then
    // i < j with both orders of a and b. Unrestricted lists write each mixed entry twice and end
    // with two copies of the antisymmetric difference, here 102 - 111 = -9. Singles have no source
    // in the doubles tensor and stay 0.
    const Case cases[] = {
        {1, 2, true, "D", {t(0, 0, 0, 0), t(0, 0, 1, 1), t(0, 0, 0, 1)}},
        {1, 2, false, "D", {t(0, 0, 0, 0), t(0, 0, 1, 1), t(0, 0, 0, 1), t(0, 0, 0, 1)}},
        {2, 1, true, "D", {t(0, 0, 0, 0), t(1, 1, 0, 0), t(0, 1, 0, 0)}},
        {1, 2, true, "SD", {t(0, 0, 0, 0), t(0, 0, 1, 1), t(0, 0, 0, 1), 0.0, 0.0}},
        // Eight spin orbitals, four electrons: the order of the ansatz's ten parameters.
        {2, 2, true, "D",
         {t(0, 0, 0, 0), t(0, 0, 1, 1), t(1, 1, 0, 0), t(1, 1, 1, 1), t(0, 0, 0, 1), t(1, 1, 0, 1), t(0, 1, 0, 0),
          t(0, 1, 1, 1), t(0, 1, 0, 1), t(0, 1, 1, 0)}},
        {2, 2, false, "D",
         {t(0, 0, 0, 0), t(0, 0, 1, 1), t(1, 1, 0, 0), t(1, 1, 1, 1), t(0, 0, 0, 1), t(0, 0, 0, 1), t(1, 1, 0, 1),
          t(1, 1, 0, 1), t(0, 1, 0, 0), t(0, 1, 0, 0), t(0, 1, 1, 1), t(0, 1, 1, 1), t(0, 1, 0, 1), t(0, 1, 0, 1),
          t(0, 1, 1, 0), t(0, 1, 1, 0), t(0, 1, 0, 1) - t(0, 1, 1, 0), t(0, 1, 0, 1) - t(0, 1, 1, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nocc) + " " + std::to_string(c.nvir) + " " + c.level +
                     (c.restricted ? " restricted" : " unrestricted"));
        const int count = getCCParaNum(c.level, c.nocc, c.nvir, c.restricted);
        ASSERT_EQ(count, static_cast<int>(c.para.size()));
        // Exact comparison works because all labels and their differences are small integers.
        EXPECT_EQ(getParaFromAmplitudes(labelled(c.nocc, c.nvir), c.nocc, c.nvir, count, c.restricted), c.para);
    }
}

TEST(CCParameters, ReadsAndWritesOnlyInsideTheirExtents)
{
    // A count below the doubles count keeps the first values only.
    EXPECT_EQ(getParaFromAmplitudes(labelled(2, 2), 2, 2, 3, true),
              (std::vector<double>{t(0, 0, 0, 0), t(0, 0, 1, 1), t(1, 1, 0, 0)}));
    // A count of zero or below gives an empty vector.
    EXPECT_TRUE(getParaFromAmplitudes(labelled(2, 2), 2, 2, 0, true).empty());
    EXPECT_TRUE(getParaFromAmplitudes(labelled(2, 2), 2, 2, -3, true).empty());
    // An empty or smaller tensor leaves zeros where it has no element.
    EXPECT_EQ(getParaFromAmplitudes(Eigen::Tensor<double, 4>(), 2, 2, 10, true), std::vector<double>(10, 0.0));
    // Only i = j = 0 exists in this tensor, so the entries at positions 0, 1 and 4 are filled and
    // the rest keep their places as zeros.
    EXPECT_EQ(getParaFromAmplitudes(labelled(1, 2), 2, 2, 10, true),
              (std::vector<double>{t(0, 0, 0, 0), t(0, 0, 1, 1), 0, 0, t(0, 0, 0, 1), 0, 0, 0, 0, 0}));
    // A larger tensor is read at the same indices.
    EXPECT_EQ(getParaFromAmplitudes(labelled(3, 4), 1, 2, 3, true),
              (std::vector<double>{t(0, 0, 0, 0), t(0, 0, 1, 1), t(0, 0, 0, 1)}));
}
