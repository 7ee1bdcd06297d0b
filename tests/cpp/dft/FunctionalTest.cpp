// Exchange-correlation energies and potential matrices against PySCF's nr_rks
// on the same grid and density, and the functional errors.
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>
#include <xc.h>

#include "DFTTestSupport.h"

namespace {

TEST(Functionals, EnergiesAndPotentialsMatchPyscf)
{
    const auto ref = readDftFixture("xc");
    // A meta-GGA pair sets up tau for every functional evaluated below.
    auto ks = makeKS("h2o", "6-31G*", 3, "mgga_x_tpss", "mgga_c_tpss");
    ks->setupGrid();
    // Without tau the two TPSS entries below cannot be evaluated, so the test stops here if the
    // flag is off.
    ASSERT_TRUE(ks->meta_gga);
    ks->D = ref.at("dm").matrix();
    ks->computeDensity();
    double electrons = 0.0;
    // The weighted sum of the density is the electron count on this grid. Checking it first
    // separates a wrong grid or density matrix from a wrong functional, since every energy and
    // matrix below rests on the same points.
    for (int g = 0; g < ks->ngrids; ++g)
        electrons += ks->grid_weights[g] * ks->rho[g];
    EXPECT_NEAR(electrons, ref.at("grid_nelec").scalar(), 1e-10);
    for (const char* name : {"lda_x", "lda_c_vwn", "gga_x_pbe", "gga_c_pbe", "gga_x_b88", "gga_c_lyp", "mgga_x_tpss",
                             "mgga_c_tpss"}) {
        const int number = xc_functional_get_number(name);
        // Each functional is evaluated by its libxc number on the one stored density; the pair
        // chosen in makeKS stays as it was.
        const Eigen::MatrixXd V = ks->getXCMatrix(number);
        EXPECT_NEAR(ks->getXCEnergy(number), ref.at(std::string("exc_") + name).scalar(), 1e-8) << name;
        // The largest single element difference is tested, so one bad entry cannot hide in an
        // average. The symmetry check after it is relative to the size of the matrix.
        EXPECT_LT((V - ref.at(std::string("vxc_") + name).matrix()).cwiseAbs().maxCoeff(), 1e-8) << name;
        EXPECT_TRUE(V.isApprox(V.transpose(), 1e-14)) << name;
    }
}

TEST(Functionals, NamesAreLookedUpWithTheExchangeFirst)
{
    auto ks = makeKS("h2", "sto-3g", 1, "", "");
    // Both names are unknown here, and the message names only the exchange, which shows the order
    // of the lookup.
    EXPECT_EQ(errorText([&] { ks->setXCFunctional("no_x", "no_c"); }), "no_x Not Found!!!!");
    EXPECT_EQ(errorText([&] { ks->setXCFunctional("gga_x_pbe", "no_c"); }), "no_c Not Found!!!!");
    // The failed call above had already stored its exchange: an unknown correlation name leaves
    // x_func_id at 101 and c_func_id at -1. A caller that catches the error therefore holds a
    // half-set pair.
    EXPECT_EQ(ks->x_func_id, 101);
    EXPECT_EQ(ks->c_func_id, -1);
    ks->setXCFunctional("lda_x", "gga_c_pbe");
    // The two families are kept apart, so an LDA exchange (1) may go with a GGA correlation (2).
    // Neither needs tau, so meta_gga stays false.
    EXPECT_EQ(ks->x_family, 1);
    EXPECT_EQ(ks->c_family, 2);
    EXPECT_FALSE(ks->meta_gga);
}

TEST(Functionals, UnusableFunctionalsStopTheScfWithAMessage)
{
    struct Case
    {
        const char* exchange;
        const char* correlation;
        const char* message;
    };
    const Case cases[] = {
        // Refused functionals leave none set.
        {"hyb_gga_xc_b3lyp", "gga_c_pbe", "ERROR: set the exchange and correlation functionals (setXCFunctional) "
                                          "before the Kohn-Sham SCF"},
        {"lda_k_tf", "gga_c_pbe", "ERROR: set the exchange and correlation functionals (setXCFunctional) before "
                                  "the Kohn-Sham SCF"},
        {"", "", "ERROR: set the exchange and correlation functionals (setXCFunctional) before the Kohn-Sham SCF"},
        {"no_x", "gga_c_pbe", "ERROR: set the exchange and correlation functionals (setXCFunctional) before the "
                              "Kohn-Sham SCF"},
    };
    for (const Case& c : cases) {
        auto ks = makeKS("h2", "sto-3g", 1, "", "");
        // An empty exchange name skips the call, which covers an object whose functionals were
        // never set.
        if (*c.exchange) {
            try {
                ks->setXCFunctional(c.exchange, c.correlation);
            } catch (const std::runtime_error&) {
                // the unknown name; the SCF below must still refuse to start
            }
        }
        // Refused, unknown and never set names all end in the same message, so run_scf must test
        // the stored state and not rely on the caller having stopped at the earlier exception.
        EXPECT_EQ(errorText([&] { ks->run_scf(1e-8, 50); }), c.message) << c.exchange;
    }
}

// Hybrids (no exact exchange is built) and functionals of the wrong kind for their
// role are refused by name when they are set, before any SCF work.
TEST(Functionals, HybridsAndWrongKindsAreRefusedWhenSet)
{
    // Each entry is the (exchange, correlation) pair and the full message expected. The second and
    // last entries have a valid exchange, so they reach the check of the correlation; the others
    // fail on the exchange.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"hyb_gga_xc_b3lyp", "gga_c_pbe"}, "ERROR: hyb_gga_xc_b3lyp is a hybrid functional; hybrid functionals are "
                                            "not supported (the Kohn-Sham SCF builds no exact exchange)"},
        {{"gga_x_pbe", "hyb_mgga_xc_tpssh"}, "ERROR: hyb_mgga_xc_tpssh is a hybrid functional; hybrid functionals "
                                             "are not supported (the Kohn-Sham SCF builds no exact exchange)"},
        {{"lda_k_tf", "lda_c_vwn"}, "ERROR: lda_k_tf is a kinetic-energy functional, not an exchange functional "
                                    "(x_func_type)"},
        {{"lda_c_vwn", "lda_c_vwn"}, "ERROR: lda_c_vwn is a correlation functional, not an exchange functional "
                                     "(x_func_type)"},
        {{"lda_x", "gga_x_pbe"}, "ERROR: gga_x_pbe is an exchange functional, not a correlation functional "
                                 "(c_func_type)"},
    };
    for (const auto& c : cases) {
        auto ks = makeKS("h2", "sto-3g", 1, "", "");
        EXPECT_EQ(errorText([&] { ks->setXCFunctional(c.first.first, c.first.second); }), c.second);
        // Both ids must stay unset even when only the correlation is refused. With gga_x_pbe and
        // hyb_mgga_xc_tpssh the exchange is acceptable, yet x_func_id is still -1, unlike the
        // unknown correlation name in the lookup test, which leaves the exchange stored.
        EXPECT_EQ(ks->x_func_id, -1);
        EXPECT_EQ(ks->c_func_id, -1);
    }
}

TEST(Functionals, AnEvaluationLibxcRefusesRaisesInsteadOfKeepingOldValues)
{
    auto ks = makeKS("h2", "sto-3g", 1);
    ks->setupGrid();
    // The identity is no converged density, but it is symmetric and gives the functional a nonzero
    // density to work on, which is enough here.
    ks->D = Eigen::MatrixXd::Identity(ks->nao, ks->nao);
    ks->computeDensity();
    // This valid evaluation fills the stored results first. Were the failure below ignored, these
    // old values would be returned as if they belonged to the other functional.
    ks->evalXC(101, true);
    testing::internal::CaptureStderr();
    EXPECT_THROW(ks->evalXC(987654, true), std::runtime_error);
    EXPECT_THROW(ks->getXCEnergy(987654), std::runtime_error);
    // One line is expected per failing call, so evalXC and getXCEnergy must each try the lookup
    // once. Capture starts after the valid evaluation, which keeps its output out of the
    // comparison.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Functional '987654' not found\nFunctional '987654' not found\n");
}

TEST(Functionals, OpenShellsAreRefused)
{
    struct Case
    {
        const char* geometry;
        int charge;
        int spin;
    };
    // The last number is the multiplicity: a hydrogen atom (2), triplet H2 (3), the H2 cation (2)
    // and triplet O2 (3). Two of them have an even electron count, so a test for odd electrons
    // alone would let them through.
    const Case cases[] = {{"H 0 0 0", 0, 2}, {"H 0 0 0, H 0 0 0.74", 0, 3}, {"H 0 0 0, H 0 0 0.74", 1, 2},
                          {"O 0 0 0, O 0 0 1.21", 0, 3}};
    for (const Case& c : cases) {
        // KS is built directly because makeKS fixes the charge at 0 and the multiplicity at 1.
        KS ks(c.geometry, "sto-3g", c.charge, c.spin, false, true, 1, 3, "", "rectangular");
        ks.setXCFunctional("gga_x_pbe", "gga_c_pbe");
        const std::string text = errorText([&] { ks.run_scf(1e-8, 50); });
        // Searching backwards from position 0 can only match at the start, so this compares the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(text.rfind("ERROR: the Kohn-Sham SCF is restricted and closed-shell", 0), 0u) << c.geometry;
    }
}

} // namespace
