#pragma once
// Closed-shell CCSD on a restricted Hartree-Fock reference, and the initial
// unitary coupled-cluster parameters taken from its doubles amplitudes.
//
// Index letters: i, j, m, n occupied (0 .. nocc-1); a, b, e, f virtual, counted
// from the first virtual orbital. <pq|rs> = (pr|qs) are physicists' integrals.
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>

#include "geometry/Mole.h"

// Dense four-index tensor, column-major (first index fastest).
using Tensor4 = Eigen::Tensor<double, 4>;

// The molecular-orbital integral blocks the amplitude equations read, cut once
// per run. Only blocks with at most one index pattern of four virtual indices
// are kept, and that one as pair matrices, so no full nmo^4 copy exists.
struct CCIntegrals
{
    int nocc = 0;
    int nvir = 0;
    Eigen::MatrixXd fock; // nmo x nmo
    Tensor4 oooo;         // <mn|ij> at (m,n,i,j)
    Tensor4 ooov;         // <mn|ie> at (m,n,i,e)
    Tensor4 oovv;         // <mn|ef> at (m,n,e,f)
    Tensor4 ovov;         // <mb|je> at (m,b,j,e)
    Tensor4 ovvv;         // <mb|ef> at (m,b,e,f); symmetric in b and f
    // <ab|ef> over pairs a >= b (rows) and e >= f (columns), pair index a(a+1)/2 + b:
    // plus = <ab|ef> + <ab|fe>; minus over a > b, e > f (pair a(a-1)/2 + b): <ab|ef> - <ab|fe>.
    Eigen::MatrixXd vvvvPlus;
    Eigen::MatrixXd vvvvMinus;
    // Rearranged copies that let contractions run as single matrix products.
    Tensor4 ovovC; // <mn|ef> = (me|nf) at (m,e,n,f)
    Tensor4 ovovX;  // <mn|fe> = (mf|ne) at (m,e,n,f)
    Tensor4 ovovCX; // <mn|ef> - <mn|fe>/2 at (m,e,n,f)
    Tensor4 oovvL; // 2<mn|ef> - <mn|fe> at (m,n,e,f)
    Tensor4 ooovT; // <mn|ie> at (n,m,i,e)
    Tensor4 ooovL; // 2<mn|ie> - <nm|ie> at (m,n,i,e)
};

// The one-particle intermediates of one iteration.
struct CCFockIntermediates
{
    Eigen::MatrixXd Fvv; // (a,e)
    Eigen::MatrixXd Fov; // (m,e)
    Eigen::MatrixXd Foo; // (m,i)
};

class CCSD : public Mole
{
public:
    // The arguments of Mole's constructor, passed on unchanged.
    CCSD(const std::string& geometry, const std::string& basis, int charge, int spin, bool bohr, bool pure,
         std::string unused, std::string coord_type);

    // Hartree-Fock within max_cycle cycles to conv_tol (it throws when it does not
    // converge), the integral blocks and the CCSD iterations (1000 cycles, 1e-8 Eh).
    // True when the iterations converged. The atomic-orbital two-electron tensor is
    // released (ao2mo computes it again).
    bool run_scf(double conv_tol, int max_cycle) override;
    // A copy of T2 (empty before a converged run).
    ERITensor get_t2() override;
    // {Hartree-Fock energy + Ecorr, Ecorr}.
    std::vector<double> get_CCSD_energy() const;
    // UCC initial parameters of the active space from T2 (applies the active space).
    std::vector<double> get_init_para(std::string level, bool restricted);

    // The amplitude iterations from the MP2 start; true when |dE| < tol.
    bool ccsd_iter(const CCIntegrals& ints, const Eigen::MatrixXd& D1, const Tensor4& D2, int max_cycle, double tol);

    // ---- amplitude equations (no state) ----
    // F = C^T (A + G(D)) C with D the density of the nocc lowest orbitals of C.
    static Eigen::MatrixXd calc_fock(const Eigen::MatrixXd& A, const ERITensor& aoEri, const Eigen::MatrixXd& C,
                                     int nocc);
    // The integral blocks from the atomic-orbital tensor, the orbitals and the Fock matrix.
    static CCIntegrals calc_integrals(const ERITensor& aoEri, const Eigen::MatrixXd& C, Eigen::MatrixXd fock,
                                      int nocc);
    static Eigen::MatrixXd calc_D1(const Eigen::MatrixXd& F, int nocc, int nvir);
    static Tensor4 calc_D2(const Eigen::MatrixXd& F, int nocc, int nvir);
    static Tensor4 calc_t2_mp2(const Tensor4& D2, const CCIntegrals& ints);
    static Tensor4 calc_tau(const Eigen::MatrixXd& t1, const Tensor4& t2);
    static Tensor4 calc_tau_half(const Eigen::MatrixXd& t1, const Tensor4& t2);
    static Eigen::MatrixXd calc_Fvv(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints);
    static Eigen::MatrixXd calc_Fov(const Eigen::MatrixXd& t1, const CCIntegrals& ints);
    static Eigen::MatrixXd calc_Foo(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints);
    static CCFockIntermediates calc_F_intermediates(const Eigen::MatrixXd& t1, const Tensor4& t2,
                                                    const CCIntegrals& ints);
    // Wovvo(m,b,e,j) stored at (m,e,j,b); Wovov(m,b,j,e) stored at (m,e,j,b).
    static Tensor4 calc_Wovvo(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints);
    static Tensor4 calc_Wovov(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints);
    static Tensor4 calc_Woooo(const Eigen::MatrixXd& t1, const Tensor4& tau, const CCIntegrals& ints);
    static Tensor4 calc_Zovoo(const Tensor4& tau, const CCIntegrals& ints);
    static Eigen::MatrixXd calc_R1(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints,
                                   const CCFockIntermediates& f);
    static Tensor4 calc_R2(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints,
                           const CCFockIntermediates& f);
    static double calc_energy(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints);

    // ---- DIIS ----
    struct DiisEntry
    {
        Eigen::MatrixXd t1;
        Tensor4 t2;
        Eigen::VectorXd error; // [vec(dt1); vec(dt2)]
    };
    // The newest entries (oldest first) and the dot products of their error vectors.
    struct DiisHistory
    {
        std::vector<DiisEntry> entries;
        Eigen::MatrixXd dots;
    };
    static constexpr std::size_t kDiisSpace = 8;
    static void diis_push(DiisHistory& history, const Eigen::MatrixXd& t1, const Tensor4& t2,
                          Eigen::VectorXd error);
    // Extrapolation weights of the history (c_n of the bordered system dropped).
    static Eigen::VectorXd diis_coefficients(const DiisHistory& history);
    static Tensor4 diis_t2(const DiisHistory& history, const Eigen::VectorXd& c);
    static Eigen::MatrixXd diis_t1(const DiisHistory& history, const Eigen::VectorXd& c);
    static Eigen::VectorXd flatten_matrix(const Eigen::MatrixXd& m);
    static Eigen::VectorXd flatten_tensor(const Tensor4& t);

    double Ecorr = 0.0;
    Eigen::MatrixXd T1;
    Tensor4 T2{0, 0, 0, 0};

private:
    void checkClosedShell() const;
};
