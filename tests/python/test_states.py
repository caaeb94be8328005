"""The state classes StateVector and DensityMatrix, and the enumeration StateSystemType."""
import math

import numpy as np
import pytest

import statekit as sk
import statekit_core as core

S2 = 1 / math.sqrt(2)


def amplitudes(state):
    return state.ndarray()


# ---------------------------------------------------------------- StateVector


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: sk.StateVector(), [1, 0]),
        (lambda: sk.StateVector(0), [1]),
        (lambda: sk.StateVector(3), [1, 0, 0, 0, 0, 0, 0, 0]),
        (lambda: sk.StateVector(qbit_total=1), [1, 0]),
        (lambda: sk.StateVector([3, 4]), [0.6, 0.8]),
        (lambda: sk.StateVector([2]), [1]),
        (lambda: sk.StateVector([1, 1, 1]), [1 / math.sqrt(3)] * 3 + [0]),
        (lambda: sk.StateVector([1, 0, 0, 0, 1]), [S2, 0, 0, 0, S2, 0, 0, 0]),
        (lambda: sk.StateVector({0: 1, 3: 1}), [S2, 0, 0, S2]),
        (lambda: sk.StateVector({5: 1j}), [0, 0, 0, 0, 0, 1j, 0, 0]),
        (lambda: sk.StateVector(np.array([1, 1j], complex)), [S2, S2 * 1j]),  # list overload
        (lambda: sk.StateVector(np.array([[1], [1j]], complex)), [S2, S2 * 1j]),  # array overload
        (lambda: sk.StateVector(np.array([3.0, 4.0])), [0.6, 0.8]),  # floats: converting pass
        (lambda: sk.StateVector(sk.StateVector([3, 4])), [0.6, 0.8]),
    ],
)
def test_state_vector_construction(make, expected):
    sv = make()
    expected = np.array(expected, complex)
    a = amplitudes(sv)
    assert a.ndim == 1 and a.dtype == np.complex128
    np.testing.assert_allclose(a, expected, atol=1e-15)
    assert sv.dim() == len(expected)
    assert sv.is_valid()
    assert sv.purity() == pytest.approx(1 + 0j)
    for i, value in enumerate(expected):
        assert sv.at(i) == pytest.approx(value)


def test_state_vector_list_and_dict_forms_are_equal():
    assert sk.StateVector([1, 0]) == sk.StateVector({0: 1, 1: 0})
    assert sk.StateVector({0: 1}).dim() == 1  # sized by the largest key
    assert sk.StateVector([1, 5e-5]) == sk.StateVector([1, 0])
    assert sk.StateVector([1, 2e-4]) != sk.StateVector([1, 0])
    assert sk.StateVector([1, 0]) != sk.StateVector([1, 0, 0, 0])


def test_state_vector_copy_is_independent_object():
    a = sk.StateVector([3, 4])
    b = sk.StateVector(a)
    assert a == b and a is not b
    b.update_by_evolve(core.QCircuit() << core.X(0))
    np.testing.assert_allclose(a.ndarray(), [0.6, 0.8])
    np.testing.assert_allclose(b.ndarray(), [0.8, 0.6])


def test_density_matrix_copy_is_independent_object():
    rho = random_density(2, 2, 7)
    a = sk.DensityMatrix(rho)
    b = sk.DensityMatrix(a)
    assert a == b and a is not b
    b.update_by_evolve(core.QCircuit() << core.X(1))
    np.testing.assert_allclose(a.ndarray(), rho, atol=1e-15)
    x = np.kron([[0, 1], [1, 0]], np.eye(2))
    np.testing.assert_allclose(b.ndarray(), x @ rho @ x, atol=1e-15)


@pytest.mark.parametrize(
    "arg, exc",
    [
        ([], ValueError),
        ({}, ValueError),
        (np.zeros(0, complex), ValueError),
        (np.zeros((0, 1), complex), ValueError),
        ([0, 0], ValueError),  # nothing to normalise
        (64, ValueError),
        (200, ValueError),
        (62, MemoryError),
        ({2**64 - 1: 1}, ValueError),
        ({2**63: 1}, ValueError),
        ({2**62: 1}, MemoryError),
        ({2**64: 1}, TypeError),  # not a 64-bit index
        (2.0, TypeError),
        (-1, TypeError),
        ("01", TypeError),
        (np.zeros((2, 2), complex), TypeError),
    ],
)
def test_state_vector_refuses_bad_sizes_and_types(arg, exc):
    with pytest.raises(exc):
        sk.StateVector(arg)


def test_state_vector_density_matrix_is_a_plain_matrix():
    m = sk.StateVector().get_density_matrix()
    assert type(m) is sk.Matrix
    assert m == sk.Matrix(np.array([[1, 0], [0, 0]], complex))
    psi = np.array([0.6, 0.8j])
    np.testing.assert_allclose(sk.StateVector(psi).get_density_matrix().ndarray(), np.outer(psi, psi.conj()))


def test_density_matrix_of_a_large_state_vector_is_refused():
    # its dense outer product (2^40 entries) cannot be held; nothing is formed
    sv = sk.StateVector(20)
    with pytest.raises(MemoryError):
        sv.get_density_matrix()
    with pytest.raises(MemoryError):
        sk.DensityMatrix(sv)
    assert sv.dim() == 2**20 and sv.at(0) == 1


# -------------------------------------------------------------- DensityMatrix


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: sk.DensityMatrix(), [[1, 0], [0, 0]]),
        (lambda: sk.DensityMatrix(0), [[1]]),
        (lambda: sk.DensityMatrix(2), np.diag([1, 0, 0, 0])),
        (lambda: sk.DensityMatrix([[1, 0], [0, 0]]), [[1, 0], [0, 0]]),
        (lambda: sk.DensityMatrix([[0.5], [0, 0.5]]), [[0.5, 0], [0, 0.5]]),  # ragged rows
        (lambda: sk.DensityMatrix([[1, 0, 0]]), np.diag([1, 0, 0, 0])),
        (lambda: sk.DensityMatrix(np.array([[0.5, 0.5], [0.5, 0.5]], complex)), [[0.5, 0.5], [0.5, 0.5]]),
        (lambda: sk.DensityMatrix(np.array([[0.5, 0.5], [0.5, 0.5]])), [[0.5, 0.5], [0.5, 0.5]]),
        (lambda: sk.DensityMatrix(np.array([1, 0], complex)), [[1, 0], [0, 0]]),  # one column: array overload
        (lambda: sk.DensityMatrix(sk.StateVector([1, 1])), [[0.5, 0.5], [0.5, 0.5]]),
        (lambda: sk.DensityMatrix(sk.DensityMatrix(1)), [[1, 0], [0, 0]]),
    ],
)
def test_density_matrix_construction(make, expected):
    rho = make()
    expected = np.array(expected, complex)
    a = rho.ndarray()
    assert a.shape == expected.shape and a.dtype == np.complex128
    np.testing.assert_allclose(a, expected, atol=1e-15)
    assert rho.dim() == expected.shape[0]
    assert rho.is_valid()
    for i in range(expected.shape[0]):
        for j in range(expected.shape[1]):
            assert rho.at(i, j) == pytest.approx(expected[i, j])
    assert rho.at(row_idx=7, col_idx=9) == 0j


def test_density_matrix_list_and_array_forms_are_equal():
    data = [[1, 0], [0, 0]]
    assert sk.DensityMatrix(data) == sk.DensityMatrix(np.array(data, complex))
    assert sk.DensityMatrix(data) == sk.DensityMatrix(np.array([1, 0], complex))
    near = np.array([[1 - 5e-5, 0], [0, 5e-5]], complex)
    assert sk.DensityMatrix(near) == sk.DensityMatrix(data)
    far = np.array([[1 - 2e-4, 0], [0, 2e-4]], complex)
    assert sk.DensityMatrix(far) != sk.DensityMatrix(data)


def random_density(n, rank, seed):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(2**n, rank)) + 1j * rng.normal(size=(2**n, rank))
    rho = a @ a.conj().T
    return rho / np.trace(rho)


@pytest.mark.parametrize("n, rank", [(1, 2), (2, 1), (2, 3), (3, 8)])
def test_density_matrix_purity_matches_numpy(n, rank):
    rho = random_density(n, rank, 100 + n + rank)
    dm = sk.DensityMatrix(rho)
    assert dm.is_valid()
    p = dm.purity()
    assert isinstance(p, complex)
    assert p.real == pytest.approx(np.trace(rho @ rho).real, rel=1e-12)
    assert abs(p.imag) < 1e-12


def test_to_statevector():
    assert sk.DensityMatrix([[0.5, 0], [0, 0.5]]).to_statevector() == []
    plus = sk.DensityMatrix(sk.StateVector([1, 1]))
    v = np.array(plus.to_statevector())
    assert v.shape == (2,)
    # a unit vector proportional to (1, 1), up to a phase
    assert abs(np.vdot(v, [S2, S2])) == pytest.approx(1.0)
    psi = np.array([0.6, 0, 0, 0.8j])
    pure = sk.DensityMatrix(np.outer(psi, psi.conj()))
    assert abs(np.vdot(np.array(pure.to_statevector()), psi)) == pytest.approx(1.0)


@pytest.mark.parametrize("n", [1, 4, 6])
def test_to_statevector_of_pure_states_matches_numpy(n):
    rng = np.random.default_rng(40 + n)
    psi = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    psi /= np.linalg.norm(psi)
    rho = np.outer(psi, psi.conj())
    v = np.array(sk.DensityMatrix(rho).to_statevector())
    assert np.linalg.norm(v) == pytest.approx(1.0, abs=1e-12)
    assert abs(np.vdot(v, psi)) == pytest.approx(1.0, abs=1e-12)
    np.testing.assert_allclose(rho @ v, v, atol=1e-12)
    # stored as its one entry: |0><0|
    v0 = np.array(sk.DensityMatrix(n).to_statevector())
    np.testing.assert_allclose(np.abs(v0), np.eye(2**n)[0], atol=1e-15)


@pytest.mark.parametrize(
    "data",
    [
        [[2, 0], [0, 0]],
        [[1, 0], [0, -1e-9]],
        # Not Hermitian, although the trace is 1 and the eigenvalues are 1 and 0.
        [[1, 5], [0, 0]],
        [[1, 1], [0, 0]],
        [[0.5 + 0.3j, 0], [0, 0.5 - 0.3j]],
        [[0.5, 0.1 + 0.1j], [0.1 + 0.1j, 0.5]],
        [[0.5, 0.1 + 2e-4], [0.1, 0.5]],
    ],
)
def test_invalid_density_matrix_is_refused(data):
    with pytest.raises(RuntimeError) as info:
        sk.DensityMatrix(data)
    assert str(info.value).endswith("\t<Problem> The density matrix is invalid\n")


@pytest.mark.parametrize(
    "arg, exc",
    [
        ([], ValueError),
        ([[]], ValueError),
        ([[], []], ValueError),
        (np.zeros((0, 0), complex), ValueError),
        (np.zeros((2, 0), complex), ValueError),
        (64, ValueError),
        (40, MemoryError),
        # not diagonal: its 2^18 x 2^18 dense form would be decomposed
        ([[0.5, 0.5] + [0] * 2**17, [0.5, 0.5]], MemoryError),
        (1.0, TypeError),
        (-2, TypeError),
        (np.zeros((2, 2, 2), complex), TypeError),
    ],
)
def test_density_matrix_refuses_bad_sizes_and_types(arg, exc):
    with pytest.raises(exc):
        sk.DensityMatrix(arg)


# ------------------------------------------------------ shared class behaviour


def test_states_compare_false_with_other_types_and_are_unhashable():
    sv, dm = sk.StateVector(), sk.DensityMatrix()
    assert (sv == dm) is False and (dm == sv) is False
    assert (sv == None) is False and (sv != None) is True  # noqa: E711
    assert (dm == sk.Matrix(np.array([[1, 0], [0, 0]], complex))) is False
    for obj in (sv, dm):
        with pytest.raises(TypeError):
            hash(obj)
    assert not issubclass(sk.DensityMatrix, sk.Matrix)
    assert not issubclass(sk.StateVector, sk.Matrix)


def test_str_is_numpys_text_of_the_array_view():
    for s in (sk.StateVector([1, 1j]), sk.StateVector(3), sk.DensityMatrix(2), sk.DensityMatrix(random_density(1, 2, 5))):
        assert str(s) == str(s.ndarray())


def test_ndarray_is_a_copy():
    sv = sk.StateVector()
    a = sv.ndarray()
    a[0] = 5
    assert sv.at(0) == 1


def test_state_system_type():
    t = sk.StateSystemType.Q2Q1Q0
    assert int(t) == 1
    assert not hasattr(sk, "Q2Q1Q0")
    assert "if '10' is a quantum state,the qubit 1 will be '1', and the qubit 0 will be '0" in sk.StateSystemType.__doc__
    assert list(sk.StateSystemType.__members__) == ["Q2Q1Q0"]
