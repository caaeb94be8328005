"""The conversions between the module's objects and NumPy arrays or text,
checked against NumPy: a Matrix built from an array of any layout and read
back, the one-dimensional view of a state vector, the string views under the
current print options, and operators pushed onto a Kraus from arrays."""
import numpy as np
import pytest

import statekit as sk


def sparse(rows, cols, seed):
    """Random complex entries with many exact zeros, a zero last row and a
    zero last column (absent from the sparse storage, present in the view)."""
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(rows, cols)) + 1j * rng.normal(size=(rows, cols))
    a[rng.random((rows, cols)) < 0.4] = 0
    if rows > 1:
        a[-1, :] = 0
    if cols > 1:
        a[:, -1] = 0
    return a


LAYOUTS = {
    "C order": lambda a: a.copy(),
    "Fortran order": np.asfortranarray,
    "strided": lambda a: np.repeat(np.repeat(a, 2, axis=0), 3, axis=1)[::2, ::3],
    "reversed": lambda a: a[::-1, ::-1].copy()[::-1, ::-1],
    "complex64": lambda a: a.astype(np.complex64).astype(complex),
}


@pytest.mark.parametrize("shape", [(1, 1), (3, 5), (5, 3), (4, 4), (1, 6), (6, 1)])
@pytest.mark.parametrize("layout", list(LAYOUTS), ids=list(LAYOUTS))
def test_matrix_from_an_array_reads_back_as_numpy_holds_it(shape, layout):
    a = sparse(*shape, seed=shape[0] * 10 + shape[1])
    data = LAYOUTS[layout](a)
    m = sk.Matrix(data)
    view = m.ndarray()
    assert view.dtype == np.complex128 and view.shape == shape and view.flags.c_contiguous
    np.testing.assert_array_equal(view, data)
    assert [[m.at(i, j) for j in range(shape[1])] for i in range(shape[0])] == data.tolist()


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: sk.StateVector({0: 1, 5: 1j}), np.array([1, 0, 0, 0, 0, 1j, 0, 0]) / np.sqrt(2)),
        (lambda: sk.StateVector([0, 0, 3, 0, 4j]), np.array([0, 0, 3, 0, 4j, 0, 0, 0]) / 5),
        (lambda: sk.StateVector(np.array([[0], [1j]])), np.array([0, 1j])),
        (lambda: sk.StateVector(3), np.eye(1, 8, 0).ravel()),
    ],
    ids=["dict with gaps", "list padded", "one-column array", "qubit count"],
)
def test_state_vector_view_is_one_dimensional_with_zeros_where_absent(make, expected):
    sv = make()
    view = sv.ndarray()
    assert view.dtype == np.complex128 and view.shape == (sv.dim(),) and view.shape == expected.shape
    np.testing.assert_allclose(view, expected, rtol=0, atol=1e-15)


def test_string_views_are_numpys_text_under_the_current_print_options():
    # Entries exact in binary, so NumPy's text of the expected array is the text
    # of the numbers the object holds. (PTM shares the channels' string view; its
    # butterflies leave signed zeros that NumPy prints as -0.)
    a = np.array([[0.5, 0, -0.25j], [0, 0, 0], [1.125 + 2j, 0, 3]])
    amplitudes = np.array([1, 1j, 0, -1]) / np.sqrt(3)
    rho = np.array([[0.75, 0.25j], [-0.25j, 0.25]])
    identity = sk.Kraus(matrix=np.eye(2, dtype=complex))
    vec = np.array([1, 0, 0, 1], complex)
    cases = [
        (sk.Matrix(a), a),
        (sk.StateVector(list(amplitudes)), amplitudes),  # one dimension, not a column
        (sk.DensityMatrix(rho), rho),
        (sk.Choi(identity), np.outer(vec, vec)),
        (sk.SuperOp(identity), np.eye(4, dtype=complex)),
    ]
    for options in ({}, {"precision": 2, "suppress": True}, {"threshold": 3, "edgeitems": 1}):
        with np.printoptions(**options):
            for obj, expected in cases:
                assert str(obj) == str(np.asarray(expected, dtype=complex)), (type(obj).__name__, options)


@pytest.mark.parametrize("side", ["left", "right"])
@pytest.mark.parametrize(
    "data, expected",
    [
        (np.array([[0, 1j], [1, 0]]), np.array([[0, 1j], [1, 0]])),
        (np.array([[0.5, 2.0], [0.0, -1.0]]), np.array([[0.5, 2], [0, -1]], complex)),  # converting pass
        (np.asfortranarray([[1, 2], [3, 4j]]), np.array([[1, 2], [3, 4j]])),
        (np.array([1, 1j]), np.array([[1], [1j]])),  # one dimension: one column
        ([[0, 1], [1, 0]], np.array([[0, 1], [1, 0]], complex)),
    ],
    ids=["complex", "float", "Fortran", "one dimension", "nested list"],
)
def test_kraus_push_back_of_an_array_adds_the_matrix_numpy_holds(side, data, expected):
    k = sk.Kraus()
    getattr(k, side + "_push_back")(data)
    ops = getattr(k, side)()
    other = k.right() if side == "left" else k.left()
    assert len(ops) == 1 and other == []
    np.testing.assert_array_equal(ops[0].ndarray(), expected)
    assert ops[0] == sk.Matrix(expected)
    rows, cols = expected.shape
    assert (k.get_output_dim(), k.get_input_dim()) == (rows, cols)
