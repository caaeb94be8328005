#ifndef TAVRIN3_QUANTUMINFORMATION_PTM_H
#define TAVRIN3_QUANTUMINFORMATION_PTM_H

// Pauli transfer matrix of an n-qubit channel: entry (L, M) is
// 2^-n Tr(sigma_L E(sigma_M)), that is 2^-n P S P^dagger for the superoperator S
// (4^n x 4^n). Pauli labels as in Chi.

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/QuantumChannel.h"

namespace Tavrin3 {
namespace QuantumInformation {

class PTM : public QuantumChannel {
public:
    // The same channel as other, in this representation (dimensions copied;
    // a PTM source is copied as it stands). Errors: an unknown representation
    // tag throws the "\t<Code Pos> PTM PTM::PTM" block; see ChannelConversions.cpp
    // for the size errors of the Pauli forms.
    PTM(const QuantumChannel& other);
    PTM(const PTM& other) = default;
    PTM& operator=(const PTM& other) = default;

    // E(rho) of the state's density matrix as a new DensityMatrix (out x out,
    // qubits log2(out)-1 ... 0). The state must have log2(input dim) qubits.
    DensityMatrix evolve(const State& state) const override;
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
