#pragma once
// What this machine can hold: used to refuse, before allocating, objects whose
// dense form cannot fit (the unitary of a circuit, dense views at the Python
// boundary).

namespace Tavrin3 {
namespace QuantumInformation {

// Physical memory of the machine in bytes, or 0 when the system does not say.
double physical_memory_bytes();

} // namespace QuantumInformation
} // namespace Tavrin3
