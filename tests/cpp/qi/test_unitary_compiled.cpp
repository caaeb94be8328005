// The unitary of a circuit over ten qubits: compiled once, equal to the uncompiled
// simulation including its global phase in every build.
#include <Eigen/Core>
#include <gtest/gtest.h>

#include <complex>
#include <exception>
#include <vector>

#include "Core/QuantumMachine/QuantumState.h"
#include "QuantumInformation/Unitary.h"
#include "common/omp_threads.h"
#include "sim/compile_test_util.h"

namespace {

using namespace Tavrin3;
using namespace Tavrin3::QuantumInformation;

constexpr double unitary_tolerance = 1e-9;

// Column by column on the simulator with the compile step turned off.
Eigen::MatrixXcd uncompiled_unitary(const QCircuit& circuit, size_t m)
{
    const size_t n = size_t{1} << m;
    const QProg program(circuit);
    Eigen::MatrixXcd u(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    const std::exception_ptr failure = detail::run_basis_tasks(n, [&](size_t j) {
        std::vector<std::complex<double>> basis(n);
        basis[j] = 1.0;
        CPUQVM<double> qvm;
        qvm.compile_large_programs = false;
        qvm.init_state(basis);
        qvm.run(program, 1, NoiseModel());
        for (size_t i = 0; i < n; ++i)
            u(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = qvm.result.final_state[i];
    });
    if (failure)
        std::rethrow_exception(failure);
    return u;
}

TEST(UnitaryCompiled, TwentyBuildsEqualTheUncompiledUnitaryPhaseIncluded)
{
    // Two workers: the columns are small, and a busy machine makes more of them wait.
    const sim_test::ScopedOmpThreads threads(2);
    const QCircuit circuit = compile_test::random_large_circuit(7, 11, 10);
    const Eigen::MatrixXcd reference = uncompiled_unitary(circuit, 11);
    for (int build = 0; build < 20; ++build) {
        const Eigen::MatrixXcd u = Unitary(circuit).to_eigen();
        ASSERT_EQ(u.rows(), reference.rows());
        EXPECT_LT((u - reference).cwiseAbs().maxCoeff(), unitary_tolerance) << "build " << build;
    }
}

} // namespace
