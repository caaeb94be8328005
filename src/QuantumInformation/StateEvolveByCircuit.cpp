// Evolution of state vectors and density matrices by the unitary of a circuit.
#include <Eigen/Core>

#include <string>
#include <utility>

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/StateVector.h"
#include "UnitaryBuild.h"

namespace Tavrin3 {
namespace QuantumInformation {

StateVector& StateVector::update_by_evolve(const QCircuit& circuit)
{
    const Eigen::MatrixXcd u = circuit_unitary_dense(circuit);
    const size_t n = static_cast<size_t>(u.rows());
    if (n != dim())
        throw std::runtime_error("StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():" +
                                 std::to_string(n) + "\ndim():" + std::to_string(dim()) + "\n");
    const Eigen::VectorXcd psi = to_eigen().col(0);
    const Eigen::MatrixXcd out = u * psi;
    assign_dense(out, MatrixKind::ColumnVector);
    return *this;
}

StateVector StateVector::evolve(const QCircuit& circuit) const
{
    StateVector copy(*this);
    copy.update_by_evolve(circuit);
    return copy;
}

DensityMatrix& DensityMatrix::update_by_evolve(const QCircuit& circuit)
{
    const Eigen::MatrixXcd u = circuit_unitary_dense(circuit);
    const size_t n = static_cast<size_t>(u.rows());
    if (n > dim())
        throw_error_block({"\nError:\n", "\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n",
                           "\t<Requstment> circuit's qbits must be in systems's qbits. \n",
                           "\t<Problem> Here, some qbits of circuit are in system..\n"});
    if (n != col_total()) {
        // A smaller unitary: the product rho U^dagger reports the mismatch.
        const CMatrix adjoint(Eigen::MatrixXcd(u.adjoint()));
        (void)matrix_multply_on_left(adjoint);
    }
    const Eigen::MatrixXcd rho = to_eigen();
    Eigen::MatrixXcd t(rho.rows(), u.rows());
    t.noalias() = rho * u.adjoint();
    Eigen::MatrixXcd out(u.rows(), t.cols());
    out.noalias() = u * t;
    assign_dense(out, MatrixKind::Square);
    return *this;
}

DensityMatrix DensityMatrix::evolve(const QCircuit& circuit) const
{
    DensityMatrix copy(*this);
    copy.update_by_evolve(circuit);
    return copy;
}

} // namespace QuantumInformation
} // namespace Tavrin3
