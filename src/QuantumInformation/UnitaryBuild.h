#ifndef TAVRIN3_QUANTUMINFORMATION_UNITARYBUILD_H
#define TAVRIN3_QUANTUMINFORMATION_UNITARYBUILD_H
// Private to the layer: the road from a circuit into the simulator, shared by
// Unitary and the evolution of states by circuits.
#include <complex>
#include <cstddef>
#include <vector>

namespace Tavrin3 {
class QCircuit;
class QProg;
namespace QuantumInformation {

// The number of qubits a circuit spans: its highest used qubit + 1, 0 when it
// uses none. A width whose 2^width amplitudes could not even be counted in bytes
// (a highest qubit of 58 or more, 2^64 - 1 among them, whose width would wrap) is
// refused with MemoryRefusal, a std::bad_alloc naming the qubit.
size_t circuit_qubit_span(const QCircuit& circuit);

// Runs the program once, noiseless, on the simulator started from the given
// amplitudes (a power-of-two count at least 2^(qubits the program spans); the
// program acts on the low qubits). Returns the final state; the argument's
// storage is taken over, so at most two states are alive at a time.
std::vector<std::complex<double>> simulate_program(const QProg& program,
                                                   std::vector<std::complex<double>>&& amplitudes);

} // namespace QuantumInformation
} // namespace Tavrin3
#endif
