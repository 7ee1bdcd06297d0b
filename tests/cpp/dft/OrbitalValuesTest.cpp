// Basis-function values, gradients and densities at points against PySCF's
// eval_ao and eval_rho (water, cc-pVTZ: s to f, spherical and cartesian).
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "DFTTestSupport.h"
#include "geometry/GTOValues.h"
#include "geometry/XCIntegration.h"
#include "geometry/LibcintApi.h"

namespace {

// prefix picks the fixture arrays (sph_ao, sph_dm, sph_rho or their cart_ twins) and pure builds
// the molecule to match. The evaluators take the opposite flag, cartesian, which is why the tests
// pass !pure.
struct Convention
{
    const char* prefix;
    bool pure;
};

class OrbitalValuesTest : public ::testing::TestWithParam<Convention>
{
protected:
    // Loads the reference arrays and builds the molecule they belong to. The points are a flat
    // list of x, y, z triples, so their count is a third of the length.
    void SetUp() override
    {
        ref = readDftFixture("orbitals");
        mol = std::make_unique<Mole>(dftGeometry("h2o"), "cc-pVTZ", 0, 1, false, GetParam().pure, "", "rectangular");
        points = ref.at("points").values;
        np = static_cast<int>(points.size() / 3);
        ao = ref.at(std::string(GetParam().prefix) + "ao");
        // expected() uses nao as its stride, so a differing function count would read wrong
        // elements. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_EQ(ao.dims.at(2), mol->nao);
    }

    // PySCF's (component, point, function) value.
    double expected(int c, int g, int mu) const
    {
        // The component runs slowest and the function fastest. With np = 10 and nao = 58,
        // component 1 of point 2 and function 3 is at (1 * 10 + 2) * 58 + 3 = 699. The cast makes
        // the product 64-bit on common platforms before it can overflow an int.
        return ao.values[(static_cast<std::size_t>(c) * np + g) * mol->nao + mu];
    }

    std::map<std::string, DftArray> ref;
    std::unique_ptr<Mole> mol;
    std::vector<double> points;
    int np = 0;
    DftArray ao;
};

TEST_P(OrbitalValuesTest, PointByPointFormMatchesEvalAo)
{
    const int nao = mol->nao;
    // Four numbers per point and function: the value, then its x, y and z derivatives. Here the
    // component runs fastest, the reverse of the fixture's order.
    std::vector<double> out(static_cast<std::size_t>(np) * nao * 4, 0.0);
    evaluateOrbitals(points.data(), np, mol->atm.data(), mol->bas.data(), mol->nbas, mol->env.data(), 1,
                     !GetParam().pure, out.data());
    std::vector<double> values(static_cast<std::size_t>(np) * nao, 0.0);
    // With derivative order 0 only values are written, so the buffer is a quarter of the size and
    // has no component index.
    evaluateOrbitals(points.data(), np, mol->atm.data(), mol->bas.data(), mol->nbas, mol->env.data(), 0,
                     !GetParam().pure, values.data());
    for (int g = 0; g < np; ++g) {
        for (int mu = 0; mu < nao; ++mu) {
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(out[(static_cast<std::size_t>(g) * nao + mu) * 4 + c], expected(c, g, mu), 1e-10)
                    << g << " " << mu << " " << c;
            ASSERT_NEAR(values[static_cast<std::size_t>(g) * nao + mu], expected(0, g, mu), 1e-10);
        }
    }
}

TEST_P(OrbitalValuesTest, GridTilesAndDensitiesMatchPyscf)
{
    const int nao = mol->nao;
    // The tile layout sets its own size, so the length comes from gridOrbitalTilesSize and the
    // elements are read through the two accessors, not by an index worked out here.
    std::vector<double> tiles(gridOrbitalTilesSize(np, nao));
    evaluateGridOrbitals(points.data(), np, mol->atm.data(), mol->bas.data(), mol->nbas, mol->env.data(),
                         !GetParam().pure, tiles.data());
    // A view on tiles, which must stay alive and unresized while orbitals is in use.
    const GridOrbitals orbitals{tiles.data(), np, nao};
    for (int g = 0; g < np; ++g) {
        for (int mu = 0; mu < nao; ++mu) {
            ASSERT_NEAR(gridOrbitalValue(orbitals, g, mu), expected(0, g, mu), 1e-10);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(gridOrbitalGradient(orbitals, g, mu, k), expected(1 + k, g, mu), 1e-10);
        }
    }
    const Eigen::MatrixXd D = ref.at(std::string(GetParam().prefix) + "dm").matrix();
    std::vector<double> rho(np), sigma(np), tau(np);
    // Eigen stores columns one after another, so drho.data() receives all d/dx, then d/dy, then
    // d/dz: element (g, k) lies at k * np + g.
    Eigen::MatrixXd drho(np, 3);
    densityOnGrid(orbitals, D, rho.data(), drho.data(), sigma.data(), tau.data());
    const DftArray& r = ref.at(std::string(GetParam().prefix) + "rho"); // rho, d/dx, d/dy, d/dz, tau
    for (int g = 0; g < np; ++g) {
        // The margin is relative where the density is large and absolute elsewhere: a density of
        // 300 allows 3e-8, one of 0.001 allows 1e-10.
        const double scale = std::max(1.0, std::abs(r.values[g]));
        EXPECT_NEAR(rho[g], r.values[g], 1e-10 * scale) << g;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(drho(g, k), r.values[(1 + k) * np + g], 1e-10 * scale) << g;
        // sigma is checked against the gradient from the same call, already compared with PySCF
        // above, so this tests that the two outputs agree.
        EXPECT_NEAR(sigma[g], drho.row(g).squaredNorm(), 1e-12 * std::max(1.0, sigma[g]));
        EXPECT_NEAR(tau[g], r.values[4 * np + g], 1e-10 * scale) << g;
    }
}

INSTANTIATE_TEST_SUITE_P(Conventions, OrbitalValuesTest,
                         ::testing::Values(Convention{"sph_", true}, Convention{"cart_", false}),
                         [](const auto& info) { return std::string(info.param.pure ? "Spherical" : "Cartesian"); });

TEST(OrbitalValues, AngularMomentumAboveThreeIsRefused)
{
    Mole mol(dftGeometry("h2o"), "cc-pVTZ", 0, 1, false, true, "", "rectangular");
    std::vector<int> bas = mol.bas;
    // Turns the third shell into a g shell in a copy of the table, leaving the molecule as built.
    // Both conventions are tried below because they count such a shell differently: 9 spherical or
    // 15 cartesian functions.
    bas[CINT_BAS_SLOTS * 2 + CINT_ANG_OF] = 4;
    const double point[3] = {0.1, 0.2, 0.3};
    std::vector<double> out(4096, 0.0);
    for (bool cartesian : {false, true}) {
        EXPECT_THROW(gridOrbitalCount(bas.data(), mol.nbas, cartesian), std::runtime_error);
        EXPECT_THROW(evaluateOrbitals(point, 1, mol.atm.data(), bas.data(), mol.nbas, mol.env.data(), 1, cartesian,
                                      out.data()),
                     std::runtime_error);
    }
    auto ks = makeKS("h2o", "cc-pVTZ", 1);
    ks->bas[CINT_BAS_SLOTS * 2 + CINT_ANG_OF] = 5;
    // Caught by hand because the message matters here: it must give the number, its letter and the
    // highest supported value.
    try {
        ks->setupGrid();
        FAIL() << "an h shell was evaluated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ERROR: basis functions of angular momentum 5 (h) cannot be evaluated on the DFT "
                               "grid; the highest supported is 3 (f)");
    }
}

} // namespace
