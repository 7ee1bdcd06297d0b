"""The Pauli Hamiltonian files the C++ benches read: the qubit count on the
first line, then one term a line, "COEFFICIENT FACTORS q letter q letter ..."
(no factors for the constant)."""
import os


def write_terms(path, n, terms):
    """Writes [(coefficient, ((qubit, letter), ...))] for n qubits; a reader never
    sees a half-written file."""
    with open(path + ".part", "w") as f:
        f.write("%d\n" % n)
        for coef, term in terms:
            f.write("%.17g %d %s\n" % (coef, len(term), " ".join("%d %s" % (q, p) for q, p in term)))
    os.replace(path + ".part", path)


def read_terms(path):
    """(qubit count, [(coefficient, ((qubit, letter), ...))]) as write_terms wrote them."""
    with open(path) as f:
        n = int(f.readline())
        terms = []
        for line in f:
            fields = line.split()
            if fields:
                terms.append((float(fields[0]), tuple((int(q), p) for q, p in zip(fields[2::2], fields[3::2]))))
    return n, terms


def qiskit_labels(n, terms):
    """(label, coefficient) pairs for SparsePauliOp.from_list: qubit 0 is the last letter."""
    labels = []
    for coef, term in terms:
        label = ["I"] * n
        for q, p in term:
            label[n - 1 - q] = p
        labels.append(("".join(label), coef))
    return labels
