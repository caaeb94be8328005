// Evolution of a state through a channel of any representation:
// rho -> E(rho), E being rho -> sum_i L_i rho R_i^dagger for Kraus operators
// and vec(E(rho)) = S vec(rho) for the superoperator S of every other form
// (see ChannelHub.h). The result is a new out x out DensityMatrix whose qubit
// list is log2(out)-1 ... 0, so that it can be evolved again.

#include <cmath>

#include <Eigen/Core>

#include "Messages.h"
#include "QuantumInformation/ChannelHub.h"
#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/State.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/SuperOp.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace ChannelHub {

namespace {

// The state's density matrix as an in x in dense matrix. A state vector and a
// density matrix are read straight from their entries (psi psi^dagger is the
// outer product of the amplitudes); any other state goes through its
// get_density_matrix. vec(rho) must have in^2 entries, else the product
// S vec(rho) fails with its error block.
Dense density_of(const State& state, size_t in)
{
    using I = Eigen::Index;
    Dense stacked;
    if (const auto* psi = dynamic_cast<const StateVector*>(&state)) {
        if (psi->row_total() != in) {
            throw_product_error();
        }
        const Dense v = psi->to_eigen();
        stacked.noalias() = v * v.adjoint();
    } else if (const auto* dm = dynamic_cast<const DensityMatrix*>(&state)) {
        stacked = dm->to_eigen();
    } else {
        stacked = state.get_density_matrix().to_eigen();
    }
    if (static_cast<size_t>(stacked.size()) != in * in) {
        throw_product_error();
    }
    // Column-major storage is vec(rho): read it back as in x in (a resize that
    // keeps the number of entries keeps them in place).
    stacked.resize(static_cast<I>(in), static_cast<I>(in));
    return stacked;
}

} // namespace

DensityMatrix evolve_state(const QuantumChannel& channel, const State& state, const char* file, const char* function,
                           const char* requirement)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    if (std::pow(2.0, static_cast<double>(state.qubit_total())) != static_cast<double>(in)) {
        throw_error_block({messages::error_nl_space, messages::code_pos, file, " ", function, "\n", requirement,
                           messages::evolve_dims_differ});
    }
    check_evolution_memory(channel, state);
    const Dense rho = density_of(state, in);
    const Dense result = ChannelHub::evolve_dense(channel, rho);

    size_t qubits = 0;
    while (qubits < 63 && (size_t{1} << qubits) < out) {
        ++qubits;
    }
    DensityMatrix state_out;
    state_out.assign_dense(result, MatrixKind::Square);
    state_out.set_qubit_total(qubits);
    return state_out;
}

} // namespace ChannelHub

using ChannelHub::evolve_state;

DensityMatrix Kraus::evolve(const State& state) const
{
    return evolve_state(*this, state, "Kraus", "Kraus::evolve", "");
}

DensityMatrix Choi::evolve(const State& state) const
{
    return evolve_state(*this, state, "Choi", "Choi::evolve", messages::choi_evolve_request);
}

DensityMatrix SuperOp::evolve(const State& state) const
{
    return evolve_state(*this, state, "SuperOp", "SuperOp::evolve", messages::superop_evolve_request);
}

DensityMatrix Chi::evolve(const State& state) const
{
    return evolve_state(*this, state, "Chi", "Chi::evolve", messages::chi_evolve_request);
}

DensityMatrix PTM::evolve(const State& state) const
{
    return evolve_state(*this, state, "PTM", "PTM::evolve", messages::ptm_evolve_request);
}

} // namespace QuantumInformation
} // namespace Tavrin3
