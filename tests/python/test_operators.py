"""FermionOperator and PauliOperator from Python, the two text loaders and the
mappings, against OpenFermion on random operators."""
import json

import numpy as np
import openfermion as of
import pytest

import pyzarnex as pz

SEEDS = range(4)


# ---------------------------------------------------------------- conversions

def to_of_fermion(op):
    out = of.FermionOperator()
    for (acts, _key), coef in op.data():
        out += of.FermionOperator(tuple((i, int(c)) for i, c in acts), coef)
    return out


def to_of_qubit(op):
    out = of.QubitOperator()
    for (paulis, _key), coef in op.data():
        out += of.QubitOperator(tuple(sorted(paulis.items())), coef)
    return out


def fermion_text(term):
    return " ".join("%d+" % i if c else "%d" % i for i, c in term)


def pauli_text(term):
    return " ".join("%s%d" % (p, q) for q, p in term)


def same(a, b, tol=1e-10):
    diff = a - b
    diff.compress(tol)
    return not diff.terms


def random_fermion(rng, terms=4, modes=4, width=4):
    ours, ref = pz.FermionOperator(), of.FermionOperator()
    for _ in range(terms):
        term = [(int(rng.integers(modes)), bool(rng.integers(2))) for _ in range(rng.integers(width + 1))]
        coef = complex(rng.normal(), rng.normal())
        ours += pz.FermionOperator(fermion_text(term), coef)
        ref += of.FermionOperator(tuple((i, int(c)) for i, c in term), coef)
    return ours, ref


def random_pauli(rng, terms=4, qubits=4):
    ours, ref = pz.PauliOperator(), of.QubitOperator()
    for _ in range(terms):
        support = sorted(rng.choice(qubits, size=rng.integers(qubits + 1), replace=False))
        term = [(int(q), "XYZ"[rng.integers(3)]) for q in support]
        coef = complex(rng.normal(), rng.normal())
        ours += pz.PauliOperator(pauli_text(term), coef)
        ref += of.QubitOperator(tuple(term), coef)
    return ours, ref


def hermitian_fermion(rng, modes=4, terms=6):
    """A random Hermitian number-conserving operator, in both libraries."""
    ref = of.FermionOperator()
    for _ in range(terms):
        k = int(rng.integers(1, 3))
        ups = rng.choice(modes, size=k, replace=False)
        downs = rng.choice(modes, size=k, replace=False)
        term = tuple((int(i), 1) for i in ups) + tuple((int(j), 0) for j in downs)
        ref += of.FermionOperator(term, complex(rng.normal(), rng.normal()))
    ref += of.hermitian_conjugated(ref)
    ref += of.FermionOperator(((modes - 1, 1), (modes - 1, 0)), 0.3)  # every mode present
    ours = pz.FermionOperator()
    for term, coef in ref.terms.items():
        ours += pz.FermionOperator(" ".join("%d%s" % (i, "+" if a else "") for i, a in term), coef)
    return ours, ref


def dense(qubit_op, n):
    return of.get_sparse_operator(qubit_op, n_qubits=n).toarray()


# ---------------------------------------------------------------- algebra

@pytest.mark.parametrize("seed", SEEDS)
def test_fermion_algebra_matches_openfermion(seed):
    rng = np.random.default_rng(seed)
    (a, ra), (b, rb) = random_fermion(rng), random_fermion(rng)
    c = complex(rng.normal(), rng.normal())
    cases = [(a + b, ra + rb), (a - b, ra - rb), (a * b, ra * rb), (a + c, ra + c), (c + a, ra + c),
             (a * c, ra * c), (c * a, ra * c), (a - c, ra - c), (c - a, c - ra)]
    for ours, ref in cases:
        assert same(to_of_fermion(ours), ref)
    # Sums and products keep every term: nothing is merged.
    assert len((a + b).data()) == len(a.data()) + len(b.data())
    assert len((a * b).data()) == len(a.data()) * len(b.data())
    for name, ref in (("__iadd__", ra + rb), ("__isub__", ra - rb), ("__imul__", ra * rb)):
        left = pz.FermionOperator() + a
        alias = left
        result = getattr(left, name)(b)
        assert same(to_of_fermion(result), ref)
        assert same(to_of_fermion(alias), ref)  # the left operand itself changed
        assert result is not alias


@pytest.mark.parametrize("seed", SEEDS)
def test_normal_ordering_matches_openfermion(seed):
    rng = np.random.default_rng(seed)
    ours, ref = random_fermion(rng, terms=6, width=5)
    ordered = ours.normal_ordered()
    assert same(to_of_fermion(ordered), of.normal_ordered(ref), tol=1e-9)
    for (acts, key), _ in ordered.data():
        creations = [i for i, c in acts if c]
        annihilations = [i for i, c in acts if not c]
        assert [c for _, c in acts] == sorted((c for _, c in acts), reverse=True)
        assert creations == sorted(creations, reverse=True)
        assert annihilations == sorted(annihilations, reverse=True)
        assert key == fermion_text(acts)


@pytest.mark.parametrize("seed", SEEDS)
def test_pauli_algebra_matches_openfermion(seed):
    rng = np.random.default_rng(seed)
    (a, ra), (b, rb) = random_pauli(rng), random_pauli(rng)
    c = complex(rng.normal(), rng.normal())
    cases = [(a + b, ra + rb), (a - b, ra - rb), (a * b, ra * rb), (a + c, ra + c), (c + a, ra + c),
             (a * c, ra * c), (c * a, ra * c), (a - c, ra - c), (c - a, c - ra),
             (a.dagger(), of.hermitian_conjugated(ra))]
    for ours, ref in cases:
        assert same(to_of_qubit(ours), ref)
    for name, ref in (("__iadd__", ra + rb), ("__isub__", ra - rb), ("__imul__", ra * rb)):
        left = pz.PauliOperator() + a
        assert same(to_of_qubit(getattr(left, name)(b)), ref)
        assert same(to_of_qubit(left), ref)


@pytest.mark.parametrize("seed", SEEDS)
def test_pauli_inspection_matches_openfermion(seed):
    rng = np.random.default_rng(seed)
    op, ref = random_pauli(rng, qubits=6)
    used = sorted({q for term in ref.terms for q, _ in term})
    assert op.get_max_index() == (max(used) if used else 2 ** 64 - 1)
    assert op.is_all_pauli_z_or_i() == all(p == "Z" for term in ref.terms for _, p in term)
    remap = {5: 9}
    remapped = op.remap_qubit_index(remap)
    assert remap == {5: 9}
    rank = {q: i for i, q in enumerate(used)}
    expected = of.QubitOperator()
    for term, coef in ref.terms.items():
        expected += of.QubitOperator(tuple((rank[q], p) for q, p in term), coef)
    assert same(to_of_qubit(remapped), expected)
    # Real coefficients: the Hamiltonian pairs give the same dense matrix.
    real = pz.PauliOperator()
    for (_, key), coef in op.data():
        real += pz.PauliOperator(key, coef.real)
    pairs = real.to_hamiltonian(True)
    rebuilt = sum((of.QubitOperator(tuple(sorted(m.items())), c) for m, c in pairs), of.QubitOperator())
    expected = sum((of.QubitOperator(t, c.real) for t, c in ref.terms.items()), of.QubitOperator())
    assert np.allclose(dense(rebuilt, 6), dense(expected, 6))


def test_to_string_reads_back_as_the_openfermion_terms():
    rng = np.random.default_rng(7)
    real = pz.PauliOperator()
    ref = of.QubitOperator()
    for first in range(5):
        term = [(first, "XYZ"[rng.integers(3)]), (first + 1 + int(rng.integers(3)), "XYZ"[rng.integers(3)])]
        coef = float(rng.normal())
        real += pz.PauliOperator(pauli_text(term), coef)
        ref += of.QubitOperator(tuple(term), coef)
    parsed = json.loads(str(real))  # real coefficients: the text is one JSON object
    assert len(parsed) == len(ref.terms)
    for term, coef in ref.terms.items():
        assert parsed[pauli_text(term)] == pytest.approx(coef, abs=5e-7)
    fermion, fref = random_fermion(rng)
    lines = str(fermion).split("\n")
    assert lines[0] == "{" and lines[-1] == "}"
    for line, ((acts, key), coef) in zip(lines[1:-1], fermion.data()):
        text_key, value = line.rsplit(" : ", 1)
        assert text_key == key
        re, im = value.strip("()i").replace("-", "+-").lstrip("+").split("+")
        assert complex(float(re), float(im)) == pytest.approx(coef, abs=1e-6)


# The texts of the operator layer, with the values Python hands in.
TEXT_CASES = [
    (lambda: pz.FermionOperator(), "{}"),
    (lambda: pz.FermionOperator("1+ 0", 2), "{\n1+ 0 : 2.000000\n}"),
    (lambda: pz.FermionOperator(0.5j), "{\n : 0.500000i\n}"),
    (lambda: pz.FermionOperator("0", 1 - 2j), "{\n0 : (1.000000-2.000000i)\n}"),
    (lambda: pz.FermionOperator("0", 1 + 2j), "{\n0 : (1.000000+2.000000i)\n}"),
    (lambda: pz.FermionOperator("0", 1e-7), "{\n0 : 0.000000i\n}"),
    (lambda: pz.PauliOperator({"Z1": 1, "X0": 0.5}), '{\n"X0" : 0.500000,\n"Z1" : 1.000000\n}'),
    (lambda: pz.PauliOperator("x1 z0", 1), '{\n"Z0 X1" : 1.000000\n}'),
    (lambda: 1 - pz.PauliOperator("Z0", 2), '{\n"Z0" : -2.000000,\n"" : 1.000000\n}'),
    (lambda: 1 + pz.FermionOperator("0+", 1), "{\n0+ : 1.000000\n : 1.000000\n}"),
]


@pytest.mark.parametrize("make,text", TEXT_CASES)
def test_operator_texts(make, text):
    op = make()
    assert str(op) == text
    assert op.to_string() == text


def test_constructors_and_inspection():
    assert pz.FermionOperator().is_empty() and pz.FermionOperator().data() == []
    assert pz.FermionOperator(2).data() == [(([], ""), 2 + 0j)]
    assert pz.PauliOperator(2).data() == [(({}, ""), 2 + 0j)]
    d = pz.FermionOperator({"1+ 0": 1, "0+ 1": 2j}).data()
    assert [key for (_, key), _ in d] == ["0+ 1", "1+ 0"]
    assert pz.PauliOperator("x0 y1", 1).data() == [(({0: "X", 1: "Y"}, "X0 Y1"), 1 + 0j)]
    op = pz.PauliOperator("Z0", 1)
    assert op.error_threshold() == 1e-6
    op.set_error_threshold(0.5)
    assert op.error_threshold() == 0.5
    f = pz.FermionOperator("0", 1)
    f.set_error_threshold(1e-3)
    assert f.error_threshold() == 1e-3 and not f.is_empty()
    assert pz.PauliOperator().get_max_index() == 2 ** 64 - 1
    assert pz.PauliOperator("Z5 X2", 1).get_max_index() == 5
    assert pz.PauliOperator("X0", 0).to_hamiltonian(False) == [({0: "X"}, 0.0)]


def test_not_hermitian_to_hamiltonian_prints_and_gives_nothing(capfd):
    assert pz.PauliOperator("X0", 1j).to_hamiltonian(True) == []
    assert "PauliOperator data cannot convert to Hamiltonian." in capfd.readouterr().out


def test_arithmetic_with_other_types_is_not_implemented():
    f = pz.FermionOperator("0+", 1)
    with pytest.raises(TypeError):
        f + "text"
    with pytest.raises(TypeError):
        pz.PauliOperator("Z0", 1) * pz.FermionOperator("0", 1)
    alias = f
    f += 2  # falls back to f = f + 2: a new object
    assert alias is not f and len(alias.data()) == 1 and len(f.data()) == 2


PARSER_ERRORS = [
    (lambda: pz.PauliOperator("X0 X0", 1), "Bad param in QPuliMap: Index repeat."),
    (lambda: pz.PauliOperator("X", 1), "pauli size not complete"),
    (lambda: pz.PauliOperator("Q0", 1), "Param not in [XYZ]. str: Q0"),
    (lambda: pz.PauliOperator("Xa", 1), "Convert index to int failed."),
    (lambda: pz.FermionOperator("a+", 1), "Bad fermion string."),
    (lambda: pz.load_pauli_from_string("X0 X0 : 1"), "Bad param in QPuliMap: Index repeat."),
    (lambda: pz.load_pauli_from_string("W1 : 1"), "Param not in [XYZ]. str: W1"),
    (lambda: pz.load_fermion_from_string("1+ 0 : abc"), 'Bad coefficient "abc"'),
    (lambda: pz.load_fermion_from_string("x+ : 1"), "Bad fermion string."),
    (lambda: pz.load_pauli_from_string(": :"), "no term and no coefficient"),
]


@pytest.mark.parametrize("make,message", PARSER_ERRORS)
def test_parser_errors_reach_python_as_value_error(make, message):
    with pytest.raises(ValueError) as error:
        make()
    assert message in str(error.value)


# ---------------------------------------------------------------- text loaders

@pytest.mark.parametrize("seed", SEEDS)
def test_loaded_operators_match_openfermion(seed):
    rng = np.random.default_rng(seed)
    _, fref = random_fermion(rng)
    _, qref = random_pauli(rng)
    fref = of.FermionOperator() + sum((of.FermionOperator(t, c.real) for t, c in fref.terms.items()),
                                      of.FermionOperator())
    qref = sum((of.QubitOperator(t, c.real) for t, c in qref.terms.items()), of.QubitOperator())
    ftext = "\n".join("%s : %r" % (fermion_text([(i, bool(a)) for i, a in t]), c.real)
                      for t, c in fref.terms.items())
    qtext = "\r\n".join('"%s" : %r' % (pauli_text(t), c.real) for t, c in qref.terms.items())
    assert same(to_of_fermion(pz.load_fermion_from_string(ftext)), fref, tol=1e-14)
    assert same(to_of_qubit(pz.load_pauli_from_string(qtext)), qref, tol=1e-14)
    # The text form of a real Pauli operator loads back to the same terms.
    op = pz.load_pauli_from_string(qtext)
    back = pz.load_pauli_from_string(str(op)[1:-1].replace(",\n", "\n"))
    assert same(to_of_qubit(back), qref, tol=1e-6)


LOADER_CASES = [
    ("", []),
    ("-1.05", [("", -1.05)]),
    ('"Z0 Z1" : 0.18\nX0 X1 : 0.045', [("Z0 Z1", 0.18), ("X0 X1", 0.045)]),
    ("X0 : 1 : 7", [("X0", 1.0)]),
    ("Z1 Z0 : 2\r\n\r\nZ0 Z1 : 3\r\n", [("Z0 Z1", 2.0), ("Z0 Z1", 3.0)]),
]


@pytest.mark.parametrize("text,terms", LOADER_CASES)
def test_pauli_loader_lines(text, terms):
    loaded = pz.load_pauli_from_string(text)
    assert [(key, coef) for (_, key), coef in loaded.data()] == [(k, complex(c)) for k, c in terms]


def test_fermion_loader_keeps_keys_and_lines():
    loaded = pz.load_fermion_from_string('"1+ 0" : 0.5\n1+ 0 : 0.25\n2')
    assert [(key, coef) for (_, key), coef in loaded.data()] == [("1+ 0", 0.5), ("1+ 0", 0.25), ("", 2)]


# ---------------------------------------------------------------- mappings

@pytest.mark.parametrize("seed", SEEDS)
def test_mappings_match_openfermion(seed):
    rng = np.random.default_rng(seed)
    ours, ref = hermitian_fermion(rng)
    n = 4
    assert same(to_of_qubit(pz.JordanWignerTransform(ours)), of.jordan_wigner(ref), tol=1e-9)
    assert same(to_of_qubit(pz.BravyiKitaevTransform(ours)), of.bravyi_kitaev_tree(ref, n_qubits=n), tol=1e-9)
    spectrum = np.linalg.eigvalsh(dense(of.jordan_wigner(ref), n))
    mapped = {
        pz.Jordan_Wigner: pz.JordanWignerTransform(ours),
        pz.Parity: pz.ParityTransform(ours),
        pz.Bravyi_Kitaev: pz.BravyiKitaevTransform(ours),
        pz.SegmentParity: pz.SegmentParityTransform(ours, [2, 2]),
    }
    for kind, op in mapped.items():
        assert np.allclose(np.linalg.eigvalsh(dense(to_of_qubit(op), n)), spectrum, atol=1e-9)
        assert to_of_qubit(pz.fermion2pauli(ours, kind)) == to_of_qubit(op)
    # Parity encoding: qubit j holds the parity of modes 0..j.
    parity = of.binary_code_transform(ref, of.parity_code(n))
    assert same(to_of_qubit(mapped[pz.Parity]), parity, tol=1e-9)


@pytest.mark.parametrize("largest,segments", [(7, [2, 2, 2]), (11, [2, 2, 3]), (4, [5])])
def test_default_segment_lists(largest, segments):
    op = pz.FermionOperator("%d+ 0" % largest, 1) + pz.FermionOperator("0+ %d" % largest, 1)
    assert (to_of_qubit(pz.fermion2pauli(op, pz.SegmentParity))
            == to_of_qubit(pz.SegmentParityTransform(op, segments)))


def test_unknown_mapping_kind_gives_no_terms():
    assert pz.fermion2pauli(pz.FermionOperator("1+ 0", 1), pz.MappingType(7)).is_empty()


@pytest.mark.parametrize("seed", SEEDS)
def test_trans_cc_to_ucc_matches_openfermion(seed):
    rng = np.random.default_rng(seed)
    op, ref = random_pauli(rng)
    expected = (ref - of.hermitian_conjugated(ref)) * 1j
    expected.compress(1e-6)
    ucc = pz.transCC2UCC(op)
    assert isinstance(ucc, pz.PauliOperator)
    assert same(to_of_qubit(ucc), expected)
    assert len(ucc.data()) == len(expected.terms)  # merged, small sums dropped
    assert pz.transCC2UCC(pz.PauliOperator("X0", 1)).is_empty()
    assert pz.transCC2UCC(pz.PauliOperator("X0", 1j)).data() == [(({0: "X"}, "X0"), -2 + 0j)]


def far_hopping(low, high):
    """A Hermitian hopping and number term between two far-apart modes."""
    text = {"%d+ %d" % (high, low): 0.5, "%d+ %d" % (low, high): 0.5, "%d+ %d" % (high, high): -0.25}
    ours = sum((pz.FermionOperator(t, c) for t, c in text.items()), pz.FermionOperator())
    ref = sum((of.FermionOperator(t.replace("+", "^"), c) for t, c in text.items()), of.FermionOperator())
    return ours, ref


@pytest.mark.parametrize("low,high", [(3, 1000), (700, 4097), (0, 65535)])
def test_far_modes_map_as_openfermion_maps_them(low, high):
    ours, ref = far_hopping(low, high)
    assert same(to_of_qubit(pz.BravyiKitaevTransform(ours)), of.bravyi_kitaev_tree(ref, n_qubits=high + 1))
    assert same(to_of_qubit(pz.JordanWignerTransform(ours)), of.jordan_wigner(ref))


@pytest.mark.parametrize("mapping,name,largest", [
    (pz.JordanWignerTransform, "Jordan-Wigner", 65535),
    (pz.ParityTransform, "parity", 65535),
    (pz.BravyiKitaevTransform, "Bravyi-Kitaev", 65535),
    (lambda op: pz.fermion2pauli(op, pz.SegmentParity), "segment parity", 255),
])
def test_modes_past_a_mapping_are_refused_naming_the_index_and_the_limit(mapping, name, largest):
    assert not mapping(pz.FermionOperator("%d+ 0" % largest, 1)).is_empty()
    for index in (largest + 1, 100000, 2147483647):
        with pytest.raises(ValueError) as error:
            mapping(pz.FermionOperator("%d+" % index, 1))
        assert str(error.value) == "mode index %d is past the largest mode index the %s mapping takes (%d)" % (
            index, name, largest)
