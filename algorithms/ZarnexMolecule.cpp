// The Hamiltonian of a geometry: from the user's operator, or from the molecule's
// SCF with the amplitudes of the initial parameters; and a continued geometry's record.
#include "algorithms/Zarnex.h"

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "Components/Operator/OperatorTerms.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "algorithms/ZarnexLog.h"
#include "geometry/CCParameters.h"
#include "geometry/CCSD.h"
#include "geometry/KS.h"
#include "geometry/Mole.h"
#include "utils/tools/ChemUtils.h"
#include "utils/tools/OperatorText.h"

namespace Vessan {
namespace {

// The user's terms with each Pauli string once, its coefficients added. A string
// stays even when its terms cancel: the register keeps every qubit the text names.
PauliOperator withLikeTermsAdded(const PauliOperator& pauli)
{
    using Complex = std::complex<double>;
    return PauliOperator(OperatorTerms::mergeByKey(
        pauli.data(), [](const Complex& sum, const Complex& next) { return sum + next; },
        [](const Complex&) { return true; }));
}

} // namespace

// ---------------------------------------------------------------- molecule

void Zarnex::obtainHamiltonian(const std::string& geometry, int index, FermionOperator& fermion,
                               AmplitudeTensor& amplitudes)
{
    if (!hamiltonian.empty()) {
        try {
            if (hamiltonian_is_fermion) {
                fermion = loadOperatorFromString<FermionOperator>(hamiltonian);
                // The reference state and the ansatz follow the blocked order too.
                if (reorder)
                    reorderSpinOrbitals(fermion);
                pauli_hamiltonian = fermion2pauli(fermion, mapping);
            } else {
                pauli_hamiltonian = withLikeTermsAdded(loadOperatorFromString<PauliOperator>(hamiltonian));
            }
        } catch (const std::exception& error) {
            fail(error.what());
        }
        return;
    }
    try {
        molecule_index = index + 1;
        prepareMolecule(geometry, fermion, amplitudes);
    } catch (const std::exception& error) {
        // Bad element symbols and numbers are recorded like every other molecule failure.
        fail(error.what());
    }
    if (reorder)
        reorderSpinOrbitals(fermion);
    pauli_hamiltonian = fermion2pauli(fermion, mapping);
}

Zarnex::MoleculeRecord Zarnex::recordedMolecule(const std::string& geometry, int index)
{
    const std::string path = utf8ToAnsi(makeIndexedPath(datadir, "molecule_", index + 1, ".dat"));
    ZARNEX_LOG("Zarnex::use_init_para", info, "Load molecule information from {}", path);
    MoleculeRecord recorded = readMoleculeFile(path);
    if (recorded.molecule != geometry)
        fail("Restore failed, " + path + " does not belong to this configuration: its molecule is not geometry " +
             std::to_string(index + 1) + " (" + geometry + ")");
    return recorded;
}

std::unique_ptr<Mole> Zarnex::makeMolecule(const std::string& geometry) const
{
    if (chem_method == "CCSD")
        return std::make_unique<CCSD>(geometry, basis, charge, static_cast<int>(spin), bohr, pure, std::string(),
                                      "rectangular");
    if (chem_method == "DFT")
        return std::make_unique<KS>(geometry, basis, charge, static_cast<int>(spin), bohr, pure, grid_level, 3,
                                    std::string(), "rectangular");
    if (chem_method != "HF" && chem_method != "QMMM")
        throw std::runtime_error("ERROR: the chem_method " + chem_method + " is not built yet");
    return std::make_unique<Mole>(geometry, basis, charge, static_cast<int>(spin), bohr, pure, std::string(),
                                  "rectangular");
}

void Zarnex::endAfterSCF()
{
    // The process ends here: this geometry and the run must not stay "in progress".
    writeErrorFile("", 0, molecule_index, "");
    writeErrorLog("", 0);
    ZARNEX_LOG("Zarnex::prepareMolecule", info, "dft_only: the run ends after the SCF");
    write_output();
    chemLogger()->flush();
    std::cout.flush();
    std::exit(0);
}

void Zarnex::prepareMolecule(const std::string& geometry, FermionOperator& fermion, AmplitudeTensor& amplitudes,
                             std::shared_ptr<const OrbitalFrame> follow)
{
    std::unique_ptr<Mole> mol = makeMolecule(geometry);
    mol->setGuess(guess);
    mol->chk_file = chk_file;
    mol->setMixSCF(mix_scf);
    mol->setPrintOut(print_out);
    mol->setDIIS(diis, diis_n, diis_thre);
    if (mixing_decay) {
        mol->mixing_decay = true;
        mol->mixing_decay_lambda = mixing_decay_lambda;
        mol->mixing_decay_half = mixing_decay_half;
    }
    if (chem_method == "DFT")
        mol->setXCFunctional(x_func_type, c_func_type);
    if (chem_method == "QMMM")
        mol->setPointCharges(qmmm_charges, qmmm_charge_positions);
    const bool converged = mol->run_scf(scf_iter_threshold, scf_iter_max_num);
    if (chem_method == "DFT" && !converged)
        throw std::runtime_error("ERROR: the Kohn-Sham SCF did not converge within scf_iter_max_num = " +
                                 std::to_string(scf_iter_max_num) + " cycles");
    if (dft_only)
        endAfterSCF();
    checkActiveSpace(mol->getnmo(), mol->getElectronNum());
    // The orbitals the amplitudes of a CCSD molecule refer to (localisation may rotate them).
    const Eigen::MatrixXd canonical = mol->mo_coeff;
    const int occupied = mol->getnocc();
    const int virtualBefore = mol->getnvir();
    mol->local = local;
    mol->setNfrozen(static_cast<int>(nfrozen));
    mol->setActiveSpace({active[0], active[1]});
    mol->set_hamiltonian_thre(hamiltonian_thre);
    mol->follow_orbitals = follow;
    fermion = mol->getHamiltonian();
    if (!follow)
        reference_orbitals = std::make_shared<const OrbitalFrame>(mol->orbitalFrame());
    nmo = static_cast<std::size_t>(mol->getnmo());
    nvir = static_cast<std::size_t>(mol->getnvir());
    nelec = static_cast<std::size_t>(mol->getElectronNum());
    nfrozen = static_cast<std::size_t>(mol->getnvir() - mol->getnmo() + occupied);
    nfreezevir = static_cast<std::size_t>(virtualBefore - mol->getnvir());
    if (!follow && init_para_type == static_cast<int>(InitParaType::MP2))
        amplitudes = mol->mp2(mol->eri, static_cast<int>(nfrozen), static_cast<int>(nfrozen + nmo));
    if (!follow && init_para_type == static_cast<int>(InitParaType::CCSD))
        amplitudes = ccsdAmplitudes(geometry, *mol, canonical);
    nocc = (nelec + 1) / 2;
    molecule_name = "Zarnex-" + mol->symb;
}

std::size_t Zarnex::activeQubitCount(int orbitals, int electrons) const
{
    const bool given = active[1] > 0;
    const long long spatial = given ? active[0] : orbitals - static_cast<long long>(nfrozen);
    const long long activeElectrons = given ? active[1] : electrons - 2 * static_cast<long long>(nfrozen);
    const auto qubits = static_cast<std::size_t>(2 * std::max(spatial, 0LL));
    return reducesTwoQubits(activeElectrons, qubits) ? qubits - 2 : qubits;
}

bool Zarnex::reducesTwoQubits(long long electrons, std::size_t qubits) const
{
    return reorder && mapping == Bravyi_Kitaev && electrons % 2 == 0 && qubits >= 2;
}

void Zarnex::checkActiveSpace(int orbitals, int electrons) const
{
    // Like active = n,0: a frozen core that takes every electron leaves no space to correlate.
    if (active[1] <= 0 && nfrozen > 0 && electrons - 2 * static_cast<long long>(nfrozen) < 1)
        throw std::runtime_error("ERROR: nfrozen = " + std::to_string(nfrozen) +
                                 " has no active space: it freezes the orbitals of all " + std::to_string(electrons) +
                                 " electrons (nfrozen should be at most " + std::to_string((electrons - 1) / 2) + ")");
    // A window past the orbitals is the molecule's to refuse, with its own message.
    if (active[1] > 0 && active[0] > orbitals)
        return;
    const auto* qvm = dynamic_cast<const QVM*>(machine.get());
    const std::size_t qubits = activeQubitCount(orbitals, electrons);
    // Refused here, before the Hamiltonian of that many spin orbitals is built and mapped.
    if (qvm && qubits > qvm->maxQubitCount())
        throw std::runtime_error("ERROR: the active space needs " + std::to_string(qubits) + " qubits, more than the " +
                                 std::to_string(qvm->maxQubitCount()) +
                                 " of the machine (qubitNumber > maxQubit): choose an active space "
                                 "(active = orbitals,electrons) or a smaller basis");
}

AmplitudeTensor Zarnex::ccsdAmplitudes(const std::string& geometry, Mole& mol, const Eigen::MatrixXd& canonical)
{
    // A CCSD molecule already holds its amplitudes; otherwise a CCSD object of the
    // same geometry computes them (and chem_method stays CCSD for later geometries).
    ERITensor T;
    Eigen::MatrixXd orbitals;
    if (chem_method == "CCSD") {
        T = mol.get_t2();
        orbitals = canonical;
    } else {
        chem_method = "CCSD";
        std::unique_ptr<Mole> cc = makeMolecule(geometry);
        cc->run_scf(scf_iter_threshold, scf_iter_max_num);
        T = cc->get_t2();
        orbitals = cc->mo_coeff;
    }
    if (T.size() == 0)
        ZARNEX_LOG("Zarnex::prepareMolecule", warn, "CCSD did not converge: no amplitudes for the initial parameters");
    // Amplitudes in the orbitals of the Hamiltonian, then the active block.
    const int occ = mol.getnocc();
    const Eigen::MatrixXd overlap = orbitals.transpose() * mol.overlap * mol.mo_coeff;
    const int vir = static_cast<int>(overlap.cols()) - occ;
    const AmplitudeTensor rotated =
        T.size() == 0 ? T : rotateAmplitudes(T, overlap.topLeftCorner(occ, occ), overlap.bottomRightCorner(vir, vir));
    return activeAmplitudes(rotated, static_cast<int>(nfrozen), static_cast<int>((nelec + 1) / 2),
                            static_cast<int>(nvir));
}

} // namespace Vessan
