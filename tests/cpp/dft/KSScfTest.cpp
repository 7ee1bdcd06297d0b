// The Kohn-Sham SCF: total energies against PySCF's RKS on the same grid,
// the mixing schedule, non-convergence and the energy log.
#include <cmath>
#include <regex>

#include <gtest/gtest.h>

#include "DFTTestSupport.h"

namespace {

// One row of the energy suite. molecule and label together form the fixture key, so "h2o" and
// "pbe" read e_h2o_pbe, and they also form the test name; a new row therefore needs a matching
// fixture entry. exchange and correlation go to makeKS as they stand.
struct EnergyCase
{
    const char* molecule;
    const char* label;
    const char* exchange;
    const char* correlation;
};

class KSEnergyTest : public ::testing::TestWithParam<EnergyCase>
{
};

TEST_P(KSEnergyTest, TotalEnergyMatchesPyscf)
{
    const EnergyCase& c = GetParam();
    const double reference =
        readDftFixture("energies").at(std::string("e_") + c.molecule + "_" + c.label).scalar();
    auto ks = makeKS(c.molecule, "6-31G*", 3, c.exchange, c.correlation);
    // Asserted, because the energies, orbitals and counts read below describe a solution only once
    // the run has converged.
    ASSERT_TRUE(ks->run_scf(1e-10, 300));
    // The run converges to 1e-10, far below the 1e-6 allowed here, so a miss points to the
    // integrals, grid or functional and not to an unfinished SCF.
    EXPECT_NEAR(ks->Ehf, reference, 1e-6);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so the total has to be the sum of
    // these six parts; a total found by another route could differ by more through rounding alone.
    EXPECT_DOUBLE_EQ(ks->total_energy, ks->kinetic_energy + ks->external_energy + ks->hartree_energy +
                                           ks->exchange_energy + ks->correlation_energy + ks->nuclear_energy);
    // What the active space and the Hamiltonian read afterwards.
    EXPECT_EQ(ks->nocc, ks->nelec / 2);
    // No orbital is dropped for near linear dependence in these cases, so mo_coeff is square.
    EXPECT_EQ(ks->nmo, ks->nao);
    EXPECT_EQ(ks->nvir, ks->nmo - ks->nocc);
    // The orbitals are orthonormal in the overlap metric, C^T S C = 1; C^T C alone is not the
    // identity in a non-orthogonal basis.
    EXPECT_TRUE((ks->mo_coeff.transpose() * ks->overlap * ks->mo_coeff).isIdentity(1e-10));
    // A has to hold the bare one-electron part T + V after the run, with no Hartree or
    // exchange-correlation term mixed in.
    EXPECT_TRUE(ks->A.isApprox(ks->T + ks->V));
}

// Gives ten rows: three functionals for each of three molecules, plus one meta-GGA row on water
// alone.
std::vector<EnergyCase> energyCases()
{
    std::vector<EnergyCase> cases;
    for (const char* molecule : {"h2o", "nh3", "n2"}) {
        cases.push_back({molecule, "lda", "lda_x", "lda_c_vwn"});
        cases.push_back({molecule, "pbe", "gga_x_pbe", "gga_c_pbe"});
        cases.push_back({molecule, "blyp", "gga_x_b88", "gga_c_lyp"});
    }
    cases.push_back({"h2o", "tpss", "mgga_x_tpss", "mgga_c_tpss"});
    return cases;
}

// The generator yields names such as h2o_pbe. GoogleTest needs them unique and made of letters,
// digits and underscores, which binds the labels above too.
INSTANTIATE_TEST_SUITE_P(Molecules, KSEnergyTest, ::testing::ValuesIn(energyCases()), [](const auto& info) {
    return std::string(info.param.molecule) + "_" + info.param.label;
});

// The Hamiltonian is built from the orbitals, so a converged run must hold
// converged orbitals: their density matches PySCF's at the threshold's scale.
TEST(KSScf, ConvergedRunHoldsTheConvergedDensity)
{
    const auto refs = readDftFixture("energies");
    const Eigen::MatrixXd reference = refs.at("dm_h2o_pbe").matrix();
    // The allowed errors shrink with the threshold: 1e-6 permits 1e-4 in the density and 1e-5 in
    // the energy, 1e-8 permits 1e-6 and 1e-7. A run that stops too early at the tighter setting
    // cannot pass on the looser one's margin.
    for (const double conv_tol : {1e-6, 1e-8}) {
        auto ks = makeKS("h2o", "6-31G*", 3);
        ASSERT_TRUE(ks->run_scf(conv_tol, 500));
        // PySCF's closed-shell matrix counts both electrons of an orbital, hence the factor 2 on
        // makeDensity's result.
        const Eigen::MatrixXd D = 2.0 * ks->makeDensity(ks->mo_coeff);
        EXPECT_LT((D - reference).cwiseAbs().maxCoeff(), 100.0 * conv_tol) << conv_tol;
        EXPECT_NEAR(ks->Ehf, refs.at("e_h2o_pbe").scalar(), 10.0 * conv_tol) << conv_tol;
    }
}

TEST(KSScf, RunOutOfCyclesReportsFalseAndLogsTheBreakdown)
{
    auto ks = makeKS("h2o", "sto-3g", 1);
    LogCatcher log;
    // Two cycles cannot reach 1e-12 from the starting guess, so the run has to end through the
    // cycle limit.
    EXPECT_FALSE(ks->run_scf(1e-12, 2));
    EXPECT_EQ(ks->scf_iters, 2);
    const std::string text = log.text();
    EXPECT_NE(text.find("NOT converged!!!!"), std::string::npos);
    EXPECT_NE(text.find("iters                      : 2\n"), std::string::npos) << text;
    const std::string labels[] = {"Kinetic energy             : ", "External potential energy  : ",
                                  "Hartree energy             : ", "Exchange energy            : ",
                                  "Correlation energy         : ", "Nuclear repulsion energy   : ",
                                  "Last energy, not converged : "};
    // Each search starts where the previous label was found, so the labels must appear in this
    // order. After the loop the position is that of the last label, where the regular expression
    // below begins.
    std::size_t at = 0;
    for (const std::string& label : labels) {
        at = text.find(label, at);
        ASSERT_NE(at, std::string::npos) << label;
    }
    // Shortest round-trip text of the total energy.
    const std::smatch last = [&] {
        // The match keeps iterators into text, not copies, so it may be returned from the lambda
        // only because text lives on in the test body.
        std::smatch m;
        std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), m,
                          std::regex("Last energy, not converged : (\\S+)"));
        return m;
    }();
    // Compared exactly: the logged digits must read back to the same double, with no tolerance for
    // a shortened print.
    EXPECT_EQ(std::stod(last[1].str()), ks->total_energy);
    // A total that is no solution never reads as one.
    EXPECT_EQ(text.find("Final converged energy"), std::string::npos);
}

TEST(KSScf, DecayingMixFollowsItsScheduleInTheLog)
{
    auto ks = makeKS("h2o", "sto-3g", 1);
    ks->mixing_decay = true;
    ks->setPrintOut(true);
    LogCatcher log;
    EXPECT_FALSE(ks->run_scf(1e-10, 5));
    const std::string text = log.text();
    EXPECT_NE(text.find(" Iter        E              E_dif          RMS(D)      Time(s)"), std::string::npos);
    EXPECT_NE(text.find("iter = 1 E_elec = "), std::string::npos);
    std::vector<double> lambdas;
    // Named because the iterator keeps a pointer to the expression, which must outlive the loop.
    const std::regex pattern("lambda = (\\S+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        lambdas.push_back(std::stod((*it)[1].str()));
    ASSERT_EQ(lambdas.size(), 4u); // after iterations 1 to 4, the counter already raised
    EXPECT_NEAR(lambdas[0], 0.4681, 1e-4);
    // Entry k belongs to iteration k + 1, but the counter has already moved to k + 2. The first is
    // 0.005 + 0.495 exp(-2/30) = 0.4681 and the fourth 0.005 + 0.495 exp(-5/30) = 0.4240. The
    // 1e-15 margin also requires the log to print lambda at full precision.
    for (std::size_t k = 0; k < lambdas.size(); ++k)
        EXPECT_NEAR(lambdas[k], 0.005 + 0.495 * std::exp(-(k + 2.0) / 30.0), 1e-15) << k;
}

} // namespace
