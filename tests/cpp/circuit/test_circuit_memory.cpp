// Objects of the circuit model sized from outside are refused before they are made
// when they do not fit: a gate's matrix over its controls and targets
// (QGate::matrix(true)), 2^(2n) entries of 16 bytes for n qubits beside the gate's own
// matrix (a daggered gate is made its adjoint in place); a register's list of qubits.
#include <gtest/gtest.h>

#include <complex>
#include <new>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

using namespace Tavrin3;
using cd = std::complex<double>;

namespace {

std::string refusal_text(const QGate& gate)
{
    try {
        gate.matrix(true);
    } catch (const std::bad_alloc& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace

// S on qubit 0 under five controls, daggered: 4096 entries and the 2 x 2 matrix placed.
TEST(ExpandedMatrixMemory, IsCheckedForItsPeak)
{
    const QGate gate = S(0).control(std::vector<size_t>{1, 2, 3, 4, 5}).dagger();
    const double peak = 16.0 * (4096 + 4);
    {
        UsableMemoryForTesting limit(peak - 1.0);
        EXPECT_EQ(refusal_text(gate), "a unitary of 6 qubits does not fit in the memory of this machine");
    }
    UsableMemoryForTesting limit(peak);
    Eigen::VectorXcd expected = Eigen::VectorXcd::Ones(64);
    expected(63) = cd(0.0, -1.0); // S^dagger on the state with every control and the target 1
    EXPECT_EQ(gate.matrix(true), Eigen::MatrixXcd(expected.asDiagonal()));
}

TEST(ExpandedMatrixMemory, SizesBeyondAnyMachineAreRefusedAtOnce)
{
    std::vector<size_t> controls;
    for (size_t q = 1; q < 30; ++q)
        controls.push_back(q);
    EXPECT_EQ(refusal_text(X(0).control(controls)),
              "a unitary of 30 qubits does not fit in the memory of this machine");
}

// The list 0 .. n-1 takes 8 bytes a qubit; a list given is taken as it is.
TEST(RegisterMemory, ACountedListIsCheckedBeforeItIsMade)
{
    UsableMemoryForTesting limit(8.0 * 1000 - 1.0);
    try {
        QuantumRegister r(1000, "r", {});
        FAIL() << "made a register of " << r.size << " qubits";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "a register of 1000 qubits does not fit in the memory of this machine");
    }
    EXPECT_EQ(QuantumRegister(999, "r", {}).qubits.size(), 999u);
    EXPECT_EQ(QuantumRegister(4, "r", {0, 1, 2, 3}).qubits.size(), 4u);
}
