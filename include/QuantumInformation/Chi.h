#ifndef TAVRIN3_QUANTUMINFORMATION_CHI_H
#define TAVRIN3_QUANTUMINFORMATION_CHI_H

// Chi matrix of an n-qubit channel: the Choi matrix in the Pauli basis,
// 2^-n P J P^dagger (4^n x 4^n), so that E(rho) = 2^-n sum_LM Chi_LM sigma_L rho sigma_M.
// Pauli labels are base-4 numbers (I, X, Y, Z = 0..3), the most significant
// digit the leftmost tensor factor (highest qubit).

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/QuantumChannel.h"

namespace Tavrin3 {
namespace QuantumInformation {

class Chi : public QuantumChannel {
public:
    // The same channel as other, in this representation (dimensions copied;
    // a Chi source is copied as it stands). Errors: an unknown representation
    // tag throws the "\t<Code Pos> Chi Chi::Chi" block; see ChannelConversions.cpp
    // for the size errors of the Pauli forms.
    Chi(const QuantumChannel& other);
    Chi(const Chi& other) = default;
    Chi& operator=(const Chi& other) = default;

    // E(rho) of the state's density matrix as a new DensityMatrix (out x out,
    // qubits log2(out)-1 ... 0). The state must have log2(input dim) qubits.
    DensityMatrix evolve(const State& state) const override;
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
