// What this machine can hold: used to refuse, before allocating, objects whose
// size comes from outside and cannot fit (a circuit's register, a unitary, dense
// channel forms and views at the Python boundary, the transpiler's per-qubit tables).
#pragma once

namespace Tavrin3 {

// Physical memory of the machine in bytes, or 0 when the system does not say.
double physical_memory_bytes();

} // namespace Tavrin3
