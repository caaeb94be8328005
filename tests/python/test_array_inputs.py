"""NumPy arrays given where lists of amplitudes or rows are expected: any
layout or dtype gives the state the equivalent Python lists give."""
import numpy as np
import pytest

import statekit as sk


def amplitudes(n, seed):
    rng = np.random.default_rng(seed)
    return rng.normal(size=n) + 1j * rng.normal(size=n)


@pytest.mark.parametrize(
    "make",
    [
        lambda a: a,  # contiguous complex128, read in place
        lambda a: np.repeat(a, 2)[::2],  # strided
        lambda a: a.astype(np.complex64),  # another dtype
        lambda a: a.real.copy(),  # real numbers
    ],
)
def test_state_vector_from_arrays(make):
    data = make(amplitudes(6, 1))
    expected = np.asarray(data, dtype=complex)
    expected = np.concatenate([expected, np.zeros(2)]) / np.linalg.norm(expected)
    got = sk.StateVector(data)
    assert got == sk.StateVector([complex(x) for x in data])
    np.testing.assert_allclose(got.ndarray(), expected, rtol=0, atol=1e-15)
    assert got.dim() == 8


def test_density_matrix_from_arrays_of_any_layout():
    a = amplitudes(9, 2).reshape(3, 3)
    rho = a @ a.conj().T
    rho /= np.trace(rho)
    padded = np.zeros((4, 4), complex)
    padded[:3, :3] = rho
    for data in (rho, np.asfortranarray(rho), np.repeat(rho, 2, axis=1)[:, ::2]):
        got = sk.DensityMatrix(data)
        np.testing.assert_array_equal(got.ndarray(), padded)
        assert got == sk.DensityMatrix([[complex(x) for x in row] for row in rho])


def test_array_input_keeps_no_reference_and_copies():
    a = amplitudes(4, 3)
    sv = sk.StateVector(a)
    before = sv.ndarray().copy()
    a[:] = 0  # the state owns its numbers
    np.testing.assert_array_equal(sv.ndarray(), before)
    with pytest.raises(ValueError):
        sk.StateVector(np.zeros(0, complex))
