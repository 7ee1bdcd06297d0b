"""var and the variational operators from Python. Values of expressions are read
through what evaluates them (a variational Pauli operator's Hamiltonian and text)
and compared with NumPy; slopes with finite differences of the same expressions."""
import numpy as np
import openfermion as of
import pytest

import pyzarnex as pz


def value(expression):
    """The evaluated value of a 1 x 1 expression, through a coefficient."""
    pairs = pz.VarPauliOperator("Z0", expression).to_hamiltonian(True)
    return pairs[0][1] if pairs else 0.0


SCALAR_CASES = [
    (lambda a, b: a + b, lambda a, b: a + b),
    (lambda a, b: a - b, lambda a, b: a - b),
    (lambda a, b: a * b, lambda a, b: a * b),
    (lambda a, b: a / b, lambda a, b: a / b),
    (lambda a, b: 2.0 - a * 3.0 + b / 4.0, lambda a, b: 2.0 - a * 3.0 + b / 4.0),
    (lambda a, b: 1 / a + 2 * b - (a + 0.5), lambda a, b: 1 / a + 2 * b - (a + 0.5)),
    (lambda a, b: (a * b) * (a - b) / (b + 3.0), lambda a, b: (a * b) * (a - b) / (b + 3.0)),
]


@pytest.mark.parametrize("build,reference", SCALAR_CASES)
def test_scalar_expressions_follow_their_leaves(build, reference):
    a, b = pz.var(0.7), pz.var(-1.3)
    expression = build(a, b)
    assert expression.get_value().shape == (0, 0)  # nothing evaluated yet
    for x, y in [(0.7, -1.3), (2.5, 0.25), (-0.4, 3.0)]:
        a.set_value(x)
        b.set_value(y)
        assert value(expression) == pytest.approx(reference(x, y), rel=1e-13)
        assert expression.get_value() == pytest.approx(np.array([[reference(x, y)]]), rel=1e-13)


@pytest.mark.parametrize("build,reference", SCALAR_CASES)
def test_finite_difference_slopes(build, reference):
    a, b = pz.var(0.9), pz.var(1.7)
    expression = build(a, b)
    h = 1e-6
    for leaf, shift in ((a, (h, 0.0)), (b, (0.0, h))):
        x0, y0 = 0.9, 1.7
        leaf.set_value((x0 if leaf is a else y0) + h)
        up = value(expression)
        leaf.set_value((x0 if leaf is a else y0) - h)
        down = value(expression)
        leaf.set_value(x0 if leaf is a else y0)
        slope = (reference(x0 + shift[0], y0 + shift[1]) - reference(x0 - shift[0], y0 - shift[1])) / (2 * h)
        assert (up - down) / (2 * h) == pytest.approx(slope, rel=1e-6)


def test_matrix_expressions_against_numpy():
    rng = np.random.default_rng(3)
    A, B = rng.normal(size=(3, 2)), rng.normal(size=(3, 2)) + 3.0
    a, b = pz.var(A), pz.var(B, True)
    expressions = {"sum": (a + b, A + B), "difference": (a - b, A - B),
                   "product": (a * b, A * B), "quotient": (a / b, A / B)}
    for name, (expression, reference) in expressions.items():
        for row in range(3):
            for column in range(2):
                element = expression[row][column]
                assert value(element) == pytest.approx(reference[row, column], rel=1e-13), name
        assert np.allclose(expression.get_value(), reference)
    column = pz.var(np.arange(3.0))
    assert column.get_value().shape == (3, 1)
    assert value(column[2] * 2.0) == 4.0


def test_values_are_copies():
    a = np.ones((2, 3))
    v = pz.var(a)
    a[0, 0] = 5
    assert v.get_value()[0, 0] == 1.0
    out = v.get_value()
    out[0, 0] = 7
    assert v.get_value()[0, 0] == 1.0
    strided = pz.var(np.ones((3, 3))[:, 1])
    assert strided.get_value().shape == (3, 1)
    v.set_value(3)
    assert v.get_value().tolist() == [[3.0]]
    v.set_value([[1, 2], [3, 4]])
    assert v.get_value().tolist() == [[1.0, 2.0], [3.0, 4.0]]
    v.set_value(np.array([[0.5]]))
    assert v.get_value().tolist() == [[0.5]]
    assert pz.var(2).get_value().tolist() == [[2.0]]
    assert pz.var(2.0, True).get_value().tolist() == [[2.0]]


def test_identity_clone_and_hash():
    u = pz.var(1.0)
    assert u == u
    assert not (pz.var(1.0) == pz.var(1.0))
    assert not (u.clone() == u)
    assert not (u == 1.0)
    assert not (u[0] == u[0])
    with pytest.raises(TypeError):
        hash(u)
    clone = pz.var(2.0).clone()
    assert value(clone * 3.0) == 6.0


def test_expression_uses_the_leaf_itself():
    v = pz.var(1.0)
    w = v * 2.0
    v.set_value(4.0)
    assert value(w) == 8.0
    assert value(2.0 - v) == -2.0 and value(v - 2.0) == 2.0


@pytest.mark.parametrize("bad", [[[1.0]], np.array([[1, 2]])])
def test_constructor_refuses_what_is_not_a_writeable_float_array(bad):
    with pytest.raises(TypeError):
        pz.var(bad)


def test_read_only_array_and_bad_operands_refused():
    r = np.ones((2, 2))
    r.flags.writeable = False
    with pytest.raises(TypeError):
        pz.var(r)
    with pytest.raises(TypeError):
        pz.var(1.0) + "x"
    with pytest.raises(TypeError):
        pz.var(1.0).set_value("x")


def test_subscript_of_a_scalar_is_a_value_error():
    with pytest.raises(ValueError, match="Cannot index a scalar"):
        value(pz.var(1.0)[0])


# ---------------------------------------------------------------- variational operators

def test_var_pauli_operator_text_follows_its_var():
    v = pz.var(0.5)
    p = pz.VarPauliOperator("Z0", v)
    assert str(p) == '{\n"Z0" : 0.500000 + 0.000000i\n}'
    v.set_value(2.0)
    assert p.to_string() == '{\n"Z0" : 2.000000 + 0.000000i\n}'


def test_var_operator_hamiltonians():
    assert pz.VarPauliOperator(1.5).to_hamiltonian(True) == [({}, 1.5)]
    assert pz.VarPauliOperator("X1", pz.var(1e-7)).to_hamiltonian(True) == []
    assert pz.VarPauliOperator().get_max_index() == 2 ** 64 - 1
    assert pz.VarPauliOperator("Y4", pz.var(1.0)).get_max_index() == 4
    assert pz.VarPauliOperator().data() == [] and pz.VarPauliOperator().is_empty()
    small = pz.VarPauliOperator("Z0", pz.var(0.01))
    assert small.error_threshold() == 1e-6
    small.set_error_threshold(0.1)
    assert small.error_threshold() == 0.1 and small.to_hamiltonian(True) == []


def test_var_pauli_algebra_matches_openfermion():
    rng = np.random.default_rng(11)
    leaves = [pz.var(float(x)) for x in rng.normal(size=4)]
    words = ["X0 Y1", "Z1", "Y0 Z2", "X2"]
    a = pz.VarPauliOperator(words[0], leaves[0]) + pz.VarPauliOperator(words[1], leaves[1])
    b = pz.VarPauliOperator(words[2], leaves[2]) - pz.VarPauliOperator(words[3], leaves[3])

    def reference(values):
        ra = of.QubitOperator(words[0], values[0]) + of.QubitOperator(words[1], values[1])
        rb = of.QubitOperator(words[2], values[2]) - of.QubitOperator(words[3], values[3])
        return ra, rb

    for values in (rng.normal(size=4), rng.normal(size=4)):
        for leaf, x in zip(leaves, values):
            leaf.set_value(float(x))
        ra, rb = reference(values)
        for ours, ref in ((a + b, ra + rb), (a - b, ra - rb)):
            got = sum((of.QubitOperator(tuple(sorted(m.items())), c) for m, c in ours.to_hamiltonian(True)),
                      of.QubitOperator())
            diff = got - ref
            diff.compress(1e-12)
            assert not diff.terms
        # A product of Hermitian words is not real in general: compare through the generator.
        product = pz.transCC2UCC(a * b)
        assert isinstance(product, pz.VarPauliOperator)
        expected = (ra * rb - of.hermitian_conjugated(ra * rb)) * 1j
        got = of.QubitOperator()
        for m, c in product.to_hamiltonian(True):
            got += of.QubitOperator(tuple(sorted(m.items())), c)
        diff = got - expected
        diff.compress(1e-12)
        assert not diff.terms
    for name in ("__iadd__", "__isub__", "__imul__"):
        left = pz.VarPauliOperator() + a
        result = getattr(left, name)(b)
        assert str(result) == str(left)
    dagger = pz.VarPauliOperator("Z0", pz.var(1.0)).dagger()
    assert dagger.to_hamiltonian(True) == [({0: "Z"}, 1.0)]
    remapped = pz.VarPauliOperator("Z3 X7", pz.var(1.0)).remap_qubit_index({5: 9})
    assert remapped.to_hamiltonian(True) == [({0: "Z", 1: "X"}, 1.0)]
    assert pz.VarPauliOperator("Z3", pz.var(1.0)).is_all_pauli_z_or_i()
    assert not pz.VarPauliOperator("X3", pz.var(1.0)).is_all_pauli_z_or_i()


def test_var_fermion_operator():
    op = pz.VarFermionOperator("1+ 0", pz.var(1.0))
    assert str(op) == '{\n"1+ 0" : [var type]\n}'
    assert str(pz.VarFermionOperator()) == "{}"
    assert pz.VarFermionOperator().data() == []
    with pytest.raises(TypeError):
        pz.VarFermionOperator(1.0).data()
    mixed = op + pz.VarFermionOperator("0+ 1", pz.var(2.0)) - pz.VarFermionOperator(0.5)
    mixed *= pz.VarFermionOperator("2+ 2", pz.var(3.0))
    assert mixed.to_string().count("[var type]") == 3
    ordered = (pz.VarFermionOperator("0 1+", pz.var(1.0))).normal_ordered()
    assert ordered.to_string() == '{\n"1+ 0" : [var type]\n}'
    assert not op.is_empty()
    op.set_error_threshold(1e-3)
    assert op.error_threshold() == 1e-3
    # Mapped through the numeric form: the same Pauli terms as the complex operator.
    numeric = pz.JordanWignerTransform(pz.FermionOperator("1+ 0", 1) + pz.FermionOperator("0+ 1", 1))
    assert numeric.to_hamiltonian(True) == [({0: "X", 1: "X"}, 0.5), ({0: "Y", 1: "Y"}, 0.5)]


def test_variational_operators_refuse_numbers_and_none():
    p = pz.VarPauliOperator("Z0", pz.var(1.0))
    for bad in (lambda: p * 2, lambda: 2 * p, lambda: p + 1.0, lambda: 1.0 - p,
                lambda: pz.VarFermionOperator("0+", None), lambda: pz.VarFermionOperator("0+", 1.0),
                lambda: pz.JordanWignerTransform(pz.VarFermionOperator("1+ 0", pz.var(1.0)))):
        with pytest.raises(TypeError):
            bad()
    two = pz.VarPauliOperator("Z0", pz.var(1.0)) + pz.VarPauliOperator("X1", pz.var(2.0))
    assert [m for m, _ in two.to_hamiltonian(True)] == [{0: "Z"}, {1: "X"}]


def qubit_terms(op):
    return sum((of.QubitOperator(tuple(sorted(m.items())), c) for m, c in op.to_hamiltonian(True)),
               of.QubitOperator())


def test_in_place_forms_change_the_left_operand():
    """a += b (and -=, *=) changes the operator a names; the name is bound to a copy of it."""
    leaves = [pz.var(x) for x in (0.3, -1.1, 0.7)]
    a = pz.VarPauliOperator("X0 Z1", leaves[0]) + pz.VarPauliOperator("Y1", leaves[1])
    b = pz.VarPauliOperator("Z0", leaves[2])
    ra = of.QubitOperator("X0 Z1", 0.3) + of.QubitOperator("Y1", -1.1)
    rb = of.QubitOperator("Z0", 0.7)
    for name, reference in (("__iadd__", ra + rb), ("__isub__", ra - rb)):
        left = pz.VarPauliOperator() + a
        alias = left
        result = getattr(left, name)(b)
        assert result is not alias
        for op in (result, alias):
            diff = qubit_terms(op) - reference
            diff.compress(1e-12)
            assert not diff.terms, name
    # Products of these words are Hermitian only up to a phase: compare the term lists.
    left = pz.VarPauliOperator() + a
    alias = left
    left *= b
    assert str(alias) == str(left) == str(a * b) and left is not alias

    fa = pz.VarFermionOperator("1+ 0", leaves[0]) + pz.VarFermionOperator("0+ 1", leaves[1])
    fb = pz.VarFermionOperator("2+ 2", leaves[2])
    for name, expected in (("__iadd__", fa + fb), ("__isub__", fa - fb), ("__imul__", fa * fb)):
        left = pz.VarFermionOperator() + fa
        alias = left
        result = getattr(left, name)(fb)
        assert result is not alias
        assert str(result) == str(alias) == str(expected), name
    # The right operand is left as it was.
    assert str(fb) == '{\n"2+ 2" : [var type]\n}'
