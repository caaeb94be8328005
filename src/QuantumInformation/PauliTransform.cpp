#include "QuantumInformation/PauliTransform.h"

#include <Eigen/Core>

#include "QuantumInformation/ChannelHub.h"

namespace Tavrin3 {
namespace QuantumInformation {

// Both transforms check the sizes on the counts first, so no dense copy or
// basis is made for a matrix that cannot belong to n qubits, then run the
// per-qubit butterflies of the channel code.

CMatrix to_pauli(size_t n, const CMatrix& m)
{
    ChannelHub::check_to_pauli_sizes(n, m.row_total(), m.col_total());
    CMatrix out;
    out.assign_dense(ChannelHub::to_pauli_dense(n, m.to_eigen()), MatrixKind::Unset);
    return out;
}

CMatrix from_pauli(size_t n, const CMatrix& m)
{
    ChannelHub::check_from_pauli_sizes(n, m.row_total(), m.col_total());
    CMatrix out;
    out.assign_dense(ChannelHub::from_pauli_dense(n, m.to_eigen()), MatrixKind::Unset);
    return out;
}

} // namespace QuantumInformation
} // namespace Tavrin3
