// Evolution of a state through a channel of any representation:
// rho -> E(rho), E being rho -> sum_i L_i rho R_i^dagger for Kraus operators
// and vec(E(rho)) = S vec(rho) for the superoperator S of every other form
// (see ChannelHub.h). The result is a new out x out DensityMatrix whose qubit
// list is log2(out)-1 ... 0, so that it can be evolved again.

#include <cmath>
#include <string>

#include <Eigen/Core>

#include "QuantumInformation/ChannelHub.h"
#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/State.h"
#include "QuantumInformation/SuperOp.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace ChannelHub {

DensityMatrix evolve_state(const QuantumChannel& channel, const State& state, const char* file,
                           const char* function, const char* requirement)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    if (std::pow(2.0, static_cast<double>(state.qubit_total())) != static_cast<double>(in)) {
        throw_error_block({"\nError: ", "\t<Code Pos> ", file, " ", function, "\n", requirement,
                           "\t<Problem> Here, they are different..\n"});
    }
    const CMatrix rho_matrix = state.get_density_matrix();
    if (rho_matrix.row_total() * rho_matrix.col_total() != in * in) {
        // vec(rho) does not fit the superoperator's columns.
        throw_error_block({"Error.\n", "\t<Code Pos> MatrixInterface matrix_multply_on_left\n",
                           "\t<Request> col_total() == other.row_total() \n",
                           "\t<Problem>Here,col_total() != other.row_total()\n"});
    }
    // Column-major storage is vec(rho): read it back as in x in.
    const Dense stacked = rho_matrix.to_eigen();
    const Dense rho = Eigen::Map<const Dense>(stacked.data(), static_cast<Eigen::Index>(in),
                                              static_cast<Eigen::Index>(in));
    const Dense result = ChannelHub::evolve_dense(channel, rho);

    size_t qubits = 0;
    while (qubits < 63 && (size_t{1} << qubits) < out) {
        ++qubits;
    }
    DensityMatrix state_out(qubits);
    state_out.assign_dense(result, MatrixKind::Square);
    return state_out;
}

} // namespace ChannelHub

using ChannelHub::evolve_state;

DensityMatrix Choi::evolve(const State& state) const
{
    return evolve_state(*this, state, "Choi", "Choi::evolve",
                        "\t<Requestment>The count of state's qbits should be same with Choi's input dim.\n");
}

DensityMatrix SuperOp::evolve(const State& state) const
{
    return evolve_state(*this, state, "SuperOp", "SuperOp::evolve",
                        "\t<Requestment>The count of state's qbits should be same with SuperOp's input dim.\n");
}

DensityMatrix Chi::evolve(const State& state) const
{
    return evolve_state(*this, state, "Chi", "Chi::evolve",
                        "\t<Requestment>The count of state's qbits should be same with Chi's input dim.\n");
}

DensityMatrix PTM::evolve(const State& state) const
{
    return evolve_state(*this, state, "PTM", "PTM::evolve",
                        "\t<Requestment>The count of state's qbits should be same with PTM's input dim.\n");
}

} // namespace QuantumInformation
} // namespace Tavrin3
