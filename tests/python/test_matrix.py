"""The Matrix class: construction, views, queries, equality and errors."""
import numpy as np
import pytest

import statekit as sk

RNG = np.random.default_rng(20240611)


def random_complex(rows, cols):
    return RNG.normal(size=(rows, cols)) + 1j * RNG.normal(size=(rows, cols))


def test_default_matrix_is_empty():
    m = sk.Matrix()
    assert (m.row_total(), m.col_total()) == (0, 0)
    a = m.ndarray()
    assert a.shape == (0, 0) and a.dtype == np.complex128
    assert m == sk.Matrix()


@pytest.mark.parametrize(
    "data, shape",
    [
        (np.eye(2, dtype=complex), (2, 2)),
        (np.zeros((2, 2)), (2, 2)),  # float64: converting pass
        (np.zeros(3, complex), (3, 1)),  # one dimension: one column
        ([[1, 2, 3], [4, 5, 6]], (2, 3)),  # nested list: converting pass
        (np.arange(6, dtype=np.int32).reshape(3, 2), (3, 2)),
    ],
)
def test_construction_from_arrays(data, shape):
    m = sk.Matrix(data)
    assert (m.row_total(), m.col_total()) == shape
    np.testing.assert_array_equal(m.ndarray(), np.asarray(data, dtype=complex).reshape(shape))


def test_three_dimensional_array_is_refused():
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        sk.Matrix(np.zeros((2, 2, 2), complex))


def test_at_reads_entries_and_zero_outside():
    m = sk.Matrix(np.eye(2, dtype=complex))
    assert m.at(0, 0) == 1 + 0j and isinstance(m.at(0, 0), complex)
    assert m.at(5, 7) == 0j
    assert m.at(rowIdx=1, colIdx=1) == 1 + 0j


@pytest.mark.parametrize("args", [(0.0, 0), (-1, 0), ("0", 0)])
def test_at_refuses_floats_negatives_and_strings(args):
    m = sk.Matrix(np.eye(2, dtype=complex))
    with pytest.raises(TypeError):
        m.at(*args)


def test_transposes_and_adjoints_match_numpy():
    a = random_complex(3, 2)
    m = sk.Matrix(a)
    np.testing.assert_allclose(m.transpose().ndarray(), a.T)
    np.testing.assert_allclose(m.hermitian_conjugate().ndarray(), a.conj().T)
    assert m.T() == m.transpose()
    assert m.adjoint() == m.hermitian_conjugate()
    assert isinstance(m.T(), sk.Matrix)
    assert m.transpose().transpose() == m


# Square, tall and wide (the decomposition reads the row-major values as the
# transpose), one row or column, and sizes past the blocked code paths.
@pytest.mark.parametrize("shape", [(4, 4), (1, 1), (1, 7), (7, 1), (3, 5), (5, 3), (40, 17), (17, 40), (96, 96)])
def test_l2_is_the_largest_singular_value(shape):
    a = random_complex(*shape)
    norm = sk.Matrix(a).L2()
    assert isinstance(norm, complex) and norm.imag == 0
    assert norm.real == pytest.approx(np.linalg.norm(a, 2), rel=1e-12)


def test_l2_of_known_matrices():
    assert sk.Matrix(np.diag([3, 4]).astype(complex)).L2() == pytest.approx(4)
    # rank one: |u| |v|; a unitary: 1; the zero matrix: 0
    u, v = random_complex(30, 1), random_complex(1, 20)
    assert sk.Matrix(u @ v).L2().real == pytest.approx(np.linalg.norm(u) * np.linalg.norm(v), rel=1e-12)
    q = np.linalg.qr(random_complex(50, 50))[0]
    assert sk.Matrix(q).L2().real == pytest.approx(1, rel=1e-12)
    assert sk.Matrix(np.zeros((6, 4), complex)).L2() == 0


SMALLEST_SUBNORMAL = 2.0**-1074
BIG = np.finfo(float).max


# The same matrices scaled by 10^e across the whole range, down to subnormal
# entries (where the norm keeps what the rounded entries still hold): the norm
# must not depend on where the entries sit. A general matrix and a column.
@pytest.mark.parametrize("exponent", [-320, -310, -300, -200, -162, -158, -156, -100, 0, 100, 155, 200, 300, 307])
@pytest.mark.parametrize("shape", [(8, 8), (6, 1), (1, 5)])
def test_l2_at_every_magnitude(shape, exponent):
    a = (np.random.default_rng(sum(shape)).normal(size=shape + (2,)) @ [1, 1j]) * 10.0**exponent
    assert sk.Matrix(a).L2().real == pytest.approx(np.linalg.norm(a, 2), rel=1e-12, abs=SMALLEST_SUBNORMAL)


# Closed forms at the edges of the range: sqrt(15 + sqrt(221)) 2^-1074 rounds to
# 5 2^-1074; a norm past the largest double, or an entry whose modulus is, is inf.
@pytest.mark.parametrize(
    "entries, norm",
    [
        ([[1e200]], 1e200),
        ([[1e-310j]], 1e-310),
        (np.array([[1, 2], [3, 4]]) * SMALLEST_SUBNORMAL, 5 * SMALLEST_SUBNORMAL),
        (np.diag([1e308, BIG]), BIG),
        (np.full((4, 4), 1e308), np.inf),
        ([[BIG + BIG * 1j]], np.inf),
        ([[BIG, BIG]], np.inf),
    ],
)
def test_l2_at_the_edges_of_the_range(entries, norm):
    assert sk.Matrix(np.asarray(entries, complex)).L2() == norm


def test_is_hermitian():
    assert sk.Matrix(np.array([[1, 2 - 1j], [2 + 1j, 3]])).is_hermitian()
    assert not sk.Matrix(np.array([[1, 2], [0, 3]], complex)).is_hermitian()
    assert not sk.Matrix(np.zeros((2, 3), complex)).is_hermitian()


def hermitian_within_tolerance(a):
    # equality's rule: real and imaginary parts each within 1e-4 of the conjugate transpose's
    d = a - a.conj().T
    return bool(np.all((np.abs(d.real) < 1e-4) & (np.abs(d.imag) < 1e-4)))


@pytest.mark.parametrize("side", [3, 70])
def test_is_hermitian_matches_numpy_entry_by_entry(side):
    a = random_complex(side, side)
    h = a + a.conj().T
    cases = [h, a]
    for i, j in [(0, side - 1), (side - 1, 0), (side // 2, side // 2)]:
        for step in (5e-5, 2e-4j, np.nan):
            off = h.copy()
            off[i, j] += step
            cases.append(off)
    for m in cases:
        assert sk.Matrix(m).is_hermitian() == hermitian_within_tolerance(m)


def test_transposes_of_a_large_matrix_match_numpy():
    # past the size from which the transposing copy runs in parallel blocks
    a = random_complex(300, 500)
    m = sk.Matrix(a)
    np.testing.assert_array_equal(m.transpose().ndarray(), a.T)
    np.testing.assert_array_equal(m.adjoint().ndarray(), a.conj().T)
    assert str(m) == str(a)


def test_equality_tolerance_and_rules():
    a = np.array([[0.5, 0.25j], [0, 1]])
    assert sk.Matrix(a) == sk.Matrix(a + 5e-5)
    assert sk.Matrix(a) != sk.Matrix(a + 2e-4)
    assert sk.Matrix(a) != sk.Matrix(a[:1])
    m = sk.Matrix(a)
    assert (m == None) is False and (m != None) is True  # noqa: E711
    assert (m == 1) is False
    with pytest.raises(TypeError):
        hash(m)
    assert sk.Matrix.__hash__ is None


def test_ndarray_is_an_independent_copy():
    m = sk.Matrix(np.eye(2, dtype=complex))
    view = m.ndarray()
    view[0, 0] = 7
    assert m.ndarray()[0, 0] == 1
    assert m.at(0, 0) == 1


def test_str_is_numpys_text_of_the_array_view():
    for m in (sk.Matrix(), sk.Matrix(np.eye(2, dtype=complex)), sk.Matrix(random_complex(2, 3))):
        assert str(m) == str(m.ndarray())
