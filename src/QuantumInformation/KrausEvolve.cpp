// Evolution of a state through a Kraus channel: rho -> sum_i L_i rho R_i^dagger
// (R_i = L_i when the two lists differ in length), the same map as the
// superoperator sum_i conj(R_i) (x) L_i and the Choi matrix of the operators.

#include "QuantumInformation/ChannelHub.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"

namespace Tavrin3 {
namespace QuantumInformation {

DensityMatrix Kraus::evolve(const State& state) const
{
    return ChannelHub::evolve_state(*this, state, "Kraus", "Kraus::evolve", "");
}

} // namespace QuantumInformation
} // namespace Tavrin3
