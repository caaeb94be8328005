#ifndef TAVRIN3_QUANTUMINFORMATION_SUPEROP_H
#define TAVRIN3_QUANTUMINFORMATION_SUPEROP_H

// Superoperator of a channel: the out^2 x in^2 matrix S with
// vec(E(rho)) = S vec(rho), vec stacking columns; for Kraus operators
// S = sum_i conj(R_i) (x) L_i.

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/QuantumChannel.h"

namespace Tavrin3 {
namespace QuantumInformation {

class SuperOp : public QuantumChannel {
public:
    // The same channel as other, in this representation (dimensions copied;
    // a SuperOp source is copied as it stands). Errors: an unknown representation
    // tag throws the "\t<Code Pos> SuperOp SuperOp::SuperOp" block; see ChannelConversions.cpp
    // for the size errors of the Pauli forms.
    SuperOp(const QuantumChannel& other);
    SuperOp(const SuperOp& other) = default;
    SuperOp& operator=(const SuperOp& other) = default;

    // E(rho) of the state's density matrix as a new DensityMatrix (out x out,
    // qubits log2(out)-1 ... 0). The state must have log2(input dim) qubits.
    DensityMatrix evolve(const State& state) const override;
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
