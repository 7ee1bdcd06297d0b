"""The driver class taken step by step: molecule, Hartree-Fock, active space,
Jordan-Wigner mapping, UCCSD ansatz and a Nelder-Mead VQE, all from Python.

Usage: python examples/run_driver.py
"""
import pyzarnex as pz


def main():
    # Geometry (angstrom), basis, charge, multiplicity 2S+1, bohr, pure,
    # an argument that is not read, coordinate form.
    mol = pz.Mole("H 0 0 0, H 0 0 0.74", "sto-3g", 0, 1, False, True, "", "rectangular")
    mol.HF(100, 1e-10)
    mol.setActiveSpace([2, 2])  # two orbitals, two electrons
    pauli = pz.JordanWignerTransform(mol.getHamiltonian())
    z = pz.Zarnex()
    # Machine, mapping, electrons, Hamiltonian terms, qubits.
    z.prepare_vqe(pz.QMachineType.CPU, pz.Jordan_Wigner, 2, len(pauli.data()), 4)
    ansatz = pz.AnsatzFactory.makeAnsatz(pz.UCC, z.qvec, 2, {"excited_level": "SD"})
    optimizer = pz.OptimizerFactory.makeOptimizer("Nelder-Mead")
    optimizer.registerFunc(
        lambda p, g, i, n: z.getLossFuncValue(1, p, g, i, n, pauli, z.qvec, ansatz), [0.0] * ansatz.get_para_num())
    optimizer.setMaxIter(200)
    optimizer.setMaxFCalls(400)
    optimizer.exec()
    print("Hartree-Fock energy: %.8f Eh" % mol.getEhf())
    print("VQE energy: %.8f Eh" % optimizer.getResult().fun_val)


if __name__ == "__main__":
    main()
