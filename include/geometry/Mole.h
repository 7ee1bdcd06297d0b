#pragma once
// The molecule: atoms, basis set, libcint arrays, integrals, Hartree-Fock and
// the fermion Hamiltonian of an active space.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>

#include "Components/Operator/FermionOperator.h"
#include "geometry/Atom.h"
#include "geometry/BasisSet.h"
#include "geometry/Integrals.h"
#include "geometry/OrbitalFollowing.h"
#include "geometry/PackedERI.h"

struct Particle
{
    std::string symb = "X"; // molecular formula, rebuilt at every set-up
    double mass = 0.0;      // sum of the atoms' masses
};

// One record of the DIIS history.
struct DIISEntry
{
    int iteration;
    Eigen::MatrixXd fock;
    Eigen::MatrixXd density;
    double energy;
    Eigen::MatrixXd error;
};

// The choices of one restricted SCF run besides its integrals and starting density.
struct SCFSettings
{
    int occupied = 0;         // doubly occupied orbitals
    double mix = 0.5;         // share of the new density when damping
    bool diis = true;         // CDIIS in use
    int diis_space = 8;       // Fock matrices CDIIS keeps
    double diis_thre = 0.01;  // CDIIS extrapolates once the density changes by less
    bool print_out = false;   // log the iterations
    double Enuc = 0.0;        // only for the logged total energies
};

// Where an SCF run ended: the last orbitals and electronic energy, converged or not.
struct SCFResult
{
    bool converged = false;
    int iterations = 0;       // set on convergence
    double E_elec = 0.0;
    Eigen::MatrixXd mo_coeff;
    Eigen::VectorXd mo_energy;
};

// A starting density and the orbitals it was made of (none for "zero" and the atomic guess).
struct InitialGuess
{
    Eigen::MatrixXd density;
    Eigen::MatrixXd orbitals;
};

// The molecule's numerics are spread over files that call one another in one
// direction: Mole.cpp (set-up) < MoleOrbitals < MoleGuess < MoleQMMM < MoleSCF
// < MoleMO < MoleLocalize < MoleHamiltonian.
class Mole : public Particle, public std::vector<Atom>
{
public:
    // geometry: atoms separated by ",", each "symbol x y z" (blank-separated).
    // Coordinates in angstrom unless bohr is set. The seventh argument is not read.
    Mole(const std::string& geometry, const std::string& basis, int charge, int spin, bool bohr, bool pure,
         std::string unused, std::string coord_type);

    virtual bool ks_scf(double conv_tol, int max_cycle);
    virtual bool run_scf(double conv_tol, int max_cycle);
    virtual void setXCFunctional(std::string exchange, std::string correlation);
    virtual ERITensor get_t2();
    virtual ~Mole() = default;

    Mole(const Mole&) = default;
    Mole& operator=(const Mole&) = default;

    // New atoms (read in the unit the molecule was constructed with), set-up again.
    void setgeom(std::string geometry);

    // Set-up: coordinates to bohr, Enuc, nelec, formula, basis set and libcint arrays.
    void data();
    double nuclearRepulsion() const;

    int getCharge() const { return charge; }
    void setCharge(int q);
    int getSpinMultiplicity() const { return spin; }
    void setSpinMultiplicity(int multiplicity) { spin = multiplicity; }
    std::string getBasis() const { return basis; }
    void setBasis(std::string name) { basis = std::move(name); }
    void setGuess(std::string name) { guess = std::move(name); }
    double getEnuc() const { return Enuc; }
    int getElectronNum() const { return nelec; }
    double getEhf() const { return Ehf; }
    int getnmo() const { return nmo; }
    int getnocc() const { return nocc; }
    int getnvir() const { return nvir; }
    int getnatom() const { return natom; }
    int getSCFIters() const { return scf_iters; }
    Eigen::VectorXd getOrbitalEnergies() const { return mo_energy; }
    Eigen::MatrixXd getA() const { return A; }
    Eigen::MatrixXd getOverlapMatrix() const { return overlap; }
    Eigen::MatrixXd getMolecularOrbitals() const { return mo_coeff; }
    Eigen::MatrixXd getDoubleIntegrals() const;
    Eigen::MatrixXd getDensityMatrix() const { return makeDensity(mo_coeff); }
    Eigen::MatrixXd getAtomCoords() const;
    std::vector<int> getAtomCharges() const;
    void setActiveSpace(std::vector<int> space) { active = std::move(space); }
    void setMixSCF(double mix) { mix_scf = mix; }
    void setDIIS(std::string kind, int n, double threshold);
    void setNfrozen(int n) { nfrozen = n; }
    void set_hamiltonian_thre(double threshold) { hamiltonian_thre = threshold; }
    void setPrintOut(bool on) { print_out = on; }

    // QM/MM point charges (positions in angstrom, three per charge).
    void setQMMMCharges(std::vector<double> charges, std::vector<double> positions);
    void setPointCharges(std::vector<double> charges, std::vector<double> positions)
    {
        setQMMMCharges(std::move(charges), std::move(positions));
    }
    void setQMMMGrids();
    void addQMMMNuclearEnergy();
    void addQMMMPotential(Eigen::MatrixXd& H);

    // "int1e_rinv" (n x n) or "int1e_iprinv" (3n x n) about centre, spherical functions.
    Eigen::MatrixXd get_int1e_rinv(std::vector<double> centre, std::string name);

    // Initial density: "core", "read", "zero", "SAD"; any other name gives SAD.
    InitialGuess initialGuess(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const std::string& guess_name,
                              const std::string& chk);
    // The same density; the orbitals of "core" and "read" are kept in mo_coeff.
    Eigen::MatrixXd init_guess(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, std::string guess_name,
                               std::string chk);
    Eigen::MatrixXd sadGuess(const Eigen::MatrixXd& S);
    Eigen::MatrixXd sadOverlap();
    Eigen::MatrixXd readChkFile(std::string name, int ncols) const;

    // Restricted Hartree-Fock of a closed-shell singlet (anything else is refused);
    // true on convergence, throws otherwise.
    bool HF(int max_cycle, double conv_tol);
    // The SCF from the guess with the fields' settings; its orbitals and energy are stored.
    bool scf(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const PackedERI& eri, double conv_tol,
             int max_cycle);
    bool scf(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const ERITensor& eri, double conv_tol,
             int max_cycle);
    // The settings the fields hold.
    SCFSettings scfSettings() const;
    // Damped, CDIIS-accelerated restricted SCF from the density D. E_start is the
    // energy the first iteration's change is measured from.
    static SCFResult runSCF(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const PackedERI& eri,
                            Eigen::MatrixXd D, double E_start, const SCFSettings& settings, double conv_tol,
                            int max_cycle);
    static SCFResult runSCF(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const ERITensor& eri,
                            Eigen::MatrixXd D, double E_start, const SCFSettings& settings, double conv_tol,
                            int max_cycle);
    // H + G with G(m, f) = sum_{k,i} (2 (mf|ki) - (mk|fi)) D(k, i), for a symmetric D (every
    // density is) and a tensor with the eight-fold symmetry of real orbitals.
    static Eigen::MatrixXd makeFock(const Eigen::MatrixXd& H, const Eigen::MatrixXd& D, const PackedERI& eri,
                                    JKWorkspace& work);
    static Eigen::MatrixXd makeFock(const Eigen::MatrixXd& H, const Eigen::MatrixXd& D, const ERITensor& eri);
    // sum_ij (H + F)(i, j) D(i, j): the energy of the density D when F is its Fock matrix.
    static double electronicEnergy(const Eigen::MatrixXd& H, const Eigen::MatrixXd& F, const Eigen::MatrixXd& D);
    static Eigen::MatrixXd diisError(const Eigen::MatrixXd& F, const Eigen::MatrixXd& D, const Eigen::MatrixXd& S);
    static void diisAppend(int iteration, double energy, Eigen::MatrixXd F, Eigen::MatrixXd D,
                           Eigen::MatrixXd error, std::vector<DIISEntry>& history, int space);
    static Eigen::MatrixXd diisExtrapolate(const std::vector<DIISEntry>& history);

    // Generalised eigenproblem F C = S C e; C overwritten, e returned ascending.
    static Eigen::VectorXd eig(const Eigen::MatrixXd& F, const Eigen::MatrixXd& S, Eigen::MatrixXd& C);
    // mo_coeff rotated to be continuous with the reference's orbitals (a nearby
    // geometry of the same molecule, basis and active space), within the reference's
    // blocks of frozen, occupied, virtual and outer virtual orbitals.
    void followOrbitals(const OrbitalFrame& reference);
    // The orbitals of the last getHamiltonian, with their atoms and levels.
    OrbitalFrame orbitalFrame() const;

    // C_occ C_occ^T over the first nelec / 2 columns.
    Eigen::MatrixXd makeDensity(const Eigen::MatrixXd& C) const;
    // C_occ C_occ^T over the first `occupied` columns (at most all of them): each
    // doubly occupied orbital counted once, the total density is twice this.
    static Eigen::MatrixXd closedShellDensity(const Eigen::MatrixXd& C, int occupied);

    // A and eri to the MO basis, in place (not idempotent). An atomic-orbital tensor
    // released after Hartree-Fock (CCSD does so) is computed again first.
    void ao2mo();
    // The atomic-orbital two-electron tensor of the basis, as Hartree-Fock computes it
    // (unpacked from Hartree-Fock's packed tensor when there is one).
    ERITensor aoTwoElectronIntegrals() const;
    static void transformERI(ERITensor& eri, const Eigen::MatrixXd& C);
    // Doubles amplitudes t2(i, j, a, b) of the window [first, nocc) x [nocc, end).
    ERITensor mp2(const ERITensor& eri, int first, int end);

    // Pipek-Mezey localisation of orbitals [first, end).
    void localize(int first, int end, int max_sweeps, double tol, double rot_tol);
    std::vector<Eigen::MatrixXd> atomPopulations() const;

    // The Hamiltonian of the active space over interleaved spin orbitals (alpha 2p,
    // beta 2p + 1, counted from the first active orbital). Needs a preceding HF.
    // With follow_orbitals set, its orbitals follow those (after any localisation).
    Vessan::FermionOperator getHamiltonian();
    // Validates the active space and rewrites nelec, nmo and nvir for it.
    void applyActiveSpace();
    double hfEnergyFromMO(const Eigen::MatrixXd& h, const ERITensor& g) const;

    int charge;
    int spin;
    std::string coord_type;
    bool bohr;
    std::string basis;
    bool pure;
    std::string guess = "SAD";
    std::string chk_file;
    double mix_scf = 0.5;
    double diis_thre = 0.01;
    int diis_n = 8;
    std::string diis = "cdiis";
    bool mixing_decay = false;
    double mixing_decay_lambda = 0.005;
    double mixing_decay_half = 30;
    int scf_iters = 0;
    int natom = 0;
    int nelec = 0;
    int nelem = 0;
    std::unordered_map<std::string, int> element_counts;
    BasisSet basis_set;
    std::vector<int> atm;
    std::vector<int> bas;
    std::vector<double> env;
    int nbas = 0;
    int npf = 0;
    int nao = 0;
    double Enuc = 0.0;
    int nenv = 0;
    Eigen::MatrixXd overlap;
    Eigen::MatrixXd A;
    // Hartree-Fock keeps its atomic-orbital integrals packed; eri holds a full tensor
    // only once a consumer asks for one (ao2mo leaves the molecular-orbital tensor there).
    PackedERI packed_eri;
    ERITensor eri;
    double E_elec = 0.0;
    double Ehf = 0.0;
    Eigen::MatrixXd mo_coeff;
    Eigen::VectorXd mo_energy;
    int nmo = 0;
    int nocc = 0;
    int nvir = 0;
    int nsocc = 0;
    int ndocc = 0;
    std::vector<int> active;
    bool print_out = false;
    int nfrozen = 0;
    bool local = false;
    double hamiltonian_thre = 1e-8;
    std::shared_ptr<const OrbitalFrame> follow_orbitals;
    Eigen::VectorXd orbital_levels; // of the orbitals of the last getHamiltonian
    std::vector<int> orbital_boundaries; // its first active, active virtual and outer virtual orbital
    bool qmmm = false;
    std::vector<double> qmmm_charges;
    std::vector<double> qmmm_charge_positions;
    bool qmmm_in_bohr = false;

private:
    void parseGeometry(const std::string& geometry);
    // The SCF once more with DIIS from the first iteration; false when diis is off.
    bool scfWithEarlyDiis(double conv_tol, int max_cycle);
    // A run's orbitals and energy into the fields; true when it converged.
    bool keepSCFResult(const SCFResult& result);
    // Refuses what restricted Hartree-Fock cannot describe: open shells, impossible electron counts.
    void checkClosedShell() const;
    void checkWindow(int first, int end, int orbitals, const char* what) const;

    // The unit of geometry texts: the constructor's bohr flag, kept for setgeom.
    bool m_inputInBohr;
};

// The symbol and the position of one atom of a geometry text, "symbol x y z"
// with blanks between: another count of items throws std::runtime_error "bad
// molecule string", a coordinate that does not start with a number the number
// reader's error. The symbol is not looked up.
std::pair<std::string, Point> atomText(const std::string& text);

// "H2O1": every element symbol followed by its count.
std::string makeFormula(const std::unordered_map<std::string, int>& element_counts);
