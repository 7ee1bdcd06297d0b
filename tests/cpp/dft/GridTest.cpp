// Integration grids: points and weights against a PySCF grid of the same
// construction, quadrature of known integrals, and the refused inputs.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Core/Foundation/Constants.h"
#include "Core/Foundation/ExecutePath.h"
#include "DFTTestSupport.h"
#include "geometry/MolecularGrid.h"

namespace {

using Vessan::kPi;

TEST(MolecularGrid, WaterPointsAndWeightsMatchPyscf)
{
    const auto ref = readDftFixture("grid");
    auto ks = makeKS("h2o", "6-31G*", 1);
    ks->buildMolecularGrid(1, 3);
    // Oxygen has 25 radial shells and each hydrogen 20, with 110 angular points per shell: 65 *
    // 110 = 7150. The count is asserted because the loop below indexes the reference arrays with
    // it.
    ASSERT_EQ(ks->ngrids, (25 + 2 * 20) * 110);
    ASSERT_EQ(static_cast<std::size_t>(ks->ngrids), ref.at("weights").values.size());
    double worstCoord = 0.0, worstWeight = 0.0;
    for (int g = 0; g < ks->ngrids; ++g) {
        // Coordinates are stored as x, y, z per point, so the y of point 2 is element 7. The point
        // order must match the reference too, as nothing is sorted.
        for (int k = 0; k < 3; ++k)
            worstCoord = std::max(worstCoord, std::abs(ks->grid_coords[3 * g + k] - ref.at("coords").values[3 * g + k]));
        const double w = ref.at("weights").values[g];
        // The error is absolute for weights up to 1 and relative above: a weight of 50 that is off
        // by 1e-9 counts as 2e-11.
        worstWeight = std::max(worstWeight, std::abs(ks->grid_weights[g] - w) / std::max(1.0, std::abs(w)));
    }
    EXPECT_LT(worstCoord, 1e-10);
    EXPECT_LT(worstWeight, 1e-10);
}

TEST(MolecularGrid, FineGridIntegratesTheElectronCount)
{
    const auto ref = readDftFixture("grid");
    auto ks = makeKS("h2o", "6-31G*", 10);
    ks->setupGrid();
    ks->D = ref.at("dm").matrix();
    ks->computeDensity();
    double electrons = 0.0;
    for (int g = 0; g < ks->ngrids; ++g)
        electrons += ks->grid_weights[g] * ks->rho[g];
    // The tolerance is wider than in the point-by-point comparison because the quadrature error of
    // the grid itself counts here.
    EXPECT_NEAR(electrons, ref.at("nelectron").scalar(), 1e-6);
}

// A lone atom: no partition, so sum w exp(-r^2) is the radial and angular
// quadrature of pi^(3/2); the noble gases have a radius of their own.
TEST(MolecularGrid, SingleAtomsIntegrateAGaussian)
{
    for (const char* symbol : {"H", "He", "C", "Ne", "Na", "Ar"}) {
        MolecularGrid grid(1, 3, {symbol}, {0.3, -0.2, 0.1}, 3);
        // The caller owns both buffers and must size them from totalPoints before build writes
        // through the raw pointers: three coordinates and one weight per point.
        std::vector<double> coords(3 * static_cast<std::size_t>(grid.totalPoints)), weights(grid.totalPoints);
        grid.build(coords.data(), weights.data());
        double sum = 0.0;
        for (int g = 0; g < grid.totalPoints; ++g) {
            // The distance is taken from the nucleus at (0.3, -0.2, 0.1), hence the plus sign for
            // y. An atom off the origin also shows whether build shifts its points.
            const double x = coords[3 * g] - 0.3, y = coords[3 * g + 1] + 0.2, z = coords[3 * g + 2] - 0.1;
            ASSERT_TRUE(std::isfinite(weights[g]) && weights[g] > 0.0) << symbol;
            sum += weights[g] * std::exp(-(x * x + y * y + z * z));
        }
        EXPECT_NEAR(sum, std::pow(kPi, 1.5), 1e-7) << symbol;
    }
}

TEST(MolecularGrid, HydrogenTakesItsFullRadiusAndCarbonHalf)
{
    MolecularGrid grid(2, 3, {"H", "C"}, {0, 0, 0, 0, 0, 2.0}, 3);
    // Both come to 0.35 angstrom, converted to bohr: hydrogen keeps its whole radius, while carbon
    // uses half of 0.70.
    EXPECT_NEAR(grid.r_m[0], 0.35 / kGridBohrAngstrom, 1e-15);
    EXPECT_NEAR(grid.r_m[1], 0.35 / kGridBohrAngstrom, 1e-15);
    // 40 shells for hydrogen and 45 for carbon, at 170 angular points each, make 14450.
    EXPECT_EQ(grid.totalPoints, (40 + 45) * 170);
}

TEST(MolecularGrid, PartitionHandlesManyAtoms)
{
    // Each point sits on its own nucleus, whose cell takes it whole.
    const int natom = 1500;
    std::vector<double> R(natom, 1.0), positions(3 * natom, 0.0);
    // The nuclei lie on the z axis 3 apart, so atom 750 is at z = 2250 and its point below has the
    // same coordinates.
    for (int a = 0; a < natom; ++a)
        positions[3 * a + 2] = 3.0 * a;
    const int owners[3] = {0, 750, natom - 1};
    std::vector<double> coords, weights(3, 1.0);
    for (int owner : owners)
        coords.insert(coords.end(), {0.0, 0.0, 3.0 * owner});
    // The weights are scaled in place. At its own nucleus a point's cell function is 1 and the
    // other cells vanish, so the starting value of 1 must survive the product over 1499
    // neighbours.
    beckePartition(natom, R.data(), positions.data(), 3, owners, coords.data(), 3, weights.data());
    for (double w : weights)
        EXPECT_DOUBLE_EQ(w, 1.0);
}

TEST(MolecularGrid, RefusedInputs)
{
    struct Case
    {
        int level;
        const char* symbol;
        const char* message;
    };
    const Case cases[] = {
        {0, "H", "ERROR: grid_level 0 is outside the range 1 to 25"},
        {26, "H", "ERROR: grid_level 26 is outside the range 1 to 25"},
        {-3, "O", "ERROR: grid_level -3 is outside the range 1 to 25"},
        {3, "K", "Radial points number not specified yet for K!"},
        {3, "Kr", "Radial points number not specified yet for Kr!"},
        {3, "X", "Radial points number not specified yet for X!"},
    };
    // Level 3 is within the range, so the last three cases can fail only on the element.
    for (const Case& c : cases)
        EXPECT_EQ(errorText([&] { MolecularGrid(1, c.level, {c.symbol}, {0, 0, 0}, 3); }), c.message) << c.level;
}

TEST(MolecularGrid, MissingOrShortGridFilesAreRefused)
{
    ScratchWorkingDir scratch;
    const std::string previous = Vessan::currentExecutePath;
    // This path does not exist, so with an empty working directory both places searched fail and
    // the message must name each of them.
    Vessan::currentExecutePath = scratch.path() + "/nowhere/";
    const std::string missing = errorText([] { loadLebedevGrid(170); });
    EXPECT_EQ(missing.rfind("lebedev_data/LEBGRID_0170.dat not found under the working directory; " + scratch.path() +
                                "/nowhere/lebedev_data/LEBGRID_0170.dat not exist!",
                            0),
              0u)
        << missing;
    EXPECT_NE(missing.find("pyzarnex.set_current_execute_path"), std::string::npos) << missing;
    std::filesystem::create_directory("lebedev_data");
    // Two rows hold 8 numbers where 4 * 110 = 440 are needed. The relative path lands in the
    // scratch folder, which is the working directory now.
    std::ofstream("lebedev_data/LEBGRID_0110.dat") << "1 0 0 0.5\n0 1 0 0.5\n";
    EXPECT_EQ(errorText([] { loadLebedevGrid(110); }),
              "ERROR: lebedev_data/LEBGRID_0110.dat does not hold 440 numbers (x, y, z, w for each of 110 points)");
    // Text that does not parse as a number is reported like a short file, here against 4 * 146 =
    // 584.
    std::ofstream("lebedev_data/LEBGRID_0146.dat") << "1 0 0 abc\n";
    EXPECT_NE(errorText([] { loadLebedevGrid(146); }).find("does not hold 584 numbers"), std::string::npos);
    // The scratch lebedev_data folder still exists but has no 170-point file, so the next load
    // must fall through to the restored path.
    Vessan::currentExecutePath = previous;
    // Under the working directory first, then under the execution path.
    EXPECT_EQ(loadLebedevGrid(170).path, previous + "lebedev_data/LEBGRID_0170.dat");
}

} // namespace
