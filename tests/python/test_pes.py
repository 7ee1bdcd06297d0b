"""PES scan geometries checked against distances, angles and dihedrals computed here with NumPy."""
import math

import numpy as np
import pytest

import pyzarnex


def parse(geoms):
    """List of (symbols, coordinates array) per geometry of a scan result."""
    out = []
    for geometry in geoms.split(";"):
        atoms = [a.split() for a in geometry.split(",")]
        out.append(([a[0] for a in atoms], np.array([[float(v) for v in a[1:4]] for a in atoms])))
    return out


def molecule(symbols, coords):
    return ",".join("%s %.10f %.10f %.10f" % (s, *p) for s, p in zip(symbols, coords))


def bond_angle(a, b, c):
    u, v = a - b, c - b
    return math.acos(np.clip(u @ v / np.linalg.norm(u) / np.linalg.norm(v), -1.0, 1.0))


def dihedral(a, b, c, d):
    """IUPAC signed dihedral: positive when, looking along b->c, a turns clockwise onto d."""
    b0, b1, b2 = a - b, c - b, d - c
    n = b1 / np.linalg.norm(b1)
    v = b0 - (b0 @ n) * n
    w = b2 - (b2 @ n) * n
    return math.atan2(np.cross(n, v) @ w, v @ w)


def test_dihedral_helper_follows_iupac():
    # Looking along B->C (+z), A on +x turns clockwise by 90 degrees onto D on +y.
    a, b, c, d = np.array([[1.0, 0, 0], [0, 0, 0], [0, 0, 1], [0, 1, 1]])
    assert dihedral(a, b, c, d) == pytest.approx(math.pi / 2)


def with_dihedral(phi):
    """Four atoms whose dihedral 0-1-2-3 is phi, in a frame tilted off the axes."""
    q, _ = np.linalg.qr(np.random.default_rng(7).normal(size=(3, 3)))
    az = math.atan2(0.9, 1.1) + phi
    local = np.array([[1.1, 0.9, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 1.5],
                      [1.2 * math.cos(az), 1.2 * math.sin(az), 2.0]])
    coords = local @ q.T + np.array([0.3, -0.2, 0.5])
    assert dihedral(*coords) == pytest.approx(phi, abs=1e-12)
    return coords


def test_signature_and_registration_order():
    names = [n for n in vars(pyzarnex) if not n.startswith("__")]
    assert names.index("set_current_execute_path") < names.index("get_PES_geoms")
    assert pyzarnex.get_PES_geoms.__doc__.startswith(
        "get_PES_geoms(molecule: str, indices: List[int], values: List[float]) -> str")


def test_bond_scan_text():
    geoms = pyzarnex.get_PES_geoms("H 0 0 0,H 0 0 0.74", [1, 2], [0.7, 0.8])
    assert geoms == ("H 0.000000 0.000000 0.000000 ,H 0.000000 0.000000 0.700000 ;"
                     "H 0.000000 0.000000 0.000000 ,H 0.000000 0.000000 0.800000 ")
    assert pyzarnex.get_PES_geoms("H 0 0 0,H 0 0 0.74", [1, 2], []) == ""


@pytest.mark.parametrize("indices", [[1, 3], [3, 1], [2, 3]])
def test_bond_scan_moves_only_the_last_atom_along_the_bond(indices):
    symbols = ["O", "H", "H"]
    coords = np.array([[0.1, -0.2, 0.05], [0.9, 0.4, -0.3], [-0.7, 0.6, 0.2]])
    values = [0.5, 0.96, 1.7]
    i, j = indices[0] - 1, indices[1] - 1
    result = parse(pyzarnex.get_PES_geoms(molecule(symbols, coords), indices, values))
    assert len(result) == len(values)
    for value, (syms, xyz) in zip(values, result):
        assert syms == symbols
        assert np.linalg.norm(xyz[j] - xyz[i]) == pytest.approx(value, abs=2e-6)
        # Still on the ray from the fixed atom through the moved one's start.
        direction = (coords[j] - coords[i]) / np.linalg.norm(coords[j] - coords[i])
        assert np.allclose(xyz[j] - xyz[i], value * direction, atol=2e-6)
        others = [k for k in range(3) if k != j]
        assert np.allclose(xyz[others], coords[others], atol=1e-6)


def test_angle_scan():
    symbols = ["H", "O", "H", "He"]
    coords = np.array([[0.76, 0.59, 0.1], [0.0, 0.0, 0.0], [-0.75, 0.6, -0.2], [3.0, 1.0, 2.0]])
    values = [math.pi / 2, 0.0, 1.2, 1.9, math.pi]
    result = parse(pyzarnex.get_PES_geoms(molecule(symbols, coords), [1, 2, 3], values))
    a, b, c = coords[:3]
    normal = np.cross(a - b, c - b)
    for value, (_, xyz) in zip(values, result):
        assert bond_angle(xyz[0], xyz[1], xyz[2]) == pytest.approx(value, abs=1e-5)
        assert np.linalg.norm(xyz[2] - b) == pytest.approx(np.linalg.norm(c - b), abs=2e-6)
        assert np.dot(xyz[2] - b, normal) == pytest.approx(0.0, abs=1e-5)
        assert np.allclose(xyz[[0, 1, 3]], coords[[0, 1, 3]], atol=1e-6)
        if 0 < value < math.pi:
            # Same side of the line B-A as the start: the turn A->C keeps its sense.
            assert np.dot(np.cross(a - b, xyz[2] - b), normal) > 0
    # A value of 0 puts C on the ray from B through A.
    zero = result[1][1][2] - b
    assert np.allclose(zero / np.linalg.norm(zero), (a - b) / np.linalg.norm(a - b), atol=1e-5)


@pytest.mark.parametrize("start", [0.5, -0.5, 2.6, -2.9, 1.4])
@pytest.mark.parametrize("target", [1.0, 0.2, 3.0])
def test_dihedral_scan_keeps_sense_distance_and_angle(start, target):
    coords = with_dihedral(start)
    symbols = ["C", "C", "C", "H"]
    (_, xyz), = parse(pyzarnex.get_PES_geoms(molecule(symbols, coords), [1, 2, 3, 4], [target]))
    assert dihedral(*xyz) == pytest.approx(math.copysign(target, start), abs=1e-5)
    assert np.linalg.norm(xyz[3] - xyz[2]) == pytest.approx(np.linalg.norm(coords[3] - coords[2]), abs=2e-6)
    assert bond_angle(xyz[1], xyz[2], xyz[3]) == pytest.approx(bond_angle(*coords[1:]), abs=1e-5)
    assert np.allclose(xyz[:3], coords[:3], atol=1e-6)


def test_dihedral_scan_in_other_atom_order():
    coords = with_dihedral(-0.8)
    mol = molecule(["C", "C", "C", "H"], coords)
    (_, xyz), = parse(pyzarnex.get_PES_geoms(mol, [4, 3, 2, 1], [2.0]))
    # The dihedral of the reversed chain has the same sign; the first atom moved.
    assert dihedral(xyz[3], xyz[2], xyz[1], xyz[0]) == pytest.approx(-2.0, abs=1e-5)
    assert np.allclose(xyz[1:], coords[1:], atol=1e-6)


def test_only_the_first_geometry_is_read():
    mol = "H 0 0 0 extra tokens,H 0 0 1;H 5 5 5,H 6 6 6"
    (syms, xyz), = parse(pyzarnex.get_PES_geoms(mol, [1, 2], [2.0]))
    assert syms == ["H", "H"]
    assert np.allclose(xyz, [[0, 0, 0], [0, 0, 2]])


@pytest.mark.parametrize("indices, message", [
    ([1, 1], "indeces should not repeat"),
    ([0, 1], "indeces should be between 1 and 3"),
    ([1, 4], "indeces should be between 1 and 3"),
    ([0, 0], "indeces should be between 1 and 3"),
    ([2], "number of indeces should be 2, 3 or 4"),
    ([], "number of indeces should be 2, 3 or 4"),
])
def test_index_errors(indices, message):
    with pytest.raises(RuntimeError) as err:
        pyzarnex.get_PES_geoms("O 0 0 0,H 0 0 1,H 0 1 0", indices, [1.0])
    assert str(err.value) == message


def test_five_indices_and_bad_molecules():
    five = ",".join("H %d 0 0" % i for i in range(5))
    with pytest.raises(RuntimeError, match="^number of indeces should be 2, 3 or 4$"):
        pyzarnex.get_PES_geoms(five, [1, 2, 3, 4, 5], [1.0])
    with pytest.raises(RuntimeError, match="^invalid vector subscript bad molecule string$"):
        pyzarnex.get_PES_geoms("H 0 0 0,H 0 0", [1, 2], [1.0])
    with pytest.raises(TypeError):
        pyzarnex.get_PES_geoms("H 0 0 0,H 0 0 1", [1, 2], ["x"])


@pytest.mark.parametrize("mol, indices, message", [
    ("O 0 0 0,H 0 0 0", [1, 2], "atoms 1 and 2 are at the same position"),
    ("H 0 0 -1,O 0 0 0,H 0 0 1", [1, 2, 3], "atoms 1, 2 and 3 lie on one line"),
    ("H 0 0 1,O 0 0 0,H 0 0 0", [1, 2, 3], "atoms 2 and 3 are at the same position"),
    ("H 0 0 -1,C 0 0 0,C 0 0 1.5,H 1 0 2", [1, 2, 3, 4], "atoms 1, 2 and 3 lie on one line"),
    ("H 1 0 -1,C 0 0 0,C 0 0 1.5,H 0 0 2.5", [1, 2, 3, 4], "atoms 2, 3 and 4 lie on one line"),
])
def test_scans_without_a_defined_axis_are_refused(mol, indices, message):
    """A bond of coincident atoms or an angle of collinear atoms has no direction to move along."""
    with pytest.raises(RuntimeError) as err:
        pyzarnex.get_PES_geoms(mol, indices, [1.0])
    assert str(err.value) == "ERROR: %s: the scan has no defined axis" % message
