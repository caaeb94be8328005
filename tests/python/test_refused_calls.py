"""A refused call to a method that changes its object leaves the object as it was.

Each row: a fresh object in a known state, the refused call, the exact exception type
and message, every field the object shows (its arrays, dimensions and text) unchanged,
and one operation that still works on it afterwards."""
import numpy as np
import pytest

import statekit as sk
import statekit_core as core


def circuit(*gates):
    c = core.QCircuit()
    for g in gates:
        c << g
    return c


def two_qubit_vector():
    return sk.StateVector([1, 2j, -3, 4 + 1j])


def two_qubit_density():
    return sk.DensityMatrix(two_qubit_vector())


def two_by_two_kraus():
    left = [np.diag([0.5, 0.5]).astype(complex), np.array([[0, 0.5j], [0.5, 0]])]
    right = [np.diag([0.25, -0.25]).astype(complex), np.array([[0, 1], [-1j, 0]])]
    return sk.Kraus(left, right)


def fields(obj):
    """Every field the object shows, as exact arrays and plain values."""
    if isinstance(obj, core.QCircuit):
        return {
            "controls": tuple(obj.control_qubits()),
            "qubits": tuple(obj.qubits()),
            "gates": tuple(repr(g) for g in obj.gates()),
            "text": repr(obj),
        }
    if isinstance(obj, sk.Kraus):
        return {
            "left": [m.ndarray() for m in obj.left()],
            "right": [m.ndarray() for m in obj.right()],
            "dims": (obj.get_output_dim(), obj.get_input_dim()),
            "text": str(obj),
        }
    return {"array": obj.ndarray(), "dim": obj.dim(), "text": str(obj)}


def assert_same(after, before):
    assert after.keys() == before.keys()
    for key in before:
        a, b = after[key], before[key]
        if isinstance(b, list):
            assert len(a) == len(b), key
            for x, y in zip(a, b):
                assert x.shape == y.shape and x.tobytes() == y.tobytes(), key
        elif isinstance(b, np.ndarray):
            assert a.shape == b.shape and a.tobytes() == b.tobytes(), key
        else:
            assert a == b, key


# ------------------------------------------------------- operations that still work


def evolves_by_x1(state):
    """X on qubit 1 exchanges index i with i xor 2 (on both sides of a density matrix)."""
    before = state.ndarray()
    state.update_by_evolve(circuit(core.X(1)))
    swap = [2, 3, 0, 1]
    want = before[swap] if before.ndim == 1 else before[np.ix_(swap, swap)]
    np.testing.assert_array_equal(state.ndarray(), want)


def takes_another_2x2(kraus):
    count = len(kraus.left())
    op = np.array([[1, 2], [3, 4]], dtype=complex)
    kraus.left_push_back(op)
    assert len(kraus.left()) == count + 1
    np.testing.assert_array_equal(kraus.left()[-1].ndarray(), op)
    assert (kraus.get_output_dim(), kraus.get_input_dim()) == (2, 2)


def takes_control_2(c):
    """Qubit 2 is free: every gate of the circuit gets it as a control."""
    assert c.apply_control([2]) is c
    assert c.control_qubits() == [2]
    assert all(2 in g.control_qubits() for g in c.gates())


def two_gate_circuit():
    return circuit(core.H(0), core.CNOT(0, 1))


def deepest_circuit():
    """As many levels of nested circuits as a circuit may hold."""
    c = circuit(core.X(0))
    for _ in range(199):
        c = core.QCircuit() << c
    return c


PUSH_BACK_BLOCK = (
    "\nError: \t<Code Pos> Kraus Kraus::push_back\n"
    "\t<Requestment> Dim of input should be same with existing Kraus.\n"
    "\t<Problem> Dim of input is different from existing Kraus.\n"
)
NOT_FINITE = "Kraus: the operator entry at ({}, {}) is not finite; channel operators must hold finite numbers only"
NAN_2X2 = np.array([[1, 0], [0, np.nan]], dtype=complex)

ROWS = [
    (
        "QCircuit.apply_control-later-qubit-in-use",
        two_gate_circuit,
        lambda c: c.apply_control([2, 0]),
        RuntimeError,
        "You have set an illegal control qubit 0.",
        takes_control_2,
    ),
    (
        "QCircuit.lshift-nesting-past-the-limit",
        two_gate_circuit,
        lambda c: c << deepest_circuit(),
        ValueError,
        "QCircuit: nesting this circuit would make 201 levels of circuits, more than the limit of 200",
        takes_control_2,
    ),
    (
        "StateVector.update_by_evolve-wider-circuit",
        two_qubit_vector,
        lambda s: s.update_by_evolve(circuit(core.X(2))),
        RuntimeError,
        "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():8\ndim():4\n",
        evolves_by_x1,
    ),
    (
        "StateVector.update_by_evolve-refused-gate",
        two_qubit_vector,
        lambda s: s.update_by_evolve(circuit(core.H(0), core.CNOT(1, 1))),
        RuntimeError,
        "Repeated qubit positions found.",
        evolves_by_x1,
    ),
    (
        "StateVector.update_by_evolve-memory",
        two_qubit_vector,
        lambda s: s.update_by_evolve(circuit(core.X(50))),
        MemoryError,
        "a state of 51 qubits does not fit in the memory of this machine",
        evolves_by_x1,
    ),
    (
        "DensityMatrix.update_by_evolve-wider-circuit",
        two_qubit_density,
        lambda s: s.update_by_evolve(circuit(core.X(2))),
        RuntimeError,
        "\nError:\n\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n"
        "\t<Requstment> circuit's qbits must be in systems's qbits. \n"
        "\t<Problem> Here, some qbits of circuit are in system..\n",
        evolves_by_x1,
    ),
    (
        "DensityMatrix.update_by_evolve-narrower-circuit",
        two_qubit_density,
        lambda s: s.update_by_evolve(circuit(core.H(0))),
        RuntimeError,
        "Error.\n\t<Code Pos> MatrixInterface matrix_multply_on_left\n"
        "\t<Request> col_total() == other.row_total() \n\t<Problem>Here,col_total() != other.row_total()\n",
        evolves_by_x1,
    ),
    (
        "DensityMatrix.update_by_evolve-refused-gate",
        two_qubit_density,
        lambda s: s.update_by_evolve(circuit(core.CNOT(1, 1))),
        RuntimeError,
        "Repeated qubit positions found.",
        evolves_by_x1,
    ),
    (
        "DensityMatrix.update_by_evolve-memory",
        two_qubit_density,
        lambda s: s.update_by_evolve(circuit(core.X(50))),
        MemoryError,
        "a state of 51 qubits does not fit in the memory of this machine",
        evolves_by_x1,
    ),
    (
        "Kraus.left_push_back-matrix-shape",
        two_by_two_kraus,
        lambda k: k.left_push_back(sk.Matrix(np.ones((2, 3), dtype=complex))),
        RuntimeError,
        PUSH_BACK_BLOCK,
        takes_another_2x2,
    ),
    (
        "Kraus.left_push_back-array-not-finite",
        two_by_two_kraus,
        lambda k: k.left_push_back(NAN_2X2),
        ValueError,
        NOT_FINITE.format(1, 1),
        takes_another_2x2,
    ),
    (
        "Kraus.right_push_back-array-shape",
        two_by_two_kraus,
        lambda k: k.right_push_back(np.eye(3, dtype=complex)),
        RuntimeError,
        PUSH_BACK_BLOCK,
        takes_another_2x2,
    ),
    (
        "Kraus.right_push_back-matrix-not-finite",
        two_by_two_kraus,
        lambda k: k.right_push_back(sk.Matrix(NAN_2X2)),
        ValueError,
        NOT_FINITE.format(1, 1),
        takes_another_2x2,
    ),
    (
        "Kraus.append-dimensions-differ",
        two_by_two_kraus,
        lambda k: k.append(sk.Kraus([np.eye(3, dtype=complex)])),
        RuntimeError,
        PUSH_BACK_BLOCK,
        takes_another_2x2,
    ),
]


@pytest.mark.parametrize("make, refused, error, message, still_works", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_refused_call_changes_nothing(make, refused, error, message, still_works):
    obj = make()
    before = fields(obj)
    with pytest.raises(error) as caught:
        refused(obj)
    assert type(caught.value) is error
    assert str(caught.value) == message
    assert_same(fields(obj), before)
    still_works(obj)
