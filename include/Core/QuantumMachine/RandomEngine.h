#pragma once
// Random draws of the simulator: three process-wide MT19937-64 engines, seeded from the
// system clock when first used, and the draws made from them. The engines are shared
// without a lock: runs that draw must not run on several threads at once.
#include <cstddef>
#include <random>
#include <vector>

namespace Tavrin3 {

// A default-built engine reseeded with the current system-clock tick count.
std::mt19937_64 init_random_engine();

// Measurement sampling, mid-circuit collapse and the choice of a Kraus operator.
std::mt19937_64& sampling_random_engine();
// The read-out draw of a measurement.
std::mt19937_64& readout_random_engine();
// The Pauli-error draw of the noise model.
std::mt19937_64& pauli_random_engine();

// A uniform double in [0, 1) from one 64-bit output of the engine.
double uniform_draw(std::mt19937_64& engine);

// u * (b - a) + a with u a uniform draw from the sampling engine.
double random_double(double a, double b);

// Index drawn with probability proportional to its weight: the first index whose
// accumulated normalised weight is at least one uniform draw, else the last index.
// An empty list gives 0 without drawing.
size_t random_discrete_index(std::mt19937_64& engine, const std::vector<double>& weights);

} // namespace Tavrin3
