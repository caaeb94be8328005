"""NumPy arrays given where lists of amplitudes or rows are expected: any
layout or dtype gives the state the equivalent Python lists give. Lists nested
deeper than any conversion takes (one that holds itself, a nesting thousands
deep) get pybind11's TypeError, as any input no overload takes."""
import threading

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


def self_list():
    a = []
    a.append(a)
    return a


def tuple_holding_its_list():
    t = ([],)
    t[0].append(t)
    return t


def nested(depth):
    x = []
    for _ in range(depth):
        x = [x]
    return x


def on_small_stack(call):
    """Runs call on a thread with a 256 KiB stack; returns what it raised, or None."""
    raised = []

    def run():
        try:
            call()
        except BaseException as e:  # noqa: B036 - handed back to the test
            raised.append(e)

    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    return raised[0] if raised else None


# Each call that converts an array or a list argument, and the words of pybind11's
# TypeError when no overload takes it.
CONVERTING_CALLS = {
    "Matrix": (sk.Matrix, "incompatible constructor arguments"),
    "DensityMatrix": (sk.DensityMatrix, "incompatible constructor arguments"),
    "StateVector": (sk.StateVector, "incompatible constructor arguments"),
    "Kraus(x)": (sk.Kraus, "incompatible constructor arguments"),
    "Kraus([x])": (lambda x: sk.Kraus([x]), "incompatible constructor arguments"),
    "Kraus([x], [x])": (lambda x: sk.Kraus([x], [x]), "incompatible constructor arguments"),
    "Kraus(x, x)": (lambda x: sk.Kraus(x, x), "incompatible constructor arguments"),
    "left_push_back": (lambda x: sk.Kraus().left_push_back(x), "incompatible function arguments"),
    "right_push_back": (lambda x: sk.Kraus().right_push_back(x), "incompatible function arguments"),
}
# Inputs no conversion takes, each with the thread it is given on: lists deeper than
# any conversion reads, which a size check that followed them would follow without end
# or until the stack ran out.
UNCONVERTIBLE = {
    "self-list": (self_list, False),
    "tuple-holding-its-list": (tuple_holding_its_list, False),
    "nested-60000": (lambda: nested(60_000), False),
    "self-list-small-stack": (self_list, True),
    "tuple-holding-its-list-small-stack": (tuple_holding_its_list, True),
    "nested-2000-small-stack": (lambda: nested(2_000), True),
}


@pytest.mark.parametrize("input_name", list(UNCONVERTIBLE))
@pytest.mark.parametrize("call_name", list(CONVERTING_CALLS))
def test_lists_deeper_than_any_conversion_give_its_type_error(call_name, input_name):
    call, words = CONVERTING_CALLS[call_name]
    make, small_stack = UNCONVERTIBLE[input_name]
    x = make()
    if small_stack:
        raised = on_small_stack(lambda: call(x))
    else:
        with pytest.raises(TypeError) as info:
            call(x)
        raised = info.value
    assert type(raised) is TypeError, repr(raised)
    assert words in str(raised)


@pytest.mark.parametrize(
    "make, shapes",
    [
        # A list of matrices given as rows of numbers: the deepest input a conversion takes.
        (lambda: sk.Kraus([[[0, 1], [1, 0]]]), [(2, 2)]),
        (lambda: sk.Kraus(([[0, 1], [1, 0]],), ([(1, 0), (0, 1)],)), [(2, 2), (2, 2)]),
        (lambda: sk.Kraus([[np.array([0, 1]), np.array([1, 0])]]), [(2, 2)]),
        (lambda: sk.Kraus([np.eye(2), [[0, 1], [1, 0]]]), [(2, 2), (2, 2)]),
    ],
)
def test_inputs_as_deep_as_a_conversion_takes_are_converted(make, shapes):
    k = make()
    got = [m.ndarray().shape for m in k.left() + k.right()]
    assert got == shapes
