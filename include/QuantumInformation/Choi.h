#ifndef TAVRIN3_QUANTUMINFORMATION_CHOI_H
#define TAVRIN3_QUANTUMINFORMATION_CHOI_H

// Choi matrix of a channel: J = sum_i vec(L_i) vec(R_i)^dagger, (in*out) x (in*out),
// vec stacking columns; entry (a*out + r, b*out + s) is E(|a><b|)(r, s), so the
// input index is the left (most significant) factor.

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/QuantumChannel.h"

namespace Tavrin3 {
namespace QuantumInformation {

class Choi : public QuantumChannel {
public:
    // The same channel as other, in this representation (dimensions copied;
    // a Choi source is copied as it stands). Errors: an unknown representation
    // tag throws the "\t<Code Pos> Choi Choi::Choi" block; see ChannelConversions.cpp
    // for the size errors of the Pauli forms.
    Choi(const QuantumChannel& other);
    Choi(const Choi& other) = default;
    Choi& operator=(const Choi& other) = default;

    // E(rho) of the state's density matrix as a new DensityMatrix (out x out,
    // qubits log2(out)-1 ... 0). The state must have log2(input dim) qubits.
    DensityMatrix evolve(const State& state) const override;
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
