"""The companion module statekit_core: gates, builders and QCircuit."""
import math

import numpy as np
import pytest

import statekit_core as core


@pytest.mark.parametrize(
    "gate, code, name, targets, params",
    [
        (core.X(3), 5, "X", [3], []),
        (core.X1(0), 8, "X1", [0], []),
        (core.H(1), 11, "H", [1], []),
        (core.T(0), 12, "T", [0], []),
        (core.S(0), 13, "S", [0], []),
        (core.P(2, 0.5), 15, "P", [2], [0.5]),
        (core.RX(0, 0.1), 16, "RX", [0], [0.1]),
        (core.RY(0, 0.2), 17, "RY", [0], [0.2]),
        (core.RZ(0, 0.3), 18, "RZ", [0], [0.3]),
        (core.RPHI(0, 0.4, 0.5), 19, "RPHI", [0], [0.4, 0.5]),
        (core.U1(1, 0.6), 20, "U1", [1], [0.6]),
        (core.U3(2, 0.1, 0.2, 0.3), 22, "U3", [2], [0.1, 0.2, 0.3]),
        (core.CNOT(0, 1), 26, "CNOT", [0, 1], []),
        (core.CZ(3, 1), 27, "CZ", [3, 1], []),
        (core.implement("SWAP", [0, 1]), 37, "SWAP", [0, 1], []),
        (core.implement(39, [0, 1, 2]), 39, "TOFFOLI", [0, 1, 2], []),
        (core.implement("RPhi", [0], params=[1.0, 2.0]), 19, "RPHI", [0], [1.0, 2.0]),
    ],
)
def test_builders(gate, code, name, targets, params):
    assert gate.gate_type() == code
    assert gate.name == name
    assert gate.target_qubits() == targets
    assert gate.control_qubits() == []
    assert gate.parameters() == params
    assert not gate.is_dagger()


def test_gate_dagger_and_control():
    g = core.implement("X", [0], [2, 3])
    assert g.control_qubits() == [2, 3] and g.qubits() == [2, 3, 0]
    assert core.H(0).dagger().is_dagger()
    assert core.H(0).control([4, 5]).control_qubits() == [4, 5]
    with pytest.raises(RuntimeError, match="not support control"):
        core.implement("BARRIER", [0]).control([1])
    assert "QGate(RX, targets=[0], controls=[1], params=[0.5])" == repr(core.implement("RX", [0], [1], [0.5]))


def test_implement_errors():
    with pytest.raises(RuntimeError, match="^You have set same control and target qubit 1$"):
        core.implement("CNOT", [1, 4], [4, 1])
    with pytest.raises(RuntimeError, match="^invalid map<K, T> key$"):
        core.implement(14, [0])
    with pytest.raises(ValueError, match="unknown gate name"):
        core.implement("NOPE", [0])
    with pytest.raises(TypeError):
        core.implement("X", [-1])


def test_oracle():
    g = core.Oracle([3, 0], np.eye(4))
    assert g.name == "ORACLE" and g.target_qubits() == [3, 0]
    with pytest.raises(ValueError, match="Non-unitary matrix for QOracle-gate."):
        core.Oracle([0, 1], np.ones((4, 4)))
    with pytest.raises(RuntimeError, match="Error: QOracle matrix size"):
        core.Oracle([0, 1, 2], np.eye(4))


@pytest.mark.parametrize(
    "matrix",
    [np.broadcast_to(np.complex128(0.5), (2**20, 2**20)), np.broadcast_to(0.5, (2**20, 2**20))],
    ids=["complex", "real"],
)
def test_oracle_beyond_memory_is_refused_before_its_matrix_is_converted(matrix):
    # The array holds one number; converting it and the gate's copy would take 32 TiB.
    with pytest.raises(MemoryError) as refused:
        core.Oracle(list(range(20)), matrix)
    assert str(refused.value) == "a unitary of 20 qubits does not fit in the memory of this machine"


def test_oracle_of_rows_is_still_converted():
    g = core.Oracle([0], [[0, 1], [1, 0]])
    assert g.name == "ORACLE" and g.target_qubits() == [0]


def test_circuit_building():
    c = core.QCircuit()
    same = c << core.H(0) << core.CNOT(0, 2)
    assert same is c
    inner = core.QCircuit(2) << core.X(1)
    assert (c << inner) is c
    assert c.qubits() == [0, 2, 1]
    assert [g.name for g in c.gates()] == ["H", "CNOT", "X"]
    d = c.dagger()
    assert [g.name for g in d.gates()] == ["X", "CNOT", "H"] and all(g.is_dagger() for g in d.gates())
    assert [g.name for g in c.gates()] == ["H", "CNOT", "X"]
    assert c.apply_dagger() is c and c.gates()[0].is_dagger()
    e = core.QCircuit() << core.H(0)
    assert e.apply_control([3]) is e
    assert e.control_qubits() == [3]
    assert e.gates()[0].control_qubits() == [3]
    with pytest.raises(RuntimeError, match=r"You have set an illegal control qubit 0\."):
        e.apply_control([0])
    assert core.QCircuit(3).qubits() == [0, 1, 2]
    assert core.QCircuit().name != core.QCircuit().name


@pytest.mark.parametrize(
    "n, exc",
    [(2**62 + 5, ValueError), (2**62, ValueError), (2**31, ValueError), (2**31 - 1, MemoryError)],
)
def test_register_sizes_that_do_not_fit_are_refused(n, exc):
    # 2^62 + 5 gave the qubits [0, 1, 2, 3, 4] and 2^62 an empty register.
    with pytest.raises(exc):
        core.QCircuit(n)


NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize(
    "make",
    [
        lambda: core.RX(0, NAN),
        lambda: core.RY(0, INF),
        lambda: core.RZ(0, -INF),
        lambda: core.P(0, NAN),
        lambda: core.U1(0, NAN),
        lambda: core.RPHI(0, 0.1, NAN),
        lambda: core.U3(0, 0.1, INF, 0.3),
        lambda: core.implement("RX", [0], params=[NAN]),
        lambda: core.implement(16, [0], [1], [INF]),
    ],
)
def test_non_finite_gate_parameters_raise_value_error(make):
    # RX(0, nan) built a gate whose unitary was all NaN.
    with pytest.raises(ValueError, match="must be finite"):
        make()


def test_nesting_beyond_the_limit_raises_and_leaves_the_circuit():
    # A one-gate circuit nested 2000 deep overflowed the stack when copied and
    # took memory growing with the square of the depth.
    c = core.QCircuit()
    c << core.X(0)
    depth = 1
    with pytest.raises(ValueError, match="more than the limit of"):
        for _ in range(2000):
            outer = core.QCircuit()
            outer << c
            c = outer
            depth += 1
    assert 100 <= depth < 2000
    assert [g.name for g in c.gates()] == ["X"]
    before = repr(outer)
    with pytest.raises(ValueError):
        outer << c
    assert repr(outer) == before
