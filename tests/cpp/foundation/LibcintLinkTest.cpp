// libcint from the pyscf wheel is linked and callable: the overlap matrix of
// H2/STO-3G from PySCF's own libcint arrays equals PySCF's int1e_ovlp.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/LibcintApi.h"

namespace {

template <typename T>
std::vector<T> readRow(std::istream& in, const std::string& key)
{
    std::string line;
    std::getline(in, line);
    std::istringstream row(line);
    std::string name;
    row >> name;
    EXPECT_EQ(name, key);
    std::vector<T> values;
    T value;
    while (row >> value)
        values.push_back(value);
    return values;
}

} // namespace

TEST(Libcint, OverlapOfH2MatchesPyscf)
{
    std::ifstream in(ZARNEX_TEST_FIXTURES_DIR "h2_sto3g_overlap.txt");
    ASSERT_TRUE(in.good());
    auto atm = readRow<int>(in, "atm");
    auto bas = readRow<int>(in, "bas");
    auto env = readRow<double>(in, "env");
    auto ovlp = readRow<double>(in, "ovlp");
    const int natm = static_cast<int>(atm.size()) / CINT_ATM_SLOTS;
    const int nbas = static_cast<int>(bas.size()) / CINT_BAS_SLOTS;
    const int n = static_cast<int>(ovlp[0]);
    ASSERT_EQ(n, 2);

    for (int i = 0; i < nbas; ++i) {
        for (int j = 0; j < nbas; ++j) {
            ASSERT_EQ(CINTcgto_spheric(i, bas.data()), 1);
            int shls[2] = {i, j};
            double buf[1] = {0.0};
            int1e_ovlp_sph(buf, nullptr, shls, atm.data(), natm, bas.data(), nbas, env.data(), nullptr, nullptr);
            EXPECT_NEAR(buf[0], ovlp[1 + i * n + j], 1e-14) << i << "," << j;
        }
    }
}
