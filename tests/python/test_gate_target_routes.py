"""Unitary of a circuit holding a gate whose targets do not fit its type.

One row per gate and circuit size: the exact exception class and text, and whether
the simulator's diagnostic line reaches stderr. Over ten qubits the circuit is
compiled first when the transpiler takes it (a gate on no qubit at all is taken, and
refused when the gate graph builds its edges); otherwise every column runs it as
given.
"""
import pytest

import statekit as sk
import statekit_core as core

BUILD = "DAGQCircuit::build:  Only supports single and double gate"
NO_QUBIT = "gate.qubits_num() == 0."
NO_QUBIT_LINE = (
    "QuantumState.cpp 42 Tavrin3::QuantumState<class Tavrin3::QStateCPU<double> >::process_gate "
    + NO_QUBIT
    + "\n"
)

ROWS = [
    # gate, qubits of the circuit, text, diagnostic line written
    (("H", [], []), 4, NO_QUBIT, True),
    (("H", [], []), 11, BUILD, False),
    (("TOFFOLI", [], []), 11, BUILD, False),
    (("X", [], [3]), 11, NO_QUBIT, True),
    (("X", [0, 1], []), 4, "Error: gate type: 5", False),
    (("X", [0, 1], [3]), 11, "Error: gate type: 5", False),
    (("CNOT", [1], []), 4, "Error: gate type: 26", False),
    (("CNOT", [1], []), 11, "Error: gate type: 26", False),
    (("TOFFOLI", [0, 1], []), 4, "Error: gate type: 39", False),
    (("TOFFOLI", [0], [3]), 11, "Error: gate type: 39", False),
    (("X", [0, 1, 2], []), 4, "Gate X needs 1 target qubit(s), but 3 were given.", False),
    (("CNOT", [0, 1, 2], [3]), 11, "Gate CNOT needs 2 target qubit(s), but 3 were given.", False),
]


def circuit_with(gate, qubits):
    c = core.QCircuit()
    for q in (0, 1, 2, 3):
        c << core.H(q)
    c << core.CNOT(0, 1)
    c << core.implement(*gate)
    if qubits > 4:
        c << core.H(qubits - 1)
    return c


@pytest.mark.parametrize("gate, qubits, text, line", ROWS, ids=lambda v: str(v))
def test_unitary_ends_as_its_row_says(capfd, gate, qubits, text, line):
    circuit = circuit_with(gate, qubits)
    before = [repr(g) for g in circuit.gates()]
    capfd.readouterr()
    with pytest.raises(Exception) as caught:
        sk.Unitary(circuit)
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == text
    err = capfd.readouterr().err
    if line:
        # Every column that fails writes the line; at least one does.
        assert err and err == NO_QUBIT_LINE * (len(err) // len(NO_QUBIT_LINE))
    else:
        assert err == ""
    assert [repr(g) for g in circuit.gates()] == before


@pytest.mark.parametrize("gate", [("X", [0], [3]), ("CNOT", [1, 2], []), ("TOFFOLI", [2, 0, 1], [])])
@pytest.mark.parametrize("qubits", [4, 11])
def test_the_counts_the_types_take_still_run(gate, qubits):
    u = sk.Unitary(circuit_with(gate, qubits))
    assert u.ndarray().shape == (2**qubits, 2**qubits)
