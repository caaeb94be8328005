"""Objects sized by a qubit count that this machine cannot hold raise MemoryError with
the core's text, before anything is allocated; sizes that fit are still built.

Every refused size needs a TiB or more, so the refusals hold on any machine the tests
run on and come at once: the 9-qubit channel 1 TiB (its conversion from Kraus operators
counts one copy of the 2^36-entry Choi matrix at 16 bytes an entry), every other 16 TiB
or more."""
import numpy as np
import pytest

import statekit as sk
import statekit_core as core


def beyond(what, n):
    return f"a {what} of {n} qubits does not fit in the memory of this machine"


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: sk.Unitary(core.QCircuit(20)), beyond("unitary", 20)),
        (lambda: sk.Unitary(core.QCircuit(30)), beyond("unitary", 30)),
        (lambda: sk.Unitary(core.QCircuit() << core.X(40)), beyond("unitary", 41)),
        (lambda: sk.StateVector(40), beyond("state", 40)),
        (lambda: sk.StateVector({2**50: 1}), beyond("state", 51)),
        (lambda: sk.DensityMatrix(20), beyond("state", 20)),
        (lambda: sk.DensityMatrix(sk.StateVector(20)), beyond("state", 20)),
        (lambda: sk.StateVector(2).evolve(core.QCircuit() << core.X(50)), beyond("state", 51)),
        (lambda: sk.Choi(sk.Kraus([np.eye(512)])), "a channel of 9 qubits does not fit in the memory of this machine"),
        (
            lambda: core.QCircuit(2**31 - 1),
            "QCircuit: a register of 2147483647 qubits does not fit in the memory of this machine",
        ),
    ],
    ids=[
        "unitary-register-20",
        "unitary-register-30",
        "unitary-gate-on-40",
        "statevector-40",
        "statevector-key-2^50",
        "densitymatrix-20",
        "densitymatrix-of-vector-20",
        "evolve-on-51",
        "choi-9-qubits",
        "register-2^31-1",
    ],
)
def test_size_beyond_memory_raises_memory_error_with_its_text(make, text):
    with pytest.raises(MemoryError) as refused:
        make()
    assert str(refused.value) == text


def test_refused_evolution_leaves_the_state_unchanged():
    psi = sk.StateVector([1, 1j, 0, 1])
    before = psi.ndarray().copy()
    with pytest.raises(MemoryError):
        psi.update_by_evolve(core.QCircuit() << core.X(50))
    np.testing.assert_array_equal(psi.ndarray(), before)


def test_unitary_of_twelve_qubits_is_still_built():
    c = core.QCircuit(12) << core.X(11)
    u = sk.Unitary(c).ndarray()
    assert u.shape == (4096, 4096)
    # X on qubit 11 swaps the halves of the basis
    expected = np.roll(np.arange(4096), 2048)
    np.testing.assert_allclose(np.abs(u[expected, np.arange(4096)]), 1.0, atol=1e-12)
    assert np.count_nonzero(np.abs(u) > 1e-12) == 4096


def huge(*shape):
    """An array of the given shape that holds one number: it takes no memory, but
    converting it would take 16 bytes an entry."""
    return np.broadcast_to(np.complex128(0.5), shape)


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: sk.Matrix(huge(2**20, 2**20)), beyond("matrix", 20)),
        (lambda: sk.DensityMatrix(huge(2**20, 2**20)), beyond("state", 20)),
        (lambda: sk.DensityMatrix(huge(3 * 2**19, 3 * 2**19)), beyond("state", 21)),
        (lambda: sk.StateVector(huge(2**40)), beyond("state", 40)),
        (lambda: sk.Kraus(huge(2**20, 2**20)), beyond("channel", 20)),
        # The list of Matrix objects, tried first, reserves nothing from the view's length.
        (lambda: sk.Kraus(huge(2**40)), beyond("channel", 40)),
        (lambda: sk.Kraus(huge(2**40), huge(2**40)), beyond("channel", 40)),
        (lambda: sk.Kraus([huge(2**19, 2**19), huge(2**20, 2**20)]), beyond("channel", 20)),
        (lambda: sk.Kraus([np.eye(2)], [huge(2**20, 2**20)]), beyond("channel", 20)),
        (lambda: sk.Kraus().left_push_back(huge(2**20, 2**20)), beyond("channel", 20)),
        (lambda: sk.Kraus().right_push_back(huge(2**20, 2**20)), beyond("channel", 20)),
        (lambda: sk.KL_divergence(huge(2**40).real, [0.5, 0.5]), beyond("distribution", 40)),
    ],
    ids=[
        "matrix",
        "densitymatrix",
        "densitymatrix-odd-side",
        "statevector",
        "kraus-one-operator",
        "kraus-one-dimensional",
        "kraus-two-one-dimensional",
        "kraus-list",
        "kraus-two-lists",
        "kraus-left-push",
        "kraus-right-push",
        "kl-divergence-values",
    ],
)
def test_arrays_beyond_memory_are_refused_before_they_are_converted(make, text):
    with pytest.raises(MemoryError) as refused:
        make()
    assert str(refused.value) == text


def test_arrays_that_fit_are_still_converted():
    # Real, strided and list inputs of sizes that fit take the same paths.
    a = np.arange(16.0).reshape(4, 4)
    np.testing.assert_array_equal(sk.Matrix(a[:, ::-1]).ndarray(), a[:, ::-1])
    np.testing.assert_allclose(sk.StateVector([0.6, 0.8j]).ndarray(), [0.6, 0.8j])
    np.testing.assert_allclose(sk.StateVector(np.array([0.6, 0.8])).ndarray(), [0.6, 0.8])
    rho = np.diag([0.25, 0.75]).astype(complex)
    np.testing.assert_allclose(sk.DensityMatrix(rho.tolist()).ndarray(), rho)
    k = sk.Kraus([np.eye(2) / np.sqrt(2)], [np.eye(2) / np.sqrt(2)])
    assert len(k.left()) == 1 and len(k.right()) == 1
