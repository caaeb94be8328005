#ifndef TAVRIN3_QUANTUMINFORMATION_UNITARYBUILD_H
#define TAVRIN3_QUANTUMINFORMATION_UNITARYBUILD_H
// Private to the layer: the dense unitary of a circuit, shared by Unitary and
// the evolution of states by circuits.
#include <Eigen/Core>

namespace Tavrin3 {
class QCircuit;
namespace QuantumInformation {

// The 2^m x 2^m unitary of the circuit (m = highest used qubit + 1), built by
// simulating the circuit once per basis state. std::bad_alloc when it cannot
// be held; the first failing column's exception otherwise.
Eigen::MatrixXcd circuit_unitary_dense(const QCircuit& circuit);

} // namespace QuantumInformation
} // namespace Tavrin3
#endif
