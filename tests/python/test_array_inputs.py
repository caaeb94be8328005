"""NumPy arrays given where lists of amplitudes or rows are expected: any
layout or dtype gives the state the equivalent Python lists give. Lists nested
deeper than any conversion takes (one that holds itself, a nesting thousands
deep) get pybind11's TypeError, as any input no overload takes. Python code that
runs while an input is read (another thread, an import hook, a key's __index__)
cannot free what is being read; arrays at any alignment give their values;
array-likes are sized before they are converted."""
import os
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

import statekit as sk
import statekit_core as core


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


# Inputs changed while they are read. The first question whether an item is a NumPy
# array in a process would load NumPy (Python code runs, the interpreter lock is
# released): a list changed then by another thread or an import hook had its items
# freed under the sizing. Each case runs in a fresh interpreter that has not imported
# NumPy; the list is replaced by a second version (its item array and its items freed,
# the freed blocks overwritten), and the call must give the result of one version or
# the exception it gives. Each entry: the input's versions (0, 1), the call, and what
# each version gives.
CHANGED_LIST_CHILD = r"""
import sys, threading
entry, mode = sys.argv[1], sys.argv[2]

def rows(n, column=False):
    # |0><0| (or its first column) of dimension n, the first entry True: not a plain
    # number, so the sizing asks whether it is an array
    out = [[0.0] * (1 if column else n) for _ in range(n)]
    out[0][0] = True
    return out

def identity(n):
    out = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    out[0][0] = True
    return out

SIZES = {"StateVector": (8, 16), "DensityMatrix": (8, 16), "Oracle": (8, 16), "Kraus": (6, 13),
         "KL_divergence": (6, 13)}

def make(k):
    n = SIZES[entry][k]
    if entry == "StateVector":
        return rows(n, column=True)
    if entry == "DensityMatrix":
        return rows(n)
    if entry in ("Kraus", "KL_divergence"):
        return [identity(4) for _ in range(n)]
    return identity(n)

data = make(0)
spray = []

def replace(k):
    if mode == "hook":
        data.clear()  # frees the item array
    else:
        data[:] = make(k)  # never empty; the item array is reallocated as it grows
    spray.extend(b"\xff" * n for n in range(300) for _ in range(4))  # over freed blocks
    del spray[:-6000]
    if mode == "hook":
        data.extend(make(k))

if mode == "hook":
    class Hook:
        def find_spec(self, name, path=None, target=None):
            replace(1)
            return None
    sys.meta_path.insert(0, Hook())

# the module of the call first: its import alone must prepare it
if entry == "Oracle":
    import statekit_core as core
    import statekit as sk
else:
    import statekit as sk
    import statekit_core as core

stop = False
if mode == "thread":
    sys.setswitchinterval(1e-6)
    def mutate():
        k = 1
        while not stop:
            replace(k)
            k ^= 1
    thread = threading.Thread(target=mutate)
    thread.start()

def outcome():
    try:
        if entry == "StateVector":
            return ("state", tuple(sk.StateVector(data).ndarray().round(12)))
        if entry == "DensityMatrix":
            return ("density", tuple(sk.DensityMatrix(data).ndarray().round(12).ravel()))
        if entry == "Kraus":
            return ("kraus", tuple(tuple(m.ndarray().round(12).ravel()) for m in sk.Kraus(data).left()))
        if entry == "KL_divergence":
            return ("kl", sk.KL_divergence(data, data))
        return ("gate", repr(core.Oracle([0, 1, 2], data)))
    except Exception as e:
        return ("raised", type(e).__name__)

got = outcome()
stop = True
if mode == "thread":
    thread.join()

import numpy as np
def expected(k):
    n = SIZES[entry][k]
    e0 = tuple(np.eye(n, dtype=complex)[0])
    if entry == "StateVector":
        return ("state", e0)
    if entry == "DensityMatrix":
        return ("density", tuple(np.diag(np.eye(n, dtype=complex)[0]).ravel()))
    if entry == "Kraus":
        return ("kraus", (tuple(np.eye(4, dtype=complex).ravel()),) * n)
    if entry == "KL_divergence":
        return ("raised", "TypeError")  # a list of matrices is no list of probabilities
    # the oracle is on three qubits: only the 8 x 8 version is its matrix
    return ("gate", "QGate(ORACLE, targets=[0, 1, 2])") if n == 8 else ("raised", "RuntimeError")

print("ok" if got in (expected(0), expected(1)) else "unexpected: %r" % (got,))
"""

CHANGED_LIST_ENTRIES = ["StateVector", "DensityMatrix", "Kraus", "KL_divergence", "Oracle"]


def fresh_interpreter(code, *args):
    """Runs code in a new interpreter that imports these modules; returns it done."""
    modules = str(pathlib.Path(sk.__file__).parent)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([modules, os.environ.get("PYTHONPATH", "")]))
    return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, env=env,
                          timeout=300)


@pytest.mark.parametrize("mode", ["thread", "hook"])
@pytest.mark.parametrize("entry", CHANGED_LIST_ENTRIES)
def test_a_list_changed_during_the_first_call_of_a_process_is_read_whole(entry, mode):
    done = fresh_interpreter(CHANGED_LIST_CHILD, entry, mode)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.strip() == "ok", done.stdout + done.stderr[-3000:]


class ClearingKey:
    """A dict key whose __index__ empties the dict (freeing its other keys and its
    values) and overwrites the freed blocks."""

    def __init__(self, d, index):
        self.d, self.index = d, index

    def __index__(self):
        self.d.clear()
        self.spray = [b"\xff" * n for n in range(200) for _ in range(4)]
        return self.index


def dict_emptied_by_its_key(first, second):
    """{key 0: first, 1: second} whose key 0 empties it when it is converted; the
    values are fresh objects that only the dict holds."""
    d = {}
    d[ClearingKey(d, 0)] = first
    d[1] = second
    return d


# Each dict conversion, and what it gives for the values the dict held when it was
# given: p = {0: 0.36, 1: 0.64} against q = {0: 1}, whose distance is sqrt(0.4).
EMPTIED_DICT_CALLS = {
    "hellinger_distance": (
        lambda: sk.hellinger_distance(dict_emptied_by_its_key(float("0.36"), float("0.64")), {0: 1.0}),
        np.sqrt(0.4)),
    "hellinger_fidelity": (
        lambda: sk.hellinger_fidelity(dict_emptied_by_its_key(float("0.36"), float("0.64")), {0: 1.0}),
        (1 - 0.4) ** 2),
    "StateVector(dict)": (
        lambda: sk.StateVector(dict_emptied_by_its_key(complex("0.6"), complex("0.8j"))).ndarray(),
        np.array([0.6, 0.8j])),
}


@pytest.mark.parametrize("name", list(EMPTIED_DICT_CALLS))
def test_a_dict_emptied_by_a_key_converts_what_it_held(name):
    call, expected = EMPTIED_DICT_CALLS[name]
    np.testing.assert_allclose(call(), expected, rtol=0, atol=1e-12)


def misaligned(values):
    """A complex128 array with the values, at an address that is not 8-byte aligned."""
    values = np.asarray(values, dtype=complex)
    a = np.frombuffer(bytearray(values.nbytes + 1), np.complex128, offset=1, count=values.size)
    a = a.reshape(values.shape)
    a[...] = values
    assert a.ctypes.data % 8 != 0 and not a.flags.aligned
    return a


def oracle_unitary(u):
    circuit = core.QCircuit(1)
    circuit << core.Oracle([0], u)
    return sk.Unitary(circuit).ndarray()


PAULI_Y = np.array([[0, -1j], [1j, 0]])
RHO = np.array([[0.75, 0.25j], [-0.25j, 0.25]])
# Each conversion that takes a complex array, given one at an address no complex
# number may be read from, and its expected values.
MISALIGNED_CALLS = {
    "StateVector": (lambda: sk.StateVector(misaligned([0.6, 0.8j])).ndarray(), np.array([0.6, 0.8j])),
    "StateVector(strided)": (lambda: sk.StateVector(misaligned([0.6, 5, 0.8j, 5])[::2]).ndarray(),
                             np.array([0.6, 0.8j])),
    "DensityMatrix": (lambda: sk.DensityMatrix(misaligned(RHO)).ndarray(), RHO),
    "Matrix": (lambda: sk.Matrix(misaligned(PAULI_Y)).ndarray(), PAULI_Y),
    "Kraus([x])": (lambda: sk.Kraus([misaligned(PAULI_Y)]).left()[0].ndarray(), PAULI_Y),
    "Oracle": (lambda: oracle_unitary(misaligned(PAULI_Y)), PAULI_Y),
}


@pytest.mark.parametrize("name", list(MISALIGNED_CALLS))
def test_arrays_that_are_not_aligned_give_their_values(name):
    call, expected = MISALIGNED_CALLS[name]
    np.testing.assert_array_equal(call(), expected)


class GivesArray:
    """An array-like: it gives its array through __array__, and counts the calls."""

    def __init__(self, array):
        self.array, self.calls = array, 0

    def __array__(self, dtype=None, copy=None):
        self.calls += 1
        return self.array


HUGE = 2**40  # entries no machine holds; the views below hold one


def huge_entries(dtype, two_dimensional):
    shape = (2**20, 2**20) if two_dimensional else (HUGE,)
    return np.broadcast_to(np.ones((), dtype), shape)


# Array-likes that claim 2^40 entries (and hold one): each is refused before anything
# is allocated for it, by the sized conversion's own text.
HUGE_ARRAY_LIKES = {
    "__array__": lambda dtype, matrix: GivesArray(huge_entries(dtype, matrix)),
    "memoryview": lambda dtype, matrix: memoryview(huge_entries(dtype, matrix)),
    "range": lambda dtype, matrix: range(HUGE),
}
# Each sized call, whether it takes a matrix, and the array-likes it converts (a list
# of probabilities is read as a sequence: a bare __array__ is not one; Kraus(x) reads
# a memoryview as a list of Matrix objects first, which fails on its first item).
SIZED_CALLS = {
    "StateVector": (sk.StateVector, False, ["__array__", "memoryview", "range"]),
    "DensityMatrix": (sk.DensityMatrix, True, ["__array__", "memoryview", "range"]),
    "Matrix": (sk.Matrix, True, ["__array__", "memoryview", "range"]),
    "Kraus(x)": (sk.Kraus, True, ["__array__", "range"]),
    "Kraus([x])": (lambda x: sk.Kraus([x]), True, ["__array__", "memoryview", "range"]),
    "left_push_back": (lambda x: sk.Kraus().left_push_back(x), True, ["__array__", "memoryview", "range"]),
    "Oracle": (lambda x: core.Oracle([0], x), True, ["__array__", "memoryview", "range"]),
    "KL_divergence": (lambda x: sk.KL_divergence(x, [1.0]), False, ["memoryview", "range"]),
}


@pytest.mark.parametrize("call_name, like", [(c, like) for c, (_, _, likes) in SIZED_CALLS.items() for like in likes])
def test_array_likes_are_sized_before_they_are_converted(call_name, like):
    call, matrix, _ = SIZED_CALLS[call_name]
    dtype = float if call_name == "KL_divergence" else complex
    with pytest.raises(MemoryError, match="does not fit in the memory of this machine"):
        call(HUGE_ARRAY_LIKES[like](dtype, matrix))


# statekit_core's qubit and parameter lists: a range or an array of 2^40 labels or values
# is refused before its list is reserved, by the list's own text.
LABEL_LISTS = {
    "implement targets": (lambda x: core.implement("X", x), "qubit list"),
    "implement controls": (lambda x: core.implement("X", [0], x), "qubit list"),
    "implement params": (lambda x: core.implement("RX", [0], [], x), "parameter list"),
    "Oracle qubits": (lambda x: core.Oracle(x, np.eye(2)), "qubit list"),
    "QGate.control": (lambda x: core.H(0).control(x), "qubit list"),
    "QCircuit.apply_control": (lambda x: core.QCircuit(1).apply_control(x), "qubit list"),
}


@pytest.mark.parametrize("like", ["range", "array"])
@pytest.mark.parametrize("call_name", list(LABEL_LISTS))
def test_qubit_and_parameter_lists_are_sized_before_they_are_converted(call_name, like):
    call, what = LABEL_LISTS[call_name]
    given = range(HUGE) if like == "range" else huge_entries(np.int64, False)
    with pytest.raises(MemoryError, match=f"^a {what} of 40 qubits does not fit in the memory of this machine$"):
        call(given)


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda x: sk.StateVector(x).ndarray(), np.array([0.6, 0.8j])),
        (lambda x: sk.Matrix(x).ndarray(), np.array([0.6, 0.8j]).reshape(2, 1)),
        (lambda x: sk.Kraus([x]).left()[0].ndarray(), np.array([0.6, 0.8j]).reshape(2, 1)),
        (lambda x: sk.DensityMatrix(x).ndarray(), None),
    ],
)
def test_an_array_like_gives_its_array_once(make, expected):
    if expected is None:  # a density matrix: a 2 x 2 array
        x = GivesArray(RHO.copy())
        np.testing.assert_array_equal(make(x), RHO)
    else:
        x = GivesArray(np.array([0.6, 0.8j]))
        np.testing.assert_array_equal(make(x), expected)
    assert x.calls == 1
