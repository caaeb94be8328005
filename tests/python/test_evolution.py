"""Unitary of a circuit and evolution of states by circuits built with statekit_core."""
import math

import numpy as np
import pytest

import statekit as sk
import statekit_core as core

S2 = 1 / math.sqrt(2)
I2 = np.eye(2, dtype=complex)
X = np.array([[0, 1], [1, 0]], complex)
H = np.array([[1, 1], [1, -1]], complex) * S2
P0 = np.diag([1, 0]).astype(complex)
P1 = np.diag([0, 1]).astype(complex)


def rx(t):
    return np.array([[math.cos(t / 2), -1j * math.sin(t / 2)], [-1j * math.sin(t / 2), math.cos(t / 2)]])


def ry(t):
    return np.array([[math.cos(t / 2), -math.sin(t / 2)], [math.sin(t / 2), math.cos(t / 2)]], complex)


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def on(g, q, n):
    """A one-qubit matrix on qubit q of n; qubit 0 is the least significant bit."""
    return np.kron(np.kron(np.eye(2 ** (n - 1 - q)), g), np.eye(2**q))


def controlled(g, c, t, n):
    return on(P0, c, n) + on(P1, c, n) @ on(g, t, n)


def build(n, steps):
    """A circuit and its matrix, multiplied here gate by gate."""
    circuit = core.QCircuit()
    u = np.eye(2**n, dtype=complex)
    for gate, matrix in steps:
        circuit << gate
        u = matrix @ u
    return circuit, u


def three_qubit_circuit():
    n = 3
    return build(
        n,
        [
            (core.H(0), on(H, 0, n)),
            (core.CNOT(0, 2), controlled(X, 0, 2, n)),
            (core.RX(1, 0.3), on(rx(0.3), 1, n)),
            (core.RY(2, -1.1), on(ry(-1.1), 2, n)),
            (core.CZ(1, 2), controlled(np.diag([1, -1]), 1, 2, n)),
            (core.RZ(0, 0.7), on(rz(0.7), 0, n)),
            (core.T(1), on(np.diag([1, np.exp(0.25j * math.pi)]), 1, n)),
            (core.S(2), on(np.diag([1, 1j]), 2, n)),
            (core.CNOT(2, 1), controlled(X, 2, 1, n)),
        ],
    )


def test_unitary_of_small_circuits():
    u = sk.Unitary(core.QCircuit() << core.H(0))
    np.testing.assert_allclose(u.ndarray(), H, atol=1e-15)
    u = sk.Unitary(core.QCircuit() << core.X(2))
    expected = np.zeros((8, 8))
    for j in range(8):
        expected[j ^ 4, j] = 1
    np.testing.assert_allclose(u.ndarray(), expected, atol=1e-15)
    np.testing.assert_allclose(sk.Unitary(core.QCircuit()).ndarray(), [[1]])


def test_unitary_matches_the_product_of_gate_matrices():
    circuit, expected = three_qubit_circuit()
    u = sk.Unitary(circuit)
    a = u.ndarray()
    assert a.shape == (8, 8)
    np.testing.assert_allclose(a, expected, atol=1e-12)
    assert u == sk.Unitary(qcircuit=circuit, system_type=sk.StateSystemType.Q2Q1Q0)
    np.testing.assert_allclose(sk.Unitary(circuit.dagger()).ndarray(), expected.conj().T, atol=1e-12)
    assert str(u) == str(a)
    with pytest.raises(TypeError):
        hash(u)
    assert (u == sk.Matrix(expected)) is False


def test_controlled_and_oracle_gates():
    n = 3
    # the matrix of a two-qubit circuit on qubits 0 and 1, given back as one ORACLE gate
    two_qubit, m = build(2, [(core.H(1), on(H, 1, 2)), (core.CNOT(1, 0), controlled(X, 1, 0, 2)), (core.T(0), on(np.diag([1, np.exp(0.25j * math.pi)]), 0, 2))])
    np.testing.assert_allclose(sk.Unitary(two_qubit).ndarray(), m, atol=1e-12)
    circuit = core.QCircuit() << core.implement("RY", [0], [2], [0.4]) << core.Oracle([0, 1], m)
    expected = np.kron(I2, m) @ controlled(ry(0.4), 2, 0, n)
    np.testing.assert_allclose(sk.Unitary(circuit).ndarray(), expected, atol=1e-12)
    c = core.QCircuit() << core.H(0)
    c.apply_control([1])
    np.testing.assert_allclose(sk.Unitary(c).ndarray(), controlled(H, 1, 0, 2), atol=1e-12)


def test_state_vector_evolution():
    circuit, u = three_qubit_circuit()
    psi = np.array([0.1, 0.2j, 0.3, -0.4, 0.5, 0.1j, 0.2, 0.3])
    psi = psi / np.linalg.norm(psi)
    sv = sk.StateVector(psi)
    out = sv.evolve(circuit)
    assert type(out) is sk.StateVector
    np.testing.assert_allclose(out.ndarray(), u @ psi, atol=1e-12)
    np.testing.assert_allclose(sv.ndarray(), psi, atol=1e-15)  # evolve leaves the receiver alone
    result = sv.update_by_evolve(circuit=circuit)
    assert result == sv and result is not sv
    np.testing.assert_allclose(sv.ndarray(), u @ psi, atol=1e-12)


def test_density_matrix_evolution():
    circuit, u = three_qubit_circuit()
    rng = np.random.default_rng(4)
    a = rng.normal(size=(8, 3)) + 1j * rng.normal(size=(8, 3))
    rho = a @ a.conj().T
    rho /= np.trace(rho)
    dm = sk.DensityMatrix(rho)
    out = dm.evolve(circuit)
    assert type(out) is sk.DensityMatrix
    np.testing.assert_allclose(out.ndarray(), u @ rho @ u.conj().T, atol=1e-12)
    assert dm == sk.DensityMatrix(rho)
    result = dm.update_by_evolve(circuit)
    assert result == dm and result is not dm and result == out


def test_evolution_dimension_errors():
    sv = sk.StateVector(2)
    for circuit in (core.QCircuit() << core.X(2), core.QCircuit() << core.X(0)):
        with pytest.raises(RuntimeError, match=r"StateVector::update_by_evolve,umatrix.dim\(\) != dim\(\)"):
            sv.evolve(circuit)
    dm = sk.DensityMatrix(2)
    with pytest.raises(RuntimeError, match="circuit's qbits must be in systems's qbits"):
        dm.evolve(core.QCircuit() << core.X(2))
    before = dm.ndarray()
    with pytest.raises(RuntimeError, match=r"col_total\(\) == other.row_total\(\)"):
        dm.update_by_evolve(core.QCircuit() << core.X(0))
    np.testing.assert_array_equal(dm.ndarray(), before)
    with pytest.raises(TypeError):
        sv.evolve(core.H(0))


def test_unitary_too_large_for_memory_is_refused():
    with pytest.raises(MemoryError):
        sk.Unitary(core.QCircuit() << core.X(40))
    with pytest.raises(MemoryError):
        sk.StateVector(2).evolve(core.QCircuit() << core.X(40))


@pytest.mark.parametrize("make", [sk.Unitary, lambda c: sk.StateVector(2).evolve(c)])
def test_highest_qubit_label_does_not_wrap_the_width(make):
    # highest + 1 would wrap to 0 and give a 1 x 1 identity
    for label in (2**64 - 1, 2**40, 2**31):
        with pytest.raises(MemoryError, match=f"a circuit on qubit {label} is wider than"):
            make(core.QCircuit() << core.X(label))


def test_unitary_signatures():
    lines = sk.Unitary.ndarray.__doc__.splitlines()
    assert lines[0] == "ndarray(self: statekit.Unitary) -> numpy.ndarray[numpy.complex128]"
    assert sk.Unitary.__eq__.__doc__.splitlines()[0] == "__eq__(self: statekit.Unitary, other: statekit.Unitary) -> bool"
    assert "@param Unitary another Unitary object" in sk.Unitary.__eq__.__doc__
