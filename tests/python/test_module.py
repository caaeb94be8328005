"""Module-level behaviour: registration order, docstrings and signature texts, import conditions."""
import os
import subprocess
import sys
import textwrap

import pytest

import statekit as sk


def signatures(func):
    """The signature lines of a (possibly overloaded) function, in overload order."""
    lines = func.__doc__.splitlines()
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        return [line.split(". ", 1)[1] for line in lines if line[:1].isdigit() and ". " in line and "(" in line]
    return [lines[0]]


def run_python(code):
    env = dict(os.environ)
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_module_has_no_docstring_and_the_registered_names():
    assert sk.__doc__ is None
    names = {n for n in dir(sk) if not n.startswith("_")}
    expected = {
        "hellinger_distance", "hellinger_fidelity", "KL_divergence", "Matrix", "QuantumChannel", "Chi", "Choi",
        "SuperOp", "PTM", "Kraus", "StateSystemType", "Unitary", "DensityMatrix", "StateVector",
    }
    assert names == expected


def test_module_function_signatures_in_overload_order():
    assert signatures(sk.hellinger_distance) == [
        "hellinger_distance(p: dict[int, float], q: dict[int, float]) -> float",
        "hellinger_distance(p: dict[str, float], q: dict[str, float]) -> float",
    ]
    assert signatures(sk.hellinger_fidelity)[1] == "hellinger_fidelity(p: dict[str, float], q: dict[str, float]) -> float"
    assert signatures(sk.KL_divergence) == [
        "KL_divergence(p: list[float], q: list[float]) -> float",
        "KL_divergence(p_pdf: Callable[[float], float], q_pdf: Callable[[float], float], x_start: float, "
        "x_end: float, dx: float = 0.0001) -> float",
    ]


def test_exact_docstrings():
    doc = sk.hellinger_fidelity.__doc__
    text = (
        "\n@brief Calculates the Hellinger fidelity between two probability distributions represented as unordered maps.\n\n"
        "@param dist_p A constant reference to the first probability distribution.\n"
        "@param dist_q A constant reference to the second probability distribution.\n"
        "@return double The Hellinger fidelity between the two distributions.\n        "
    )
    assert doc.count(text) == 2
    assert sk.Matrix.L2.__doc__ == (
        "L2(self: statekit.Matrix) -> complex\n\n"
        "\n@brief Return the L2 norm value of the matrix.\n@return Matrix the L2 norm value of the matrix.\n            \n"
    )
    # the one member docstring without trailing blanks
    assert sk.Chi.get_output_dim.__doc__.endswith("@return size_t the output dimension of the QuantumChannel\n\n")
    assert sk.Choi.get_output_dim.__doc__.endswith("the output dimension of the QuantumChannel\n            \n")
    assert sk.StateVector.ndarray.__doc__ == (
        "ndarray(self: statekit.StateVector) -> numpy.ndarray[numpy.complex128]\n\n"
        "\n@brief Generate a numpy.ndarray object using data in self\n\n@return  a numpy.ndarray object\n            \n"
    )
    assert "@param Kraus another Kraus object" in sk.Kraus.__eq__.__doc__
    assert "@param other another PTM object" in sk.PTM.__eq__.__doc__
    for cls in (sk.Matrix, sk.Chi, sk.Choi, sk.SuperOp, sk.PTM, sk.Kraus, sk.DensityMatrix, sk.StateVector):
        assert cls.__str__.__doc__.strip().endswith("-> str")


def test_signature_texts_follow_registration_order():
    chi = signatures(sk.Chi.__init__)
    assert chi[0] == "__init__(self: statekit.Chi, other: statekit.Chi) -> None"
    assert chi[1] == "__init__(self: statekit.Chi, other: Tavrin3::QuantumInformation::Choi) -> None"
    assert chi[4] == "__init__(self: statekit.Chi, other: Tavrin3::QuantumInformation::Kraus) -> None"
    assert signatures(sk.Chi.evolve) == [
        "evolve(self: statekit.Chi, state: Tavrin3::QuantumInformation::DensityMatrix) "
        "-> Tavrin3::QuantumInformation::DensityMatrix",
        "evolve(self: statekit.Chi, state: Tavrin3::QuantumInformation::StateVector) "
        "-> Tavrin3::QuantumInformation::DensityMatrix",
    ]
    assert signatures(sk.PTM.__init__)[2] == "__init__(self: statekit.PTM, other: statekit.Chi) -> None"
    assert signatures(sk.PTM.__eq__) == ["__eq__(self: statekit.PTM, state: statekit.PTM) -> bool"]
    kraus = signatures(sk.Kraus.__init__)
    assert kraus[:7] == [
        "__init__(self: statekit.Kraus) -> None",
        "__init__(self: statekit.Kraus, left: list[statekit.Matrix]) -> None",
        "__init__(self: statekit.Kraus, left: list[numpy.ndarray[numpy.complex128[m, n]]]) -> None",
        "__init__(self: statekit.Kraus, left: list[statekit.Matrix], right: list[statekit.Matrix]) -> None",
        "__init__(self: statekit.Kraus, left: list[numpy.ndarray[numpy.complex128[m, n]]], "
        "right: list[numpy.ndarray[numpy.complex128[m, n]]]) -> None",
        "__init__(self: statekit.Kraus, matrix: numpy.ndarray[numpy.complex128[m, n]]) -> None",
        "__init__(self: statekit.Kraus, matrix: statekit.Matrix) -> None",
    ]
    assert [s.split("other: ")[1] for s in kraus[7:]] == [
        "statekit.Choi) -> None", "statekit.Chi) -> None", "statekit.SuperOp) -> None",
        "statekit.PTM) -> None", "statekit.Kraus) -> None",
    ]
    assert signatures(sk.Kraus.left) == ["left(self: statekit.Kraus) -> list[statekit.Matrix]"]
    assert signatures(sk.Kraus.append) == ["append(self: statekit.Kraus, other: statekit.Kraus) -> bool"]
    dm = signatures(sk.DensityMatrix.__init__)
    assert dm[2] == "__init__(self: statekit.DensityMatrix, data: list[list[complex]]) -> None"
    assert dm[5] == "__init__(self: statekit.DensityMatrix, other: Tavrin3::QuantumInformation::StateVector) -> None"
    sv = signatures(sk.StateVector.__init__)
    assert sv[2:5] == [
        "__init__(self: statekit.StateVector, data: dict[int, complex]) -> None",
        "__init__(self: statekit.StateVector, data: list[complex]) -> None",
        "__init__(self: statekit.StateVector, data: numpy.ndarray[numpy.complex128[m, 1]]) -> None",
    ]
    assert signatures(sk.StateVector.get_density_matrix) == [
        "get_density_matrix(self: statekit.StateVector) -> statekit.Matrix"
    ]
    assert signatures(sk.DensityMatrix.to_statevector) == [
        "to_statevector(self: statekit.DensityMatrix) -> list[complex]"
    ]


def test_classes_carry_the_conduit_and_no_base():
    for cls in (sk.Matrix, sk.QuantumChannel, sk.Chi, sk.Kraus, sk.DensityMatrix, sk.StateVector):
        assert hasattr(cls, "_pybind11_conduit_v1_")
        assert cls.__module__ == "statekit"
        assert cls.__bases__[0].__name__ == "pybind11_object"


def test_incompatible_arguments_list_the_overloads():
    with pytest.raises(TypeError) as info:
        sk.hellinger_distance(1, 2)
    text = str(info.value)
    assert text.startswith("hellinger_distance(): incompatible function arguments. The following argument types are supported:\n")
    assert "Invoked with: 1, 2" in text
    with pytest.raises(TypeError, match=r"__init__\(\): incompatible constructor arguments"):
        sk.StateVector(1.5)


def test_circuit_parameters_name_the_native_type_without_the_companion_module():
    # statekit imported alone: QCircuit is not registered, so no argument can match it
    out = run_python(
        """
        import statekit
        print(statekit.DensityMatrix.evolve.__doc__.splitlines()[0])
        try:
            statekit.StateVector().evolve(object())
        except TypeError as e:
            print("TypeError", str(e).splitlines()[0])
        """
    )
    assert out.splitlines()[0] == (
        "evolve(self: statekit.DensityMatrix, circuit: Tavrin3::QCircuit) -> statekit.DensityMatrix"
    )
    assert out.splitlines()[1] == "TypeError evolve(): incompatible function arguments. The following argument types are supported:"


def test_circuit_parameters_name_the_companion_class_when_it_was_loaded_first():
    out = run_python(
        """
        import statekit_core
        import statekit
        print(statekit.Unitary.__init__.__doc__.splitlines()[0])
        """
    )
    assert out.strip() == (
        "__init__(self: statekit.Unitary, qcircuit: statekit_core.QCircuit, "
        "system_type: statekit.StateSystemType = <StateSystemType.Q2Q1Q0: 1>) -> None"
    )


def test_import_checks_the_interpreter_version():
    # The check itself cannot run under another interpreter here; its text is in the module.
    with open(sk.__file__, "rb") as f:
        binary = f.read()
    assert (
        b"Python version mismatch: module was compiled for Python %s, "
        b"but the interpreter version is incompatible: %s." in binary
    )
