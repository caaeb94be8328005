"""The module's own memory checks (copies, views, the distributions' copies and the
sizing of lists and arrays before they are converted), tried through the module's
test seam: `statekit._usable_memory_for_testing(bytes, resident_bytes)` sets, for a
`with` block, the memory statekit's checks see and what the process holds (0 here,
so that every check counts its reserve and nothing else the process holds). Each
object is a few KiB; nothing large is allocated.

A boundary is the least memory at which a call is not refused with MemoryError,
found by bisection. Calls sized before conversion end with an item no conversion
takes, so that past the sizing they fail with TypeError having converted nothing."""
import numpy as np
import pytest

import statekit_core  # noqa: F401  (registers QCircuit before statekit)
import statekit as sk

MiB = 1024 * 1024


def seam(limit):
    return sk._usable_memory_for_testing(limit, 0.0)


def refused(call, limit):
    """Whether `call` is refused (MemoryError) with `limit` bytes of memory."""
    with seam(limit):
        try:
            call()
        except MemoryError:
            return True
        except TypeError:  # past the sizing: the item that no conversion takes
            return False
    return False


def boundary(call, high=64 * MiB):
    """The least memory in bytes at which `call` is not refused."""
    assert refused(call, 1), "refused with 1 byte of memory"
    assert not refused(call, high), f"refused with {high} bytes"
    low = 1  # refused
    while high - low > 1:
        mid = (low + high) // 2
        if refused(call, mid):
            low = mid
        else:
            high = mid
    return high


def test_the_seam_sets_the_memory_for_its_block_only():
    state = sk.StateVector([0.6, 0.8])
    with seam(1):
        with pytest.raises(MemoryError):
            state.ndarray()
    np.testing.assert_allclose(state.ndarray(), [0.6, 0.8])
    assert "_usable_memory_for_testing" not in {n for n in dir(sk) if not n.startswith("_")}


@pytest.mark.parametrize(
    "make, copy, text",
    [
        (
            lambda: sk.StateVector([1, 1j, 0, 1]),
            lambda s: sk.StateVector(s),
            "a state of 2 qubits does not fit in the memory of this machine",
        ),
        (
            lambda: sk.DensityMatrix(sk.StateVector([1, 1j, 0, 1])),
            lambda s: sk.DensityMatrix(s),
            "a state of 2 qubits does not fit in the memory of this machine",
        ),
        (
            lambda: sk.StateVector([1, 1j, 0, 1, 1]),
            lambda s: s.ndarray(),
            "a state of 3 qubits does not fit in the memory of this machine",
        ),
    ],
    ids=["statevector-copy", "densitymatrix-copy", "statevector-ndarray"],
)
def test_copies_and_views_are_checked_by_the_module(make, copy, text):
    # Under the reserve nothing fits: the copy or view is refused and its source
    # stays as it was; with room it is made, equal to its source.
    source = make()
    before = source.ndarray().copy()
    with seam(1 * MiB):
        with pytest.raises(MemoryError) as refusal:
            copy(source)
    assert str(refusal.value) == text
    np.testing.assert_array_equal(source.ndarray(), before)
    with seam(64 * MiB):
        made = copy(source)
    np.testing.assert_array_equal(made if isinstance(made, np.ndarray) else made.ndarray(), before)


def test_hellinger_fidelity_counts_its_copies_of_both_distributions():
    # The fidelity copies both converted maps beside them; the distance does not:
    # with the same inputs, the fidelity needs more memory than the distance.
    p = {k: 1.0 / 3000 for k in range(3000)}
    q = {k: 1.0 / 2000 for k in range(1000, 3000)}
    for keys in (int, str):
        pk = {keys(k): v for k, v in p.items()}
        qk = {keys(k): v for k, v in q.items()}
        distance = boundary(lambda: sk.hellinger_distance(pk, qk))
        fidelity = boundary(lambda: sk.hellinger_fidelity(pk, qk))
        assert fidelity > distance + 64 * 1024, keys
        with seam(fidelity - 1):
            with pytest.raises(MemoryError) as refusal:
                sk.hellinger_fidelity(pk, qk)
        assert str(refusal.value) == "a distribution of 13 qubits does not fit in the memory of this machine"
        with seam(fidelity):
            assert sk.hellinger_fidelity(pk, qk) == pytest.approx(
                (sum(np.sqrt(p.get(k, 0) * q.get(k, 0)) for k in p)) ** 2, rel=1e-12
            )


def operators(count, side):
    """`count` distinct complex arrays of side x side."""
    return [np.full((side, side), 0.5 + k, complex) for k in range(count)]


A, B = operators(2, 32)
# Pairs of inputs sized before conversion, and the memory the first needs beyond
# the second (bytes): equal when they hold the same entries the same way.
SIZING_PAIRS = [
    # A list's items are summed: four 32 x 32 operators hold what one 64 x 64 does.
    ("list-summed", lambda: sk.Kraus(operators(4, 32) + ["x"]), lambda: sk.Kraus(operators(1, 64) + ["x"]), 0),
    # A tuple is a sequence as a list is, its rows too.
    ("tuple-of-arrays", lambda: sk.Kraus(tuple(operators(4, 32) + ["x"])), lambda: sk.Kraus(operators(4, 32) + ["x"]), 0),
    (
        "rows-as-tuples",
        lambda: sk.DensityMatrix([tuple(range(64))] * 63 + [(0,) * 63 + ("x",)]),
        lambda: sk.DensityMatrix([list(range(64))] * 63 + [[0] * 63 + ["x"]]),
        0,
    ),
    # An array given twice is converted twice but held once.
    ("array-twice", lambda: sk.Kraus([A, A, "x"]), lambda: sk.Kraus([A, B, "x"]), -A.nbytes),
    # The same in a list long enough to be hashed.
    ("array-40-times", lambda: sk.Kraus([A] * 40 + ["x"]), lambda: sk.Kraus(operators(40, 32) + ["x"]), -39 * A.nbytes),
]


@pytest.mark.parametrize("first, second, more", [p[1:] for p in SIZING_PAIRS], ids=[p[0] for p in SIZING_PAIRS])
def test_lists_and_tuples_are_sized_by_every_item_they_hold(first, second, more):
    assert boundary(first) - boundary(second) == more
