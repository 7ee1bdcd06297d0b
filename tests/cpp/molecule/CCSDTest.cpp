// Closed-shell CCSD against PySCF (tests/cpp/fixtures/make_ccsd_refs.py): energies,
// converged amplitudes (carried into PySCF's orbitals by the orbital overlaps, which
// fixes signs and rotations among degenerate orbitals), one amplitude update from
// given amplitudes in PySCF's own orbitals, DIIS, refusals and initial parameters.
#include <cmath>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "geometry/CCParameters.h"
#include "geometry/CCSD.h"

namespace {

// One row of the parameterised energy test: reference names the fixture that holds the expected
// values, and the other two fields are passed to makeCCSD with charge 0 and spin 1.
struct CCCase
{
    const char* reference;
    const char* geometry;
    const char* basis;
};

const CCCase kCCCases[] = {
    {"ccsd_h2o_sto3g", "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692", "STO-3G"},
    {"ccsd_n2_sto3g", "N 0 0 0, N 0 0 1.0977", "STO-3G"},
    {"ccsd_lih_sto3g", "Li 0 0 0, H 0 0 1.595", "STO-3G"},
    {"ccsd_h2o_631gs", "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692", "6-31G*"},
    {"ccsd_n2_631gs", "N 0 0 0, N 0 0 1.0977", "6-31G*"},
    {"ccsd_lih_631gs", "Li 0 0 0, H 0 0 1.595", "6-31G*"},
    // Plain amplitude updates diverge here; the fixture checks that.
    {"ccsd_n2_stretched_sto3g", "N 0 0 0, N 0 0 1.9", "STO-3G"},
};

std::string ccCaseName(const ::testing::TestParamInfo<CCCase>& info)
{
    // Drops the five characters of the ccsd_ prefix, so ccsd_h2o_sto3g is listed as h2o_sto3g. The
    // names must be unique within the suite and hold only letters, digits and underscores, so new
    // references should follow the same pattern.
    return std::string(info.param.reference).substr(5);
}

// The spin argument is the multiplicity, so the default 1 means a closed shell and the refusal
// test passes 3 for a triplet.
CCSD makeCCSD(const std::string& geometry, const std::string& basis, int charge = 0, int spin = 1)
{
    return CCSD(geometry, basis, charge, spin, false, true, "", "rectangular");
}

// Row-major (i,j,a,b) values of a fixture array into a tensor.
Tensor4 tensorOf(const RefArray& r)
{
    // The bounds-checked at() calls make an array of too low rank, or one with too few values,
    // throw instead of being read past its end. Filling by index with b running fastest keeps the
    // result independent of how the tensor lays out its memory.
    Tensor4 t(r.dims.at(0), r.dims.at(1), r.dims.at(2), r.dims.at(3));
    std::size_t k = 0;
    for (int i = 0; i < r.dims[0]; ++i)
        for (int j = 0; j < r.dims[1]; ++j)
            for (int a = 0; a < r.dims[2]; ++a)
                for (int b = 0; b < r.dims[3]; ++b)
                    t(i, j, a, b) = r.values.at(k++);
    return t;
}

double largestDifference(const Tensor4& x, const Tensor4& y)
{
    // A full reduction in Eigen yields a tensor of rank 0, which is read by calling it without
    // indices. The operands must have the same shape.
    const Eigen::Tensor<double, 0> d = (x - y).abs().maximum();
    return d();
}

// Overlaps <ours p|reference q> of the two orbital sets.
Eigen::MatrixXd orbitalOverlap(const Mole& mol, const Eigen::MatrixXd& reference)
{
    // Both coefficient matrices refer to the same atomic orbitals, whose overlap stands in the
    // middle. When the two sets span the same space the result is orthogonal, so its transpose
    // carries amplitudes the other way.
    return mol.mo_coeff.transpose() * mol.overlap * reference;
}

// Amplitudes away from convergence; the doubles keep t2(i,j,a,b) = t2(j,i,b,a).
Eigen::MatrixXd randomSingles(int o, int v)
{
    // The fixed seed repeats the same amplitudes on every run, and randomDoubles uses another seed
    // so that its values do not copy the singles.
    std::mt19937 engine(9);
    std::normal_distribution<double> normal(0.0, 0.05);
    Eigen::MatrixXd t1(o, v);
    for (int k = 0; k < t1.size(); ++k)
        t1.data()[k] = normal(engine);
    return t1;
}

Tensor4 randomDoubles(int o, int v)
{
    std::mt19937 engine(10);
    std::normal_distribution<double> normal(0.0, 0.05);
    Tensor4 t2(o, o, v, v);
    // Visiting j up to i reaches every pair, because each draw also fills the mirrored element.
    // For i = j an element and its mirror are written twice, at (a,b) and later at (b,a); the
    // later draw replaces both, so the symmetry still holds.
    for (int i = 0; i < o; ++i)
        for (int j = 0; j <= i; ++j)
            for (int a = 0; a < v; ++a)
                for (int b = 0; b < v; ++b)
                    t2(j, i, b, a) = t2(i, j, a, b) = normal(engine);
    return t2;
}

class CCSDEnergyTest : public ::testing::TestWithParam<CCCase>
{
};

TEST_P(CCSDEnergyTest, EnergyAndAmplitudesMatchPyscf)
{
    const auto ref = readReference(GetParam().reference);
    CCSD mol = makeCCSD(GetParam().geometry, GetParam().basis);
    // This runs Hartree-Fock and then the amplitude iterations. It is asserted because everything
    // below reads the converged orbitals and amplitudes.
    ASSERT_TRUE(mol.run_scf(1e-10, 1000));
    EXPECT_NEAR(mol.Ehf, ref.at("ehf").scalar(), 1e-8);
    EXPECT_NEAR(mol.Ecorr, ref.at("ecorr").scalar(), 1e-8);
    const std::vector<double> energy = mol.get_CCSD_energy();
    // Element 0 is the total energy and element 1 the correlation part alone.
    ASSERT_EQ(energy.size(), 2u);
    EXPECT_NEAR(energy[0], ref.at("ehf").scalar() + ref.at("ecorr").scalar(), 1e-8);
    EXPECT_EQ(energy[1], mol.Ecorr);

    const int o = mol.nocc, v = mol.nmo - mol.nocc;
    const Eigen::MatrixXd O = orbitalOverlap(mol, ref.at("mo_coeff").matrix());
    // Occupied orbitals come first in both sets, so the two corner blocks hold the rotations
    // within the occupied and within the virtual space. The mixed blocks are left out, as they
    // vanish when both calculations reach the same occupied space.
    const Eigen::MatrixXd Ooo = O.topLeftCorner(o, o), Ovv = O.bottomRightCorner(v, v);
    // The index i is carried by the occupied block on the left and a by the virtual block on the
    // right. A sign flip of one orbital appears as -1 in its block and cancels here, so the
    // comparison can be made element by element.
    const Eigen::MatrixXd t1 = Ooo.transpose() * mol.T1 * Ovv;
    EXPECT_LT((t1 - ref.at("t1").matrix()).cwiseAbs().maxCoeff(), 1e-6);
    const Tensor4 t2 = mol.get_t2();
    ASSERT_EQ(t2.dimension(0), o);
    ASSERT_EQ(t2.dimension(3), v);
    EXPECT_LT(largestDifference(rotateAmplitudes(t2, Ooo, Ovv), tensorOf(ref.at("t2"))), 1e-6);
}

// The generated tests carry names such as
// Molecules/CCSDEnergyTest.EnergyAndAmplitudesMatchPyscf/h2o_sto3g, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Molecules, CCSDEnergyTest, ::testing::ValuesIn(kCCCases), ccCaseName);

// With two electrons, singles and doubles are the complete set of excitations, so the
// coupled-cluster energy must equal full CI up to convergence.
TEST(CCSD, HydrogenMoleculeEqualsFullCI)
{
    const auto ref = readReference("h2_sto3g");
    CCSD mol = makeCCSD(testGeometry("h2"), "STO-3G");
    ASSERT_TRUE(mol.run_scf(1e-10, 1000));
    EXPECT_NEAR(mol.get_CCSD_energy()[0], ref.at("efci").scalar(), 5e-8);
    // The Hartree-Fock limits are honoured: three cycles are too few.
    CCSD short_run = makeCCSD(testGeometry("h2o"), "STO-3G");
    EXPECT_THROW(short_run.run_scf(1e-10, 3), std::runtime_error);
}

// The residuals in PySCF's orbitals, from amplitudes away from convergence, against
// one amplitude update of PySCF's CCSD: t + R / D is its update for the same input.
TEST(CCSD, OneUpdateFromGivenAmplitudesMatchesPyscf)
{
    const auto ref = readReference("ccsd_h2o_631gs");
    Mole mol = makeMole("h2o", "6-31G*");
    // HF takes the cycle limit first and the threshold second, the reverse of run_scf. The tight
    // threshold matters because the Fock matrix is later required to have almost no
    // occupied-virtual part.
    mol.HF(200, 1e-12);
    // Working in the reference's own orbitals makes the amplitudes comparable without rotation, so
    // mol supplies just the atomic-orbital quantities and the number of occupied orbitals.
    const Eigen::MatrixXd C = ref.at("mo_coeff").matrix();
    const int o = mol.nocc;
    const ERITensor ao = mol.aoTwoElectronIntegrals();
    const CCIntegrals ints = CCSD::calc_integrals(ao, C, CCSD::calc_fock(mol.A, ao, C, o), o);
    const int v = ints.nvir;
    const Eigen::MatrixXd t1 = ref.at("update_t1_in").matrix();
    const Tensor4 t2 = tensorOf(ref.at("update_t2_in"));
    // The energy of the input amplitudes is checked before the update, so an error in the
    // integrals or in the energy formula shows up separately from one in the residuals.
    EXPECT_NEAR(CCSD::calc_energy(t1, t2, ints), ref.at("update_energy_in").scalar(), 1e-10);

    // Both residuals use these intermediates and the same input amplitudes. The new singles are
    // not fed into the doubles residual; doing so would give a different step from the reference's
    // single update.
    const CCFockIntermediates f = CCSD::calc_F_intermediates(t1, t2, ints);
    const Eigen::MatrixXd R1 = CCSD::calc_R1(t1, t2, ints, f);
    const Tensor4 R2 = CCSD::calc_R2(t1, t2, ints, f);
    const Eigen::MatrixXd t1new = t1 + R1.cwiseQuotient(CCSD::calc_D1(ints.fock, o, v));
    const Tensor4 t2new = t2 + R2 / CCSD::calc_D2(ints.fock, o, v);
    EXPECT_LT((t1new - ref.at("update_t1_out").matrix()).cwiseAbs().maxCoeff(), 1e-10);
    EXPECT_LT(largestDifference(t2new, tensorOf(ref.at("update_t2_out"))), 1e-10);
    // R2 keeps the pair symmetry of its input.
    const Tensor4 swapped = R2.shuffle(std::array<int, 4>{1, 0, 3, 2});
    // The shuffle exchanges i with j and a with b together, the exchange under which the doubles
    // must stay unchanged.
    EXPECT_LT(largestDifference(R2, swapped), 1e-12);

    // The starting amplitudes give the second-order energy.
    const Tensor4 mp2 = CCSD::calc_t2_mp2(CCSD::calc_D2(ints.fock, o, v), ints);
    // Canonical orbitals have no first-order singles, so zero singles with these doubles should
    // reproduce the MP2 energy.
    EXPECT_NEAR(CCSD::calc_energy(Eigen::MatrixXd::Zero(o, v), mp2, ints), ref.at("emp2").scalar(), 1e-9);
    // Canonical orbitals: F is diagonal with the orbital energies.
    EXPECT_LT(ints.fock.block(0, o, o, v).cwiseAbs().maxCoeff(), 1e-6);
}

// The intermediates against their defining sums, written with the full physicists'
// integral tensor <pq|rs> = (pr|qs) and plain loops (water, STO-3G, random amplitudes).
TEST(CCSD, IntermediatesFollowTheirDefiningSums)
{
    Mole mol = makeMole("h2o", "STO-3G");
    mol.HF(200, 1e-12);
    const int o = mol.nocc, n = mol.nmo, v = n - o;
    const ERITensor ao = mol.aoTwoElectronIntegrals();
    const CCIntegrals ints =
        CCSD::calc_integrals(ao, mol.mo_coeff, CCSD::calc_fock(mol.A, ao, mol.mo_coeff, o), o);
    // transformERI overwrites its argument, so a copy is transformed and ao keeps the
    // atomic-orbital values.
    ERITensor g = ao;
    Mole::transformERI(g, mol.mo_coeff);
    // The stored tensor groups the two orbitals of each electron, while the sums below are written
    // in the order <pq|rt>; swapping the middle indices converts between them.
    auto I = [&](int p, int q, int r, int t) { return g(p, r, q, t); }; // <pq|rt>
    const Eigen::MatrixXd t1 = randomSingles(o, v);
    const Tensor4 t2 = randomDoubles(o, v);
    const Tensor4 tau = CCSD::calc_tau(t1, t2);
    const Tensor4 wvo = CCSD::calc_Wovvo(t1, t2, ints), wov = CCSD::calc_Wovov(t1, t2, ints);
    const Tensor4 woooo = CCSD::calc_Woooo(t1, tau, ints), zovoo = CCSD::calc_Zovoo(tau, ints);
    double worst = 0.0;
    // The largest deviation over every element is gathered here and asserted once at the end,
    // which avoids a separate test message for each of the many elements.
    auto check = [&](double got, double want) { worst = std::max(worst, std::abs(got - want)); };
    for (int m = 0; m < o; ++m)
        for (int b = 0; b < v; ++b)
            for (int e = 0; e < v; ++e)
                for (int j = 0; j < o; ++j) {
                    // Amplitudes count virtual orbitals from 0, whereas the integral tensor counts
                    // over all orbitals with the occupied ones first. Water in STO-3G has o = 5
                    // and v = 2, so b = 1 becomes B = 6.
                    const int B = o + b, E = o + e;
                    // x and y start from the two integral orderings, with E and j exchanged and y
                    // negative. Each later term keeps that pattern, so x and y receive the same
                    // singles corrections with opposite signs.
                    double x = I(m, B, E, j), y = -I(m, B, j, E);
                    for (int f = 0; f < v; ++f) {
                        x += I(m, B, E, o + f) * t1(j, f);
                        y -= I(m, B, o + f, E) * t1(j, f);
                    }
                    for (int k = 0; k < o; ++k) {
                        x -= I(m, k, E, j) * t1(k, b);
                        y += I(m, k, j, E) * t1(k, b);
                        for (int f = 0; f < v; ++f) {
                            // The doubles enter with one half but the product of singles with its
                            // full weight. This u is subtracted from x and added to y, each time
                            // with its own ordering of the integral.
                            const double u = 0.5 * t2(j, k, f, b) + t1(j, f) * t1(k, b);
                            x += -u * I(m, k, E, o + f) + I(m, k, E, o + f) * t2(k, j, f, b) -
                                 0.5 * I(m, k, o + f, E) * t2(k, j, f, b);
                            y += u * I(m, k, o + f, E);
                        }
                    }
                    check(wvo(m, e, j, b), x); // stored at (m,e,j,b)
                    check(wov(m, e, j, b), y);
                }
    for (int m = 0; m < o; ++m)
        for (int k = 0; k < o; ++k)
            for (int i = 0; i < o; ++i)
                for (int j = 0; j < o; ++j) {
                    double x = I(m, k, i, j);
                    for (int e = 0; e < v; ++e) {
                        x += I(m, k, i, o + e) * t1(j, e) + I(m, k, o + e, j) * t1(i, e);
                        // The pair term has factor 1 here, and the doubles residual in the next
                        // test then uses the four-virtual integrals without any tau correction.
                        // Moving part of this term elsewhere would require changing both sums
                        // together.
                        for (int f = 0; f < v; ++f)
                            x += I(m, k, o + e, o + f) * tau(i, j, e, f);
                    }
                    check(woooo(m, k, i, j), x);
                }
    for (int m = 0; m < o; ++m)
        for (int b = 0; b < v; ++b)
            for (int i = 0; i < o; ++i)
                for (int j = 0; j < o; ++j) {
                    // Zovoo has no bare integral: it starts from zero and holds the tau
                    // contraction alone. The doubles residual adds <mb|ij> to it before
                    // multiplying by the singles.
                    double x = 0.0;
                    for (int e = 0; e < v; ++e)
                        for (int f = 0; f < v; ++f)
                            x += I(m, o + b, o + e, o + f) * tau(i, j, e, f);
                    check(zovoo(m, b, i, j), x);
                }
    EXPECT_LT(worst, 1e-12);
}

// The one-particle intermediates and both residuals against their defining sums in
// plain loops over the full <pq|rs> tensor (water, 6-31G*, random amplitudes). The
// doubles residual is <ij|ab> + sum_mn Woooo tau + sum_ef tau <ab|ef> + X(i,j,a,b)
// + X(j,i,b,a), with the ring terms read from the tested Wovvo and Wovov.
TEST(CCSD, FockIntermediatesAndResidualsFollowTheirDefiningSums)
{
    Mole mol = makeMole("h2o", "6-31G*");
    mol.HF(200, 1e-12);
    const int o = mol.nocc, n = mol.nmo, v = n - o;
    const ERITensor ao = mol.aoTwoElectronIntegrals();
    const Eigen::MatrixXd fock = CCSD::calc_fock(mol.A, ao, mol.mo_coeff, o);
    const CCIntegrals ints = CCSD::calc_integrals(ao, mol.mo_coeff, fock, o);
    ERITensor g = ao;
    Mole::transformERI(g, mol.mo_coeff);
    auto I = [&](int p, int q, int r, int t) { return g(p, r, q, t); }; // <pq|rt>
    // Twice the direct integral minus the exchange integral, the combination left after summing
    // over spin in a closed shell.
    auto L = [&](int p, int q, int r, int t) { return 2.0 * I(p, q, r, t) - I(p, q, t, r); };
    auto f = [&](int p, int q) { return fock(p, q); };
    const Eigen::MatrixXd t1 = randomSingles(o, v);
    const Tensor4 t2 = randomDoubles(o, v);
    const Tensor4 tau = CCSD::calc_tau(t1, t2), half = CCSD::calc_tau_half(t1, t2);
    const CCFockIntermediates F = CCSD::calc_F_intermediates(t1, t2, ints);
    double worst = 0.0;
    auto check = [&](double got, double want) { worst = std::max(worst, std::abs(got - want)); };

    // The sums are kept in these matrices so that the residual checks below rest on independently
    // computed values and not on the output of calc_F_intermediates.
    Eigen::MatrixXd fvv(v, v), fov(o, v), foo(o, o);
    for (int a = 0; a < v; ++a)
        for (int e = 0; e < v; ++e) {
            double x = f(o + a, o + e);
            for (int m = 0; m < o; ++m) {
                // Only half of the singles correction is placed in Fvv. The other half is added to
                // fbe in the doubles residual; using a full factor here would count it twice
                // there.
                x -= 0.5 * f(m, o + e) * t1(m, a);
                for (int k = 0; k < v; ++k) {
                    x += t1(m, k) * L(m, o + a, o + k, o + e);
                    for (int p = 0; p < o; ++p)
                        x -= half(m, p, a, k) * L(m, p, o + e, o + k);
                }
            }
            // The assignment inside the argument stores x in fvv and passes the same value to the
            // check; Fov and Foo are handled likewise.
            check(F.Fvv(a, e), fvv(a, e) = x);
        }
    for (int m = 0; m < o; ++m)
        for (int e = 0; e < v; ++e) {
            double x = f(m, o + e);
            for (int p = 0; p < o; ++p)
                for (int k = 0; k < v; ++k)
                    x += t1(p, k) * L(m, p, o + e, o + k);
            check(F.Fov(m, e), fov(m, e) = x);
        }
    for (int m = 0; m < o; ++m)
        for (int i = 0; i < o; ++i) {
            double x = f(m, i);
            for (int e = 0; e < v; ++e) {
                // The singles term is halved as in Fvv but with a plus sign, and its other half is
                // added to fmj below.
                x += 0.5 * f(m, o + e) * t1(i, e);
                for (int p = 0; p < o; ++p) {
                    x += t1(p, e) * L(m, p, i, o + e);
                    for (int k = 0; k < v; ++k)
                        x += half(i, p, e, k) * L(m, p, o + e, o + k);
                }
            }
            check(F.Foo(m, i), foo(m, i) = x);
        }

    const Eigen::MatrixXd R1 = CCSD::calc_R1(t1, t2, ints, F);
    for (int i = 0; i < o; ++i)
        for (int a = 0; a < v; ++a) {
            const int A = o + a;
            double x = f(i, A);
            for (int e = 0; e < v; ++e)
                x += t1(i, e) * fvv(a, e);
            for (int m = 0; m < o; ++m) {
                x -= foo(m, i) * t1(m, a);
                for (int e = 0; e < v; ++e) {
                    const int E = o + e;
                    // The first product couples spin-adapted doubles to Fov, and the second
                    // couples the singles to 2 <mA|Ei> - <mA|iE>. Exchanging the last two
                    // arguments of L would swap which integral gets the factor 2.
                    x += (2.0 * t2(i, m, a, e) - t2(i, m, e, a)) * fov(m, e) + L(m, A, E, i) * t1(m, e);
                    for (int k = 0; k < v; ++k)
                        x += (2.0 * t2(m, i, e, k) - t2(m, i, k, e)) * I(m, A, E, o + k);
                    // The index order L(p, m, E, i) is reversed against t2(m, p, a, e); that order
                    // decides which of the two integrals carries the factor 2.
                    for (int p = 0; p < o; ++p)
                        x -= t2(m, p, a, e) * L(p, m, E, i);
                }
            }
            check(R1(i, a), x);
        }

    const Tensor4 wvo = CCSD::calc_Wovvo(t1, t2, ints), wov = CCSD::calc_Wovov(t1, t2, ints);
    const Tensor4 woooo = CCSD::calc_Woooo(t1, tau, ints), zovoo = CCSD::calc_Zovoo(tau, ints);
    // Holds the terms that are not symmetric by themselves under exchanging (i,a) with (j,b). The
    // caller adds X(i,j,a,b) and X(j,i,b,a), so a term that is already symmetric must stay outside
    // or it would be counted twice.
    auto X = [&](int i, int j, int a, int b) {
        const int A = o + a, B = o + b;
        double x = 0.0;
        for (int e = 0; e < v; ++e) {
            // Starts from the stored Fvv value and takes off the remaining half of the singles
            // correction before it meets the doubles.
            double fbe = fvv(b, e);
            for (int m = 0; m < o; ++m)
                fbe -= 0.5 * t1(m, b) * fov(m, e);
            x += t2(i, j, a, e) * fbe + t1(i, e) * I(A, B, o + e, j);
        }
        for (int m = 0; m < o; ++m) {
            double fmj = foo(m, j);
            // Gathers the factors multiplied by -t1(m, a) at the end of the m loop: the tau
            // contraction, the bare integral and, inside the e loop, the integral corrected by
            // t1(i, e).
            double z = zovoo(m, b, i, j) + I(m, B, i, j);
            for (int e = 0; e < v; ++e) {
                const int E = o + e;
                fmj += 0.5 * t1(j, e) * fov(m, e);
                z += t1(i, e) * I(m, B, E, j);
                // This product stays out of z because its outer singles factor is t1(m, b) and the
                // integral carries A; z is multiplied by t1(m, a) instead.
                x -= t1(i, e) * t1(m, b) * I(m, A, j, E);
                // Three ring terms: the spin-adapted doubles with Wovvo, the plain doubles with
                // Wovov, and a crossed term in which i and j trade places.
                x += (2.0 * t2(i, m, a, e) - t2(i, m, e, a)) * wvo(m, e, j, b) + t2(i, m, a, e) * wov(m, e, j, b) +
                     t2(m, j, a, e) * wov(m, e, i, b);
            }
            x -= t2(i, m, a, b) * fmj + t1(m, a) * z;
        }
        return x;
    };
    const Tensor4 R2 = CCSD::calc_R2(t1, t2, ints, F);
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j)
            for (int a = 0; a < v; ++a)
                for (int b = 0; b < v; ++b) {
                    // The bare integral and the two tau sums below are symmetric already and so
                    // are added once, while X is added in both index orders.
                    double x = I(i, j, o + a, o + b) + X(i, j, a, b) + X(j, i, b, a);
                    for (int m = 0; m < o; ++m)
                        for (int p = 0; p < o; ++p)
                            x += woooo(m, p, i, j) * tau(m, p, a, b);
                    for (int e = 0; e < v; ++e)
                        for (int k = 0; k < v; ++k)
                            x += tau(i, j, e, k) * I(o + a, o + b, o + e, o + k);
                    check(R2(i, j, a, b), x);
                }
    EXPECT_LT(worst, 1e-11);
}

// The integrals stay in the atomic-orbital basis (the two-electron tensor is released
// and computed again on demand), so the Hamiltonian is that of Hartree-Fock.
TEST(CCSD, HamiltonianAfterARunIsThatOfHartreeFock)
{
    Mole plain = makeMole("h2o", "STO-3G");
    plain.HF(1000, 1e-8);
    CCSD mol = makeCCSD(testGeometry("h2o"), "STO-3G");
    ASSERT_TRUE(mol.run_scf(1e-10, 1000));
    // An empty tensor shows the integrals were released after the run; the next comparison makes
    // mol compute them again and demands exactly the values of a direct integral call.
    EXPECT_EQ(mol.eri.size(), 0);
    EXPECT_EQ((mol.A - plain.A).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(largestDifference(mol.aoTwoElectronIntegrals(),
                                getERISph(plain.atm.data(), plain.natom, plain.bas.data(), plain.nbas,
                                          plain.env.data())),
              0.0);
    // The first number counts active orbitals and the second active electrons. Water has 10
    // electrons, so 4 active ones leave three doubly occupied orbitals frozen, and 4 orbitals
    // become the 8 spin orbitals used below.
    mol.setActiveSpace({4, 4});
    plain.setActiveSpace({4, 4});
    // Lowest eigenvalues are compared instead of coefficients, since separate runs may settle on
    // different orbital signs without changing the spectrum.
    const double lowest = lowestInSector(plain.getHamiltonian(), 8, 4);
    EXPECT_NEAR(lowestInSector(mol.getHamiltonian(), 8, 4), lowest, 1e-10);
    // The margin below Hartree-Fock shows that the active space really recovers correlation, so
    // the agreement above is not between two trivial values.
    EXPECT_LT(lowest, plain.Ehf - 1e-3);
}

TEST(CCSD, NothingToCorrelateWithoutVirtualOrbitals)
{
    // Helium in STO-3G has one orbital holding both electrons, so the virtual count is 0. Before
    // the run the amplitudes are empty and both energies zero; after it the tensor has a zero
    // virtual dimension and the total is exactly Ehf.
    CCSD mol = makeCCSD("He 0 0 0", "STO-3G");
    EXPECT_TRUE(mol.get_t2().size() == 0);
    EXPECT_EQ(mol.get_CCSD_energy(), (std::vector<double>{0.0, 0.0}));
    ASSERT_TRUE(mol.run_scf(1e-10, 1000));
    EXPECT_EQ(mol.Ecorr, 0.0);
    EXPECT_EQ(mol.get_t2().dimension(2), 0);
    EXPECT_EQ(mol.get_CCSD_energy()[0], mol.Ehf);
}

TEST(CCSD, OpenShellsAreRefusedBeforeAnythingRuns)
{
    struct Case
    {
        const char* geometry;
        int charge;
        int spin;
    };
    // Hydroxyl and the water cation have 9 electrons each. The triplet has an even count of 10, so
    // it is refused for its spin and a check of parity alone would let it pass.
    const Case cases[] = {
        {"O 0 0 0, H 0 0 0.97", 0, 2},                           // odd electron count
        {"O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692", 0, 3}, // triplet
        {"O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692", 1, 2}, // cation
    };
    for (const Case& c : cases) {
        CCSD mol = makeCCSD(c.geometry, "STO-3G", c.charge, c.spin);
        try {
            mol.run_scf(1e-10, 1000);
            ADD_FAILURE() << c.geometry << " was not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("closed shells only"), std::string::npos) << e.what();
        }
        // Ehf still at zero shows that the refusal came before Hartree-Fock, not after a finished
        // calculation.
        EXPECT_EQ(mol.Ehf, 0.0);
        EXPECT_EQ(mol.get_t2().size(), 0);
    }
}

// ---------------------------------------------------------------- DIIS

Tensor4 constantTensor(double value)
{
    // One occupied and two virtual orbitals give 2 singles and 4 doubles, which is why the error
    // vectors in these tests have 6 components.
    Tensor4 t(1, 1, 2, 2);
    t.setConstant(value);
    return t;
}

TEST(CCSDDiis, OneEntryLeavesTheAmplitudes)
{
    CCSD::DiisHistory history;
    CCSD::diis_push(history, Eigen::MatrixXd::Constant(1, 2, 0.3), constantTensor(0.7), Eigen::VectorXd::Ones(6));
    // The coefficients must sum to 1, so a single entry gets weight 1 however large its error is.
    const Eigen::VectorXd c = CCSD::diis_coefficients(history);
    ASSERT_EQ(c.size(), 1);
    EXPECT_NEAR(c(0), 1.0, 1e-15);
    EXPECT_NEAR(CCSD::diis_t2(history, c)(0, 0, 1, 1), 0.7, 1e-15);
    EXPECT_NEAR(CCSD::diis_t1(history, c)(0, 1), 0.3, 1e-15);
}

TEST(CCSDDiis, OppositeErrorsAverageAndZeroErrorsStayFinite)
{
    CCSD::DiisHistory history;
    Eigen::VectorXd e(6);
    e << 1, -2, 0.5, 3, 0, 1;
    CCSD::diis_push(history, Eigen::MatrixXd::Constant(1, 2, 1.0), constantTensor(1.0), e);
    CCSD::diis_push(history, Eigen::MatrixXd::Constant(1, 2, 3.0), constantTensor(5.0), -e);
    const Eigen::VectorXd c = CCSD::diis_coefficients(history);
    // The combined error c0 e - c1 e vanishes for equal weights, and with a sum of 1 both are 0.5.
    // The doubles then become 0.5 * 1 + 0.5 * 5 = 3.
    EXPECT_NEAR(c(0), 0.5, 1e-14);
    EXPECT_NEAR(c(1), 0.5, 1e-14);
    EXPECT_NEAR(CCSD::diis_t2(history, c)(0, 0, 0, 1), 3.0, 1e-13);

    // Zero errors make every dot product zero, so the equations do not determine the weights. They
    // must still come out finite and sum to 1, and with equal entries any such weights return the
    // stored value 2.
    CCSD::DiisHistory converged;
    for (int k = 0; k < 3; ++k)
        CCSD::diis_push(converged, Eigen::MatrixXd::Constant(1, 2, 1.0), constantTensor(2.0), Eigen::VectorXd::Zero(6));
    const Eigen::VectorXd z = CCSD::diis_coefficients(converged);
    EXPECT_TRUE(z.allFinite());
    EXPECT_NEAR(z.sum(), 1.0, 1e-14);
    EXPECT_NEAR(CCSD::diis_t2(converged, z)(0, 0, 1, 0), 2.0, 1e-14);
}

TEST(CCSDDiis, NinePushesKeepTheNewestEight)
{
    CCSD::DiisHistory history;
    for (int k = 0; k < 9; ++k)
        CCSD::diis_push(history, Eigen::MatrixXd::Constant(1, 2, k), constantTensor(k),
                        Eigen::VectorXd::Constant(6, k + 1.0));
    // Pushes 0 to 8 exceed the limit of eight by one, so push 0 is dropped: the front now holds 1
    // and the back 8.
    ASSERT_EQ(history.entries.size(), 8u);
    EXPECT_EQ(history.entries.front().t1(0, 0), 1.0);
    EXPECT_EQ(history.entries.back().t2(0, 0, 1, 1), 8.0);
    // Entry a holds the error (a + 2, ...): its dot products moved with it.
    ASSERT_EQ(history.dots.rows(), 8);
    // Dropping the oldest entry must also shift the rows and columns of dots. With 6 equal
    // components the first element is 6 * 2 * 2 = 24 and the last 6 * 9 * 9 = 486, small integers
    // that doubles hold exactly.
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(history.dots(a, b), 6.0 * (a + 2) * (b + 2));
}

// ---------------------------------------------------------------- initial parameters

TEST(CCSDAmplitudes, RotationEqualsTheIndexSum)
{
    std::mt19937 engine(3);
    std::normal_distribution<double> normal;
    // Different occupied and virtual sizes expose exchanged dimensions. The random matrices are
    // neither symmetric nor orthogonal, so using a transpose by mistake would change the result.
    const int o = 2, v = 3;
    Tensor4 t(o, o, v, v);
    for (Eigen::Index k = 0; k < t.size(); ++k)
        t.data()[k] = normal(engine);
    const Eigen::MatrixXd P = Eigen::MatrixXd::NullaryExpr(o, o, [&]() { return normal(engine); });
    const Eigen::MatrixXd Q = Eigen::MatrixXd::NullaryExpr(v, v, [&]() { return normal(engine); });
    const Tensor4 r = rotateAmplitudes(t, P, Q);
    double worst = 0.0;
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j)
            for (int a = 0; a < v; ++a)
                for (int b = 0; b < v; ++b) {
                    double sum = 0.0;
                    for (int k = 0; k < o; ++k)
                        for (int l = 0; l < o; ++l)
                            for (int c = 0; c < v; ++c)
                                for (int d = 0; d < v; ++d)
                                    sum += P(k, i) * P(l, j) * Q(c, a) * Q(d, b) * t(k, l, c, d);
                    worst = std::max(worst, std::abs(sum - r(i, j, a, b)));
                }
    EXPECT_LT(worst, 1e-12);
    // Q is 3 by 3 where a 2 by 2 occupied rotation is needed, so the shape must be rejected.
    EXPECT_THROW(rotateAmplitudes(t, Q, Q), std::invalid_argument);
    // The active block starts at the given occupied orbital; nothing outside T is read.
    const Tensor4 block = activeAmplitudes(t, 1, 1, 2);
    EXPECT_EQ(block(0, 0, 1, 0), t(1, 1, 1, 0));
    const Tensor4 wide = activeAmplitudes(t, 1, 2, 4);
    // The block asks for 2 occupied orbitals from orbital 1 and for 4 virtuals, but t has 2 and 3.
    // This element would come from t(2, 2, 3, 0), outside the tensor, and must read as zero.
    EXPECT_EQ(wide(1, 1, 3, 0), 0.0);
    EXPECT_EQ(wide(0, 0, 2, 2), t(1, 1, 2, 2));
}

// LiH: two occupied and four virtual orbitals. The reference amplitudes, carried into
// our orbitals, must land on the parameters of the active excitations: the full space,
// and the frozen 1s core (one occupied orbital, counted from orbital 1).
TEST(CCSDAmplitudes, InitialParametersTakeTheActiveBlock)
{
    const auto ref = readReference("ccsd_lih_sto3g");
    CCSD mol = makeCCSD(testGeometry("lih"), "STO-3G");
    ASSERT_TRUE(mol.run_scf(1e-10, 1000));
    const Eigen::MatrixXd O = orbitalOverlap(mol, ref.at("mo_coeff").matrix());
    // Reference amplitudes in our orbitals (O is orthogonal).
    const Tensor4 t = rotateAmplitudes(tensorOf(ref.at("t2")), O.topLeftCorner(2, 2).transpose(),
                                       O.bottomRightCorner(4, 4).transpose());

    // All six orbitals and four electrons are active, giving two occupied and four virtual
    // orbitals. The expected list comes from the same parameter routine, so this part tests the
    // amplitudes passed in and not the parameter order.
    mol.setActiveSpace({6, 4});
    const std::vector<double> full = mol.get_init_para("D", true);
    const std::vector<double> expectedFull = getParaFromAmplitudes(t, 2, 4, getCCParaNum("D", 2, 4, true), true);
    ASSERT_EQ(full.size(), expectedFull.size());
    for (std::size_t k = 0; k < full.size(); ++k)
        EXPECT_NEAR(full[k], expectedFull[k], 1e-6) << k;

    CCSD frozen = makeCCSD(testGeometry("lih"), "STO-3G");
    ASSERT_TRUE(frozen.run_scf(1e-10, 1000));
    frozen.setActiveSpace({5, 2});
    const std::vector<double> restricted = frozen.get_init_para("SD", true);
    std::vector<double> expected;
    // The parameter order is spelled out here: four doubles into one virtual orbital, six into two
    // different ones, then four singles, 14 in total. The occupied index is 1 because orbital 0 is
    // the frozen core.
    for (int a = 0; a < 4; ++a)
        expected.push_back(t(1, 1, a, a));
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            expected.push_back(t(1, 1, a, b));
    expected.resize(expected.size() + 4, 0.0); // singles stay 0
    ASSERT_EQ(restricted.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(restricted[k], expected[k], 1e-6) << k;
    EXPECT_EQ(frozen.get_init_para("D", false).size(), 16u); // 4 (1 (3*4 - 1) - 4 + 1) / 2
}

TEST(CCSDAmplitudes, ActiveSpaceErrorsReachTheCaller)
{
    CCSD mol = makeCCSD(testGeometry("lih"), "STO-3G");
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws again, so that EXPECT_THROW can
                // still verify the exception type.
                mol.get_init_para("D", true);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Please set active space");
                throw;
            }
        },
        std::runtime_error);
    ASSERT_TRUE(mol.run_scf(1e-10, 1000));
    // Six active orbitals from the frozen 1s would reach past the last orbital.
    mol.setActiveSpace({6, 2});
    // Two active electrons put the first active orbital at 1, and six orbitals from there would
    // need 7 of the 6 available. The two checks after it confirm that the refused request leaves
    // the molecule's own counts unchanged.
    EXPECT_THROW(mol.get_init_para("D", true), std::runtime_error);
    EXPECT_EQ(mol.nmo, 6);
    EXPECT_EQ(mol.nelec, 4);
}

} // namespace
