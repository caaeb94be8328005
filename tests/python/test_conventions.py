"""The qubit-order examples of the README's Conventions section, each built and
compared with a permutation matrix made here from the rule it states."""
import itertools

import numpy as np
import pytest

import statekit as sk
import statekit_core as core


def unitary(*gates):
    circuit = core.QCircuit()
    for g in gates:
        circuit << g
    return sk.Unitary(circuit).ndarray()


def permutation(n, image):
    """The 2^n x 2^n matrix sending basis state |x> to |image(x)>."""
    m = np.zeros((1 << n, 1 << n), complex)
    for x in range(1 << n):
        m[image(x), x] = 1
    return m


def flip(target, controls):
    """Flip bit `target` of an index when every bit in `controls` is 1."""
    return lambda x: x ^ (1 << target) if all(x >> c & 1 for c in controls) else x


# Flip bit 1 when bit 0 is 1, and its three-bit relative: flip bit 2 when bits 0 and 1 are 1.
CNOT_LOCAL = np.array([[1, 0, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0], [0, 1, 0, 0]], complex)
FLIP_BIT_2 = permutation(3, flip(2, [0, 1]))


def test_basis_order_is_little_endian():
    u = unitary(core.CNOT(0, 1))
    assert u[3, 1] == 1 and u[1, 3] == 1  # |01> (index 1) <-> |11> (index 3)
    np.testing.assert_allclose(u, permutation(2, flip(1, [0])), atol=1e-14)


@pytest.mark.parametrize("a, b", [(2, 0), (0, 2), (1, 0)])
def test_two_qubit_gates_and_oracles_follow_the_listed_order(a, b):
    n = max(a, b) + 1
    expected = permutation(n, flip(b, [a]))
    np.testing.assert_allclose(unitary(core.CNOT(a, b)), expected, atol=1e-14)
    np.testing.assert_allclose(unitary(core.Oracle([a, b], CNOT_LOCAL)), expected, atol=1e-14)


@pytest.mark.parametrize("qubits", list(itertools.permutations([0, 1, 2])))
def test_toffoli_flips_its_smallest_qubit_whatever_the_order(qubits):
    expected = permutation(3, flip(0, [1, 2]))
    np.testing.assert_allclose(unitary(core.implement("TOFFOLI", list(qubits))), expected, atol=1e-14)


@pytest.mark.parametrize("qubits", list(itertools.permutations([0, 1, 2])))
def test_oracle_on_three_qubits_reads_its_bits_in_ascending_qubit_order(qubits):
    expected = permutation(3, flip(2, [0, 1]))
    np.testing.assert_allclose(unitary(core.Oracle(list(qubits), FLIP_BIT_2)), expected, atol=1e-14)


def test_oracle_on_three_of_four_qubits():
    # Local bit k is the k-th smallest of {0, 2, 3}: flip qubit 3 when qubits 0 and 2 are 1.
    expected = permutation(4, flip(3, [0, 2]))
    for qubits in itertools.permutations([0, 2, 3]):
        u = unitary(core.Oracle(list(qubits), FLIP_BIT_2), core.implement("I", [1]))
        np.testing.assert_allclose(u, expected, atol=1e-14, err_msg=str(qubits))


@pytest.mark.parametrize("c1, c2, t", list(itertools.permutations([0, 1, 2])))
def test_controlled_x_flips_the_last_listed_qubit(c1, c2, t):
    expected = permutation(3, flip(t, [c1, c2]))
    np.testing.assert_allclose(unitary(core.implement("X", [t], [c1, c2])), expected, atol=1e-14)
