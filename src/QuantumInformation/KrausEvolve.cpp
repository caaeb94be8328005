// Evolution of a state through a Kraus channel.
//
// Placeholder until the channel evolution lands: the channel classes need a
// definition of the virtual evolve to be usable at all.

#include <stdexcept>

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"

namespace Tavrin3 {
namespace QuantumInformation {

DensityMatrix Kraus::evolve(const State& state) const
{
    throw std::logic_error("Kraus::evolve is not available in this build");
}

} // namespace QuantumInformation
} // namespace Tavrin3
