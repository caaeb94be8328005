"""A short tour of the statekit Python API.

Run it with build/python on PYTHONPATH (scripts/tour.sh does that):
states built from data, purity, evolution by a circuit of the companion module
statekit_core, a channel converted through every representation, and the
distance measures of probability distributions.
"""
import math

import numpy as np

import statekit_core as core  # registers QCircuit before statekit is imported
import statekit as sk

np.set_printoptions(precision=4, suppress=True)


def rounded(z):
    """A complex result with rounding noise below 1e-12 removed, for printing."""
    return complex(round(z.real, 12), round(z.imag, 12))


def section(title):
    print()
    print(title)
    print("-" * len(title))


def show(label, value):
    text = str(value)
    if "\n" in text:
        print(f"{label}:")
        for line in text.splitlines():
            print("    " + line)
    else:
        print(f"{label}: {text}")


section("1. States from data")
psi = sk.StateVector([1, 1j])  # padded to a power of two and normalised
show("StateVector([1, 1j])", psi)
show("  dim, purity", (psi.dim(), rounded(psi.purity())))
show("StateVector({0: 1, 3: 1})", sk.StateVector({0: 1, 3: 1}))
rho = sk.DensityMatrix([[0.75, 0.25], [0.25, 0.25]])
show("DensityMatrix([[0.75, 0.25], [0.25, 0.25]])", rho)
show("  valid, purity", (rho.is_valid(), rounded(rho.purity())))
plus = sk.DensityMatrix(sk.StateVector([1, 1]))
show("|+><+| from a StateVector", plus)
show("  its state vector again", np.round(plus.to_statevector(), 4))

section("2. Evolution by a circuit")
circuit = core.QCircuit() << core.H(0) << core.CNOT(0, 1)
show("circuit", circuit)
show("Unitary of H(0), CNOT(0, 1)", sk.Unitary(circuit))
bell = sk.StateVector(2).evolve(circuit)
show("|00> evolved (a Bell state)", bell)
show("  its purity", rounded(bell.purity()))
show("  as a density matrix", sk.DensityMatrix(2).evolve(circuit))

section("3. One channel in every representation")
gamma = 0.3
damping = sk.Kraus(
    [np.array([[1, 0], [0, math.sqrt(1 - gamma)]]), np.array([[0, math.sqrt(gamma)], [0, 0]])]
)
show(f"amplitude damping, gamma = {gamma}", damping)
excited = sk.DensityMatrix([[0, 0], [0, 1]])
reference = damping.evolve(excited)
for cls in (sk.Choi, sk.SuperOp, sk.Chi, sk.PTM):
    channel = cls(damping)
    same = channel.evolve(excited) == reference
    show(f"{cls.__name__} ({channel.get_input_dim()} -> {channel.get_output_dim()})", channel)
    print(f"    evolves |1><1| like the Kraus form: {same}")
back = sk.Kraus(sk.PTM(sk.Chi(sk.SuperOp(sk.Choi(damping)))))
print("Kraus -> Choi -> SuperOp -> Chi -> PTM -> Kraus keeps the channel:",
      sk.Choi(back) == sk.Choi(damping))
show("|1><1| after the channel", reference)

section("4. Distances between distributions")
p = {"00": 0.5, "11": 0.5}
q = {"00": 0.45, "01": 0.05, "11": 0.5}
print(f"p = {p}")
print(f"q = {q}")
print(f"hellinger_distance(p, q) = {sk.hellinger_distance(p, q):.6f}")
print(f"hellinger_fidelity(p, q) = {sk.hellinger_fidelity(p, q):.6f}")
print(f"KL_divergence([0.25, 0.75], [0.5, 0.5]) = {sk.KL_divergence([0.25, 0.75], [0.5, 0.5]):.6f}")
kl = sk.KL_divergence(lambda x: 2 * x, lambda x: 1.0, 0.0, 1.0)
print(f"KL_divergence(2x, 1 on [0, 1]) = {kl:.6f}  (ln 2 - 1/2 = {math.log(2) - 0.5:.6f})")
