"""Channel classes Kraus, Choi, SuperOp, Chi and PTM: construction, conversion, evolution, equality."""
import itertools
import math

import numpy as np
import pytest

import statekit as sk

CHANNELS = [sk.Kraus, sk.Choi, sk.SuperOp, sk.Chi, sk.PTM]
PAULI = [
    np.eye(2, dtype=complex),
    np.array([[0, 1], [1, 0]], complex),
    np.array([[0, -1j], [1j, 0]], complex),
    np.diag([1, -1]).astype(complex),
]


def amplitude_damping(g):
    return [np.array([[1, 0], [0, math.sqrt(1 - g)]], complex), np.array([[0, math.sqrt(g)], [0, 0]], complex)]


def depolarising(p):
    return [math.sqrt(1 - 3 * p / 4) * PAULI[0]] + [math.sqrt(p / 4) * s for s in PAULI[1:]]


def random_channel(n, count, seed):
    # Kraus operators from the blocks of a random isometry: sum K^dagger K = I.
    rng = np.random.default_rng(seed)
    d = 2**n
    a = rng.normal(size=(d * count, d)) + 1j * rng.normal(size=(d * count, d))
    q, _ = np.linalg.qr(a)
    return [q[i * d : (i + 1) * d, :] for i in range(count)]


def apply_kraus(ops, rho):
    return sum(k @ rho @ k.conj().T for k in ops)


def pauli_basis(n):
    # Labels in base 4, the most significant digit the leftmost tensor factor.
    basis = []
    for labels in itertools.product(range(4), repeat=n):
        m = np.eye(1, dtype=complex)
        for label in labels:
            m = np.kron(m, PAULI[label])
        basis.append(m)
    return basis


def chi_reference(ops):
    basis = pauli_basis(int(round(math.log2(ops[0].shape[0]))))
    d = ops[0].shape[0]
    coeff = np.array([[np.trace(p.conj().T @ k) for p in basis] for k in ops])  # row i: Tr(P_j^dagger K_i)
    return coeff.T @ coeff.conj() / d


def random_density(d, seed):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
    rho = a @ a.conj().T
    return rho / np.trace(rho)


CASES = [
    ("identity", [np.eye(2, dtype=complex)]),
    ("amplitude damping", amplitude_damping(0.3)),
    ("depolarising", depolarising(0.4)),
    ("hadamard", [np.array([[1, 1], [1, -1]], complex) / math.sqrt(2)]),
    ("random 1q", random_channel(1, 3, 7)),
    ("random 2q", random_channel(2, 2, 11)),
]


@pytest.mark.parametrize("name, ops", CASES, ids=[c[0] for c in CASES])
def test_evolution_through_every_representation(name, ops):
    d = ops[0].shape[0]
    rho = random_density(d, 3)
    expected = apply_kraus(ops, rho)
    kraus = sk.Kraus(ops)
    for cls in CHANNELS:
        channel = cls(kraus)
        assert (channel.get_input_dim(), channel.get_output_dim()) == (d, d)
        out = channel.evolve(sk.DensityMatrix(rho))
        assert type(out) is sk.DensityMatrix
        np.testing.assert_allclose(out.ndarray(), expected, atol=1e-10, err_msg=cls.__name__)
        out = channel.evolve(state=sk.DensityMatrix(rho))
        np.testing.assert_allclose(out.ndarray(), expected, atol=1e-10)


@pytest.mark.parametrize("name, ops", CASES, ids=[c[0] for c in CASES])
def test_chi_matrix_matches_pauli_expansion(name, ops):
    chi = sk.Chi(sk.Kraus(ops)).ndarray()
    np.testing.assert_allclose(chi, chi_reference(ops), atol=1e-10)


def test_state_vector_enters_as_its_density_matrix():
    ops = amplitude_damping(0.6)
    psi = np.array([0.6, 0.8j])
    for cls in CHANNELS:
        channel = cls(sk.Kraus(ops))
        a = channel.evolve(sk.StateVector(psi))
        b = channel.evolve(sk.DensityMatrix(sk.StateVector(psi)))
        assert type(a) is sk.DensityMatrix and a == b
        np.testing.assert_allclose(a.ndarray(), apply_kraus(ops, np.outer(psi, psi.conj())), atol=1e-12)


def test_conversions_between_every_pair_keep_the_channel():
    ops = random_channel(1, 2, 23)
    reference = sk.Choi(sk.Kraus(ops))
    for a, b in itertools.product(CHANNELS, repeat=2):
        assert sk.Choi(b(a(sk.Kraus(ops)))) == reference, (a.__name__, b.__name__)
    # the same class: an independent copy equal to its source
    for cls in CHANNELS:
        x = cls(sk.Kraus(ops))
        y = cls(other=x)
        assert x == y and x is not y


def test_two_list_kraus_is_left_rho_right_dagger():
    a, b = random_channel(1, 1, 5)[0], random_channel(1, 1, 6)[0]
    rho = random_density(2, 8)
    expected = a @ rho @ b.conj().T
    kraus = sk.Kraus([a], [b])
    for cls in CHANNELS:
        np.testing.assert_allclose(cls(kraus).evolve(sk.DensityMatrix(rho)).ndarray(), expected, atol=1e-10)


@pytest.mark.parametrize("d_in, d_out", [(64, 64), (32, 64), (64, 16)])
@pytest.mark.parametrize("two_lists", [False, True], ids=["one list", "two lists"])
def test_kraus_evolve_of_larger_states_matches_numpy(d_in, d_out, two_lists):
    rng = np.random.default_rng(d_in + d_out + two_lists)

    def ops(count):
        return [rng.normal(size=(d_out, d_in)) + 1j * rng.normal(size=(d_out, d_in)) for _ in range(count)]

    left = ops(3)
    right = ops(3) if two_lists else left
    rho = random_density(d_in, 9)
    expected = sum(a @ rho @ b.conj().T for a, b in zip(left, right))
    kraus = sk.Kraus(left, right) if two_lists else sk.Kraus(left)
    got = kraus.evolve(sk.DensityMatrix(rho)).ndarray()
    assert got.shape == (d_out, d_out)
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-12 * np.abs(expected).max())


def test_evolve_checks_the_input_dimension():
    choi = sk.Choi(sk.Kraus(amplitude_damping(0.2)))
    with pytest.raises(RuntimeError) as info:
        choi.evolve(sk.DensityMatrix(2))
    assert "\t<Requestment>The count of state's qbits should be same with Choi's input dim.\n" in str(info.value)
    for cls in CHANNELS:
        with pytest.raises(RuntimeError):
            cls(sk.Kraus(amplitude_damping(0.2))).evolve(sk.StateVector(2))


def test_channel_classes_have_no_python_base_and_no_shared_equality():
    with pytest.raises(TypeError) as info:
        sk.QuantumChannel()
    assert str(info.value).endswith(": No constructor defined!")
    kraus = sk.Kraus(depolarising(0.1))
    objects = [cls(kraus) for cls in CHANNELS]
    for obj in objects:
        assert not isinstance(obj, sk.QuantumChannel)
        with pytest.raises(TypeError):
            hash(obj)
        assert (obj == None) is False  # noqa: E711
        assert (obj == sk.Matrix()) is False
    for x, y in itertools.combinations(objects, 2):
        assert (x == y) is False and (x != y) is True
    assert hasattr(sk.Chi, "ndarray")
    for cls in (sk.Kraus, sk.Choi, sk.SuperOp, sk.PTM):
        assert not hasattr(cls, "ndarray")


def test_ptm_equality_argument_is_named_state():
    ptm = sk.PTM(sk.Kraus(depolarising(0.1)))
    assert ptm.__eq__(state=sk.PTM(ptm)) is True
    assert ptm.__eq__(other=sk.PTM(ptm)) is NotImplemented
    chi = sk.Chi(ptm)
    assert chi.__eq__(other=sk.Chi(chi)) is True


def test_channel_equality_compares_data():
    a = sk.Choi(sk.Kraus(amplitude_damping(0.3)))
    assert a == sk.Choi(sk.Kraus(amplitude_damping(0.3 + 2e-5)))
    assert a != sk.Choi(sk.Kraus(amplitude_damping(0.31)))
    # Kraus compares its operator lists in order
    ops = amplitude_damping(0.3)
    assert sk.Kraus(ops) != sk.Kraus(ops[::-1])
    assert sk.Kraus() == sk.Kraus()


@pytest.mark.parametrize("cls", [sk.Chi, sk.Choi, sk.SuperOp, sk.PTM])
@pytest.mark.parametrize("arg", [sk.Matrix(np.eye(2, dtype=complex)), np.eye(2, dtype=complex), None])
def test_channels_are_not_built_from_matrices(cls, arg):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        cls(arg)


def test_str_of_matrix_representations_is_numpys_text():
    kraus = sk.Kraus(depolarising(0.2))
    chi = sk.Chi(kraus)
    assert str(chi) == str(chi.ndarray())
    for cls in (sk.Choi, sk.SuperOp, sk.PTM):
        text = str(cls(kraus))
        assert text.startswith("[[") and text.count("\n") == 3  # a 4 x 4 array


# ---------------------------------------------------------------------- Kraus

I2 = np.eye(2, dtype=complex)


def shapes(ops):
    return [(m.row_total(), m.col_total()) for m in ops]


@pytest.mark.parametrize(
    "make, left_shapes",
    [
        (lambda: sk.Kraus(), []),
        (lambda: sk.Kraus([]), []),
        (lambda: sk.Kraus([], []), []),
        (lambda: sk.Kraus(I2), [(2, 1), (2, 1)]),  # an array is a list of its rows, each a column
        (lambda: sk.Kraus(I2.real), [(2, 1), (2, 1)]),
        (lambda: sk.Kraus(matrix=I2), [(2, 2)]),
        (lambda: sk.Kraus([I2]), [(2, 2)]),
        (lambda: sk.Kraus(np.array([1, 0], complex)), [(2, 1)]),
        (lambda: sk.Kraus(np.array([1.0, 0.0])), [(2, 1)]),
        (lambda: sk.Kraus([[1, 0], [0, 1]]), [(2, 1), (2, 1)]),
        (lambda: sk.Kraus([[[1, 0], [0, 1]], [[0, 1], [1, 0]]]), [(2, 2), (2, 2)]),
        (lambda: sk.Kraus(sk.Matrix(I2)), [(2, 2)]),
        (lambda: sk.Kraus([sk.Matrix(I2), sk.Matrix(I2)]), [(2, 2), (2, 2)]),
    ],
)
def test_kraus_constructor_overloads(make, left_shapes):
    k = make()
    assert shapes(k.left()) == left_shapes
    assert k.right() == []


def test_kraus_two_lists_and_conversions():
    k = sk.Kraus([sk.Matrix(I2)], [sk.Matrix(2 * I2)])
    assert shapes(k.right()) == [(2, 2)]
    assert k.right()[0] == sk.Matrix(2 * I2)
    k = sk.Kraus(left=[I2], right=[3 * I2])
    assert k.right()[0] == sk.Matrix(3 * I2)
    for cls in (sk.Choi, sk.Chi, sk.SuperOp, sk.PTM):
        converted = sk.Kraus(cls(sk.Kraus(amplitude_damping(0.5))))
        assert sk.Choi(converted) == sk.Choi(sk.Kraus(amplitude_damping(0.5)))


def test_kraus_lists_are_copies():
    k = sk.Kraus([I2])
    left = k.left()
    left.append(sk.Matrix())
    assert len(k.left()) == 1
    assert k.left() is not k.left()


def test_kraus_push_back_and_append():
    k = sk.Kraus()
    assert k.left_push_back(I2) is None
    k.left_push_back(sk.Matrix(np.array([[0, 1], [1, 0]], complex)))
    assert (k.get_input_dim(), k.get_output_dim()) == (2, 2)
    other = sk.Kraus()
    other.left_push_back(val=sk.Matrix(I2))
    assert other.left()[0] == k.left()[0]
    with pytest.raises(RuntimeError, match="Dim of input is different from existing Kraus"):
        k.left_push_back(np.eye(3, dtype=complex))
    assert len(k.left()) == 2
    k.right_push_back(I2)
    k.right_push_back(sk.Matrix(I2))
    assert len(k.right()) == 2
    assert k.append(k) is True
    assert (len(k.left()), len(k.right())) == (4, 4)
    with pytest.raises(RuntimeError, match="Dim of input is different from existing Kraus"):
        k.append(sk.Kraus([np.eye(4, dtype=complex)]))
    k.clear()
    assert (k.left(), k.right(), k.get_input_dim(), k.get_output_dim()) == ([], [], 0, 0)
    k.left_push_back(np.ones((4, 2), complex))
    assert (k.get_output_dim(), k.get_input_dim()) == (4, 2)


@pytest.mark.parametrize(
    "source",
    [sk.Kraus(), sk.Kraus([sk.Matrix()]), sk.Kraus(matrix=np.zeros((0, 3), complex)), sk.Kraus(matrix=np.zeros((3, 0)))],
    ids=["empty", "0x0 operator", "0x3 operator", "3x0 operator"],
)
def test_kraus_of_a_channel_without_dimensions(source):
    # nothing to decompose: one operator of the channel's shape, dimensions kept
    dims = (source.get_input_dim(), source.get_output_dim())
    for cls in (sk.Choi, sk.SuperOp):
        k = sk.Kraus(cls(source))
        assert (k.get_input_dim(), k.get_output_dim()) == dims
        assert [(m.row_total(), m.col_total()) for m in k.left()] == [(dims[1], dims[0])]
        assert k.right() == []
    assert sk.Kraus(source) == source


def test_kraus_refuses_operators_of_different_shapes():
    with pytest.raises(RuntimeError):
        sk.Kraus([I2, np.eye(4, dtype=complex)])


def test_kraus_str():
    expected = (
        "[Kraus:\n[Kraus_left:\n[ [1+0j 0+0j]\n[0+0j 1+0j]\n] \n]\n[Kraus_right:\n]\n]\n"
    )
    assert str(sk.Kraus(matrix=I2)) == expected


NAN = float("nan")


@pytest.mark.parametrize(
    "make",
    [
        lambda: sk.Kraus([np.full((2, 2), NAN)]),
        lambda: sk.Kraus([None]),
        lambda: sk.Kraus(np.array([[1, np.inf], [0, 1]], complex)),
        lambda: sk.Kraus([np.eye(2)], [np.full((2, 2), NAN)]),
        lambda: sk.Kraus([sk.Matrix(np.full((2, 2), NAN, complex))]),
    ],
    ids=["nan list", "None", "inf single", "nan right list", "nan Matrix"],
)
def test_kraus_refuses_non_finite_operators(make):
    # Such a channel converted to Choi and back gave eight finite operators of
    # size 1e-155, and every evolution a NaN state.
    with pytest.raises(ValueError, match="not finite"):
        make()


def test_kraus_push_back_of_a_non_finite_operator_changes_nothing():
    k = sk.Kraus([np.eye(2)])
    with pytest.raises(ValueError):
        k.left_push_back(np.full((2, 2), NAN))
    with pytest.raises(ValueError):
        k.right_push_back(sk.Matrix(np.full((2, 2), NAN, complex)))
    assert len(k.left()) == 1 and k.right() == []


@pytest.mark.parametrize("cls", [sk.Choi, sk.SuperOp, sk.Chi, sk.PTM])
def test_conversion_that_cannot_be_held_raises_memory_error_at_once(cls):
    # 9 qubits: a Choi matrix of 2^36 entries. (7 qubits climbed to 16 GB
    # over 17 s before the MemoryError.)
    large = sk.Kraus([np.eye(512)])
    with pytest.raises(MemoryError):
        cls(large)


@pytest.mark.parametrize("p", [4.9e-5, 1e-3, 1e-9])
def test_weak_bit_flip_survives_choi_to_kraus(p):
    # Realistic noise rates are 1e-5 to 1e-3: the conversion back to Kraus
    # operators keeps the flip instead of dropping it as noise.
    ops = [math.sqrt(1 - p) * PAULI[0], math.sqrt(p) * PAULI[1]]
    rho = np.array([[1, 0], [0, 0]], complex)
    want = apply_kraus(ops, rho)
    for source in (sk.Choi, sk.SuperOp, sk.Chi, sk.PTM):
        back = sk.Kraus(source(sk.Kraus(ops)))
        assert len(back.left()) == 2
        got = back.evolve(sk.DensityMatrix(rho)).ndarray()
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-14)
