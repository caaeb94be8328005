// Objects sized by a qubit count that this machine cannot hold are refused before
// anything is allocated, with a std::bad_alloc that says what was refused; the
// caller's objects are left as they were, and sizes that fit still work. Every size
// refused here needs more than a TiB, so the refusals hold on any machine these tests
// run on and come at once (nothing is allocated first): the 9-qubit channel 1 TiB
// (its conversion from Kraus operators counts one copy of the 2^36-entry Choi
// matrix at 16 bytes an entry), the widening channel 4 TiB, every other 16 TiB or
// more.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <climits>
#include <cmath>
#include <complex>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/GateListUnitary.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QStateCPU.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "QuantumInformation/ChannelConversions.h"
#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/SuperOp.h"
#include "QuantumInformation/Unitary.h"
#include "QuantumInformation/DenseProduct.h"
#include "common/sim_test_util.h"
#include "common/refusal_text.h"

using namespace Tavrin3;
using namespace Tavrin3::QuantumInformation;
using cd = std::complex<double>;

namespace {

QCircuit on_qubit(size_t q)
{
    QCircuit c;
    c << X(q);
    return c;
}

QCircuit hadamards(size_t n)
{
    QCircuit c;
    for (size_t q = 0; q < n; ++q)
        c << H(q);
    return c;
}

// A rows x cols matrix of distinct entries.
Eigen::MatrixXcd dense_matrix(Eigen::Index rows, Eigen::Index cols)
{
    Eigen::MatrixXcd m(rows, cols);
    for (Eigen::Index i = 0; i < rows; ++i)
        for (Eigen::Index j = 0; j < cols; ++j)
            m(i, j) = cd(static_cast<double>(i + 1), static_cast<double>(j) - 2.0);
    return m;
}

} // namespace

TEST(MemoryRefusals, EachObjectSizedByQubitsNamesWhatDoesNotFit)
{
    std::vector<size_t> forty(40);
    for (size_t i = 0; i < forty.size(); ++i)
        forty[i] = i;
    struct Case {
        const char* route;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Unitary of a 20-qubit register", [] { Unitary u(QCircuit(20)); },
         "a unitary of 20 qubits does not fit in the memory of this machine"},
        {"Unitary of a 30-qubit register", [] { Unitary u(QCircuit(30)); },
         "a unitary of 30 qubits does not fit in the memory of this machine"},
        {"Unitary of a gate on qubit 40", [] { Unitary u(on_qubit(40)); },
         "a unitary of 41 qubits does not fit in the memory of this machine"},
        {"gate-list unitary over 40 qubits", [&] { gate_list_unitary({H(0)}, forty); },
         "a unitary of 40 qubits does not fit in the memory of this machine"},
        {"simulator run on qubit 44",
         [] {
             CPUQVM<double> qvm;
             qvm.run(QProg(on_qubit(44)), 1, NoiseModel());
         },
         "a state of 45 qubits does not fit in the memory of this machine"},
        {"register of 2^31 - 1 qubits", [] { QCircuit c(static_cast<size_t>(INT_MAX)); },
         "QCircuit: a register of 2147483647 qubits does not fit in the memory of this machine"},
        {"9-qubit channel to Choi", [] { Choi c(Kraus(Eigen::MatrixXcd::Identity(512, 512))); },
         "a channel of 9 qubits does not fit in the memory of this machine"},
        {"widening channel to SuperOp", [] { SuperOp s(Kraus(Eigen::MatrixXcd::Identity(1024, 512))); },
         "a channel from dimension 512 to dimension 1024 does not fit in the memory of this machine"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal_text(c.call), c.text) << c.route;
}

// A refused evolution leaves the state as it was. The 20-qubit density matrix
// holds one entry; evolving it would take its dense form of 2^40 entries.
TEST(MemoryRefusals, RefusedEvolutionLeavesTheStateUnchanged)
{
    StateVector psi(2);
    const StateVector psi_before = psi;
    EXPECT_EQ(refusal_text([&] { psi.update_by_evolve(on_qubit(50)); }),
              "a state of 51 qubits does not fit in the memory of this machine");
    EXPECT_TRUE(psi == psi_before);

    DensityMatrix rho(20);
    const DensityMatrix rho_before = rho;
    EXPECT_EQ(refusal_text([&] { rho.update_by_evolve(on_qubit(19)); }),
              "a state of 20 qubits does not fit in the memory of this machine");
    EXPECT_TRUE(rho == rho_before);
}

// A run refused for its size leaves the simulator as the run before left it.
TEST(MemoryRefusals, RefusedRunLeavesTheSimulatorAsItWas)
{
    CPUQVM<double> qvm = sim_test::simulator_after_known_run();
    EXPECT_THROW(qvm.run(QProg(on_qubit(44)), 1, NoiseModel()), MemoryRefusal);
    EXPECT_EQ(sim_test::refused_run_fault(qvm), "");
}

// What fits is built: a unitary of 12 qubits (256 MiB), checked as a permutation
// of the basis that X on qubit 11 makes.
TEST(MemoryRefusals, SizesThatFitAreBuilt)
{
    QCircuit c(12);
    c << X(11);
    const Unitary u(c);
    ASSERT_EQ(u.row_total(), 4096u);
    ASSERT_EQ(u.col_total(), 4096u);
    for (size_t j : {size_t{0}, size_t{1}, size_t{2047}, size_t{2048}, size_t{4095}})
        EXPECT_LT(std::abs(u.at(j ^ 2048, j) - cd(1.0, 0.0)), 1e-12) << j;
    EXPECT_NO_THROW(check_qubits_fit_in_memory("state", 24, 1)); // 256 MiB
    EXPECT_NO_THROW(check_qubits_fit_in_memory("state", 0, 2));
}

// Each operation is refused, with its text and the caller's objects as they were,
// when the memory the process may use lies just under what the operation holds at
// its peak, and runs when it lies at that peak. The peaks are counted here from
// what each operation is known to hold (dense objects of 16-byte entries), so a
// check that ignored the limit, or counted fewer objects, would let the first call
// run. The objects are made before the limit is set.
TEST(MemoryRefusals, EachOperationIsCheckedForItsPeak)
{
    const auto objects = [](double copies, int index_bits) { return copies * 16.0 * std::ldexp(1.0, index_bits); };
    std::vector<cd> amplitudes(1024, cd(0.0));
    amplitudes[3] = 1.0;
    // Runs an operation under the limit of the case.
    using Limited = std::function<void(const std::function<void()>&)>;
    struct Case {
        const char* operation;
        double peak_bytes;
        std::string text;
        // Makes the objects, runs the operation under the limit, and says what
        // changed in the caller's objects ("" for nothing).
        std::function<std::string(const Limited&)> run;
        // Bytes a sparse input may hold as stored beside the peak: it runs with
        // them, and is refused 1 byte under the peak without them.
        double allowance = 0.0;
    };
    const std::vector<Case> cases = {
        {"state evolution, dense state: the state, the run's start state and register", objects(3, 8),
         "a state of 8 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             StateVector psi(std::vector<cd>(256, cd(1.0 / 16.0)));
             const StateVector before = psi;
             const QCircuit c = on_qubit(7);
             limited([&] { psi.update_by_evolve(c); });
             return psi == before ? "" : "state changed";
         }},
        // |0> of 8 qubits is stored as its one entry (with its indices): far less
        // than a third state.
        {"state evolution, sparse state: the run's start state and register", objects(2, 8),
         "a state of 8 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             StateVector psi(8);
             const StateVector before = psi;
             const QCircuit c = on_qubit(7);
             limited([&] { psi.update_by_evolve(c); });
             return psi == before ? "" : "state changed";
         },
         1024.0},
        {"density-matrix evolution, dense: the same, as a state of 2 x 5 qubits", objects(3, 10),
         "a state of 5 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             DensityMatrix rho(Eigen::MatrixXcd::Identity(32, 32) / 32.0);
             const DensityMatrix before = rho;
             const QCircuit c = on_qubit(4);
             limited([&] { rho.update_by_evolve(c); });
             return rho == before ? "" : "density matrix changed";
         }},
        {"density-matrix evolution, sparse: two states of 2 x 5 qubits", objects(2, 10),
         "a state of 5 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             DensityMatrix rho(5);
             const DensityMatrix before = rho;
             const QCircuit c = on_qubit(4);
             limited([&] { rho.update_by_evolve(c); });
             return rho == before ? "" : "density matrix changed";
         },
         1024.0},
        {"unitary of a circuit: its store", objects(1, 12),
         "a unitary of 6 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const QCircuit c = on_qubit(5);
             limited([&] { Unitary u(c); });
             return "";
         }},
        {"gate-list unitary: its matrix", objects(1, 12),
         "a unitary of 6 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const std::vector<QGate> gates = {H(0)};
             limited([&] { gate_list_unitary(gates, {0, 1, 2, 3, 4, 5}); });
             return "";
         }},
        {"register of an empty store", objects(1, 10),
         "a state of 10 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             QStateCPU<double> s;
             s.qubits_num = 10;
             limited([&] { s.init_state(); });
             return s.state.empty() ? "" : "register made";
         }},
        {"register beside the stored start state and an earlier result", objects(3, 10),
         "a state of 10 qubits does not fit in the memory of this machine",
         [&](const Limited& limited) {
             QStateCPU<double> s;
             s.init_state(10, amplitudes);
             s.take_state();
             limited([&] { s.init_state(amplitudes.size()); });
             return s.state.empty() && s.initial_state == amplitudes ? "" : "store changed";
         }},
        {"stored start state: the caller's amplitudes, the stored copy and the register", objects(3, 10),
         "a state of 10 qubits does not fit in the memory of this machine",
         [&](const Limited& limited) {
             CPUQVM<double> qvm;
             limited([&] { qvm.init_state(amplitudes); });
             const QStateCPU<double>& s = qvm.qstate;
             return s.initial_state.empty() && s.state.empty() && !s.has_initial_state ? "" : "store changed";
         }},
        {"simulator run: the register beside the last run's final state", objects(2, 10),
         "a state of 10 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             CPUQVM<double> qvm;
             qvm.run(QProg(on_qubit(9)), 1, NoiseModel());
             const std::vector<cd> final_state = qvm.result.final_state;
             limited([&] { qvm.run(QProg(on_qubit(9)), 1, NoiseModel()); });
             return qvm.result.final_state == final_state && qvm.qstate.state.empty() ? "" : "simulator changed";
         }},
        {"transpose of a dense matrix: the result beside the matrix", objects(2, 6),
         "a matrix of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const CMatrix m(dense_matrix(8, 8));
             limited([&] { m.transpose(); });
             return "";
         }},
        {"conjugate transpose of a wide matrix: the result beside the matrix", objects(2, 6),
         "a matrix of 4 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const CMatrix m(dense_matrix(4, 16));
             limited([&] { m.hermitian_conjugate(); });
             return "";
         }},
        // Rows 2 and 5 of an 8 x 8 matrix: the result's 16 values and, its columns
        // spelled out, 16 column indices, 8 row indices and 9 row starts of 8 bytes,
        // beside the source's 2 values, 2 column indices, 2 row indices and 3 starts.
        {"transpose of a matrix stored in part: the result as it is stored, beside the matrix",
         16.0 * (16 + 2) + 8.0 * (16 + 8 + 9) + 8.0 * (2 + 2 + 3),
         "a matrix of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             CMatrix m(std::vector<std::vector<cd>>{}, 8, 8);
             m.set(2, 3, cd(1.0, 2.0));
             m.set(5, 1, cd(3.0, 0.0));
             limited([&] { m.transpose(); });
             return "";
         }},
        // The product's buffers are not counted at this size (see
        // FirstDenseProductCountsTheLibraryBuffers).
        {"norm of a square matrix: its dense copy and Gram matrix beside it", 16.0 * (64 + 64) + 16.0 * 64,
         "a matrix of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const CMatrix m(dense_matrix(8, 8));
             limited([&] { m.L2(); });
             return "";
         }},
        {"norm of a wide matrix: its dense copy and the Gram matrix of its short side",
         16.0 * (16 + 4) + 16.0 * 16, "a matrix of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const CMatrix m(dense_matrix(2, 8));
             limited([&] { m.L2(); });
             return "";
         }},
        {"state vector of a pure density matrix: the Hessenberg form, then the Schur form and its unitary factor, "
         "beside the matrix",
         objects(4.2, 6), "a state of 3 qubits does not fit in the memory of this machine",
         [&](const Limited& limited) {
             DensityMatrix rho(3);
             rho.update_by_evolve(hadamards(3));
             const DensityMatrix before = rho;
             limited([&] { rho.to_statevector(); });
             return rho == before ? "" : "density matrix changed";
         }},
        // |0><0| is stored as its one entry, and its dense form is freed before the
        // Schur form is made.
        {"state vector of a density matrix stored in part: as above", objects(3.2, 6),
         "a state of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const DensityMatrix rho(3);
             limited([&] { rho.to_statevector(); });
             return "";
         },
         16.0},
        {"density matrix of a state vector: the outer product beside the vector", objects(1, 6) + objects(1, 3),
         "a state of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const StateVector psi(std::vector<cd>(8, cd(1.0)));
             limited([&] { DensityMatrix rho(psi); });
             return "";
         }},
        {"simulator run: the register beside the stored start state and the last final state", objects(3, 10),
         "a state of 10 qubits does not fit in the memory of this machine",
         [&](const Limited& limited) {
             CPUQVM<double> qvm;
             qvm.init_state(amplitudes);
             qvm.run(QProg(on_qubit(9)), 1, NoiseModel());
             const std::vector<cd> final_state = qvm.result.final_state;
             limited([&] { qvm.run(QProg(on_qubit(9)), 1, NoiseModel()); });
             return qvm.result.final_state == final_state && qvm.qstate.state.empty() ? "" : "simulator changed";
         }},
    };
    for (const Case& c : cases) {
        for (const bool under_peak : {true, false}) {
            std::string text = "<not run>";
            const std::string changed = c.run([&](const std::function<void()>& operation) {
                UsableMemoryForTesting limit(under_peak ? c.peak_bytes - 1.0 : c.peak_bytes + c.allowance);
                text = refusal_text(operation);
            });
            EXPECT_EQ(text, under_peak ? c.text : "<no exception>") << c.operation;
            if (under_peak) {
                EXPECT_EQ(changed, "") << c.operation;
            }
        }
    }
}

// Each channel path is refused, with its text and the caller's objects as they were,
// when the memory lies just under what the path holds at its peak (counted here from
// what it is known to hold, in dense entries of 16 bytes, its inputs as they are
// stored included), and runs when the memory lies at that peak. The channels map 2
// qubits to 2: a hub form of (4 * 4)^2 entries, density matrices and operators of 16.
TEST(MemoryRefusals, EachChannelPathIsCheckedForItsPeak)
{
    constexpr double hub = 256.0, state = 16.0, op = 16.0;
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Zero(4, 4);
    u(0, 1) = u(1, 0) = u(2, 3) = cd(0.0, 1.0);
    u(3, 2) = 1.0;
    const CMatrix u_op(u);
    const Kraus kraus(u);
    const Kraus paired(std::vector<CMatrix>{u_op}, std::vector<CMatrix>{u_op});
    // The Choi form of L rho R^dagger with R != L is not Hermitian: its operators
    // come from its singular vectors.
    const Kraus unequal(std::vector<CMatrix>{u_op}, std::vector<CMatrix>{CMatrix(Eigen::MatrixXcd::Identity(4, 4))});
    // An operator of another shape than the channel's (only a list held by
    // reference can take one): every form goes through the dense superoperator.
    Kraus odd = kraus;
    odd.left().push_back(CMatrix(Eigen::MatrixXcd::Ones(4, 3)));
    const double odd_held = op + 12.0;
    const Kraus many(std::vector<CMatrix>(40, u_op));
    const Choi choi(kraus);
    const Choi not_cp(unequal);
    const Chi chi(kraus);
    const PTM ptm(kraus);
    const DensityMatrix rho(Eigen::MatrixXcd::Identity(4, 4) / 4.0);
    const StateVector psi(std::vector<cd>{cd(0.5), cd(0.5), cd(0.5), cd(0.5)});
    // |0><0| of 11 qubits, stored as its one entry: a dense copy of 64 MiB whose
    // only written page is its first. A 1 x 2048 operator maps it to 1 x 1.
    const DensityMatrix sparse_rho(11);
    const Kraus narrowing(Eigen::MatrixXcd::Ones(1, 2048));
    Kraus target = kraus; // the channel push_back and append change
    const Kraus target_before = target;
    const std::string text = "a channel of 2 qubits does not fit in the memory of this machine";
    struct Case {
        const char* path;
        double peak_entries;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Kraus -> Choi: the result and the operator's column copy, beside the operator", hub + 2 * op,
         [&] { Choi c(kraus); }, text},
        {"Kraus of two lists -> Choi: the result and both operators' column copies, beside them", hub + 4 * op,
         [&] { Choi c(paired); }, text},
        {"Kraus -> SuperOp: the result and the row tables (twice the operator), beside the operator", hub + 3 * op,
         [&] { SuperOp s(kraus); }, text},
        {"Kraus of odd shapes -> SuperOp: the dense hub form and the stored result, beside the operators",
         2 * hub + odd_held, [&] { SuperOp s(odd); }, text},
        {"Choi -> SuperOp by the exchange: the result, beside the source", 2 * hub, [&] { SuperOp s(choi); }, text},
        {"Choi -> Chi: the hub form, the basis change's two passes (then the stored result), beside the source",
         4 * hub, [&] { Chi c(choi); }, text},
        {"Kraus -> Chi: the same, beside the operator", 3 * hub + op, [&] { Chi c(kraus); }, text},
        {"Kraus of 40 operators -> Chi: the Choi form beside their column copies, beside them", hub + 80 * op,
         [&] { Chi c(many); }, text},
        {"Chi -> Choi: four hub forms through the basis change, beside the source", 5 * hub, [&] { Choi c(chi); },
         text},
        {"Choi -> Kraus: the Choi form, its fitted copy, its Hermitian part, the eigenvectors, then the operator, "
         "beside the source",
         5 * hub + op, [&] { Kraus k(choi); }, text},
        {"Choi not completely positive -> Kraus: the Choi form and its fitted copy, then 7.4 hub forms of the "
         "singular value decomposition and both lists, beside the source",
         10.4 * hub, [&] { Kraus k(not_cp); }, text},
        {"Kraus evolution, two lists: the density matrix read, the result, the buffer, the two operators in dense "
         "form, beside the operators and the state",
         5 * state + 3 * op, [&] { paired.evolve(rho); }, text},
        {"Kraus evolution of a state vector: its outer product, the result, the buffer, the operator in dense form, "
         "beside the operator and the amplitudes",
         4 * state + op + 4, [&] { kraus.evolve(psi); }, text},
        {"Kraus evolution of a sparse 11-qubit density matrix: one page of its dense copy, the result, the buffer "
         "and the operator (2048 each), beside the operator and the one entry stored",
         256 + 1 + 2 * 2048 + 2048 + 1, [&] { narrowing.evolve(sparse_rho); },
         "a channel from dimension 2048 to dimension 1 does not fit in the memory of this machine"},
        {"Choi evolution: the density matrix read, the result and the stored result, beside the source and the "
         "state",
         3 * state + hub + state, [&] { choi.evolve(rho); }, text},
        {"PTM evolution: the density matrix read, the Pauli coefficients, the product, the sum's copy and output, "
         "beside the source and the state",
         5 * state + hub + state, [&] { ptm.evolve(rho); }, text},
        {"Chi evolution: the density matrix read and four hub forms for its Choi form, beside the source and the "
         "state",
         state + 4 * hub + hub + state, [&] { chi.evolve(rho); }, text},
        {"Kraus of odd shapes, evolution: the density matrix read, the superoperator, the product and the result, "
         "beside the operators and the state",
         3 * state + hub + odd_held + state, [&] { odd.evolve(rho); }, text},
        {"Choi copied through the converting constructor: the copy, beside the source", 2 * hub,
         [&] { Choi c(static_cast<const QuantumChannel&>(choi)); }, text},
        {"Kraus of two lists of matrices: copies of both, beside them", 4 * op,
         [&] { Kraus k(paired.left(), paired.right()); }, text},
        {"push_back: the operator's copy, beside it", 2 * op, [&] { target.push_back(u_op, 0); }, text},
        {"append: copies of both lists of the other channel, beside them", 4 * op, [&] { target.append(paired); },
         text},
    };
    for (const Case& c : cases) {
        const Choi choi_before = choi;
        const Chi chi_before = chi;
        for (const bool under_peak : {true, false}) {
            std::string got;
            {
                UsableMemoryForTesting memory(16.0 * c.peak_entries - (under_peak ? 1.0 : 0.0));
                got = refusal_text(c.call);
            }
            EXPECT_EQ(got, under_peak ? c.text : "<no exception>") << c.path;
            if (under_peak) {
                EXPECT_TRUE(choi == choi_before && chi == chi_before) << c.path;
                EXPECT_TRUE(target == target_before) << c.path;
            }
        }
        target = target_before;
    }
}

// The seam sets the memory only while it lives, and a check reads it each time.
TEST(MemoryRefusals, TestLimitIsRestored)
{
    const double machine = usable_memory_bytes();
    {
        UsableMemoryForTesting outer(1e6);
        EXPECT_EQ(usable_memory_bytes(), 1e6);
        {
            UsableMemoryForTesting inner(0.0); // nothing says: everything fits
            EXPECT_TRUE(fits_in_memory(1e30));
        }
        EXPECT_EQ(usable_memory_bytes(), 1e6);
        EXPECT_THROW(check_operation_fits(DenseOperation::SimulatorRegister, 20), MemoryRefusal);
    }
    EXPECT_EQ(usable_memory_bytes(), machine);
}

// The rows the Python module checks its inputs against, each through the call the
// module makes for one input, both ways: refused 1 byte under the peak, run at it.
// The peaks are counted here from what each path is known to allocate (dense entries
// of 16 bytes) beside what its input holds.
TEST(MemoryRefusals, EachModuleRowIsCheckedForItsPeak)
{
    struct Case {
        const char* path;
        std::function<void()> check;
        double new_entries;
        double held_entries;
    };
    // A 3 x 5 array of 15 entries (8-byte reals: 7.5 dense entries held); a vector of
    // 6; the dense forms of 3 qubits (8 or 64 entries).
    const std::vector<Case> cases = {
        {"StateVector(n): its store, counted dense", [] { check_operation_fits(DenseOperation::StateVectorFromData, 3); },
         8, 0},
        {"StateVector(contiguous complex array): its store; the values are read in place",
         [] { check_entries_fit(DenseOperation::StateVectorFromData, 3, 6, 6); }, 6, 6},
        {"StateVector(list or other array): the converted values and the store",
         [] { check_entries_fit(DenseOperation::StateVectorFromArray, 3, 6, 0); }, 12, 0},
        {"DensityMatrix(n): its store, counted dense",
         [] { check_operation_fits(DenseOperation::DensityMatrixOfCount, 3); }, 64, 0},
        {"DensityMatrix(array): the converted copy and the store, of the entries given",
         [] { check_entries_fit(DenseOperation::DensityMatrixFromData, 3, 15, 7.5); }, 30, 7.5},
        {"DensityMatrix validity: the dense form (made Hermitian in place) and the solver's copy",
         [] { check_entries_fit(DenseOperation::DensityMatrixValidity, 3, 64, 15); }, 128, 15},
        {"DensityMatrix validity by the general solver: its Hessenberg and Schur forms beside the dense form",
         [] { check_entries_fit(DenseOperation::DensityMatrixSchur, 3, 64, 64 + 15); }, 128, 79},
        {"DensityMatrix(StateVector): the outer product",
         [] { check_operation_fits(DenseOperation::DensityMatrixOfVector, 3, 8); }, 64, 8},
        {"Matrix(array): the converted copy and the store",
         [] { check_entries_fit(DenseOperation::MatrixFromArray, 3, 15, 7.5); }, 30, 7.5},
        {"Kraus(arrays): each operator's converted copy, its matrix and the stored one",
         [] { check_entries_fit(DenseOperation::KrausFromArrays, 3, 15, 7.5); }, 45, 7.5},
        {"Kraus(left, right) once converted: the matrices and the stored ones",
         [] { check_entries_fit(DenseOperation::KrausOfConverted, 3, 30, 0); }, 60, 0},
        {"StateVector.ndarray(): the array beside the store",
         [] { check_operation_fits(DenseOperation::StateVectorView, 3, 8); }, 8, 8},
        {"DensityMatrix.ndarray(): the array beside the store",
         [] { check_operation_fits(DenseOperation::DensityMatrixView, 3, 64); }, 64, 64},
        // The Hellinger functions count a map's bytes (its nodes and buckets) and pass
        // them in entries of 16 bytes.
        {"hellinger_distance(dict): the converted map",
         [] { check_entries_fit(DenseOperation::DistributionFromDict, 10, 640, 0); }, 640, 0},
        {"hellinger_fidelity: copies of both maps, beside them",
         [] { check_entries_fit(DenseOperation::HellingerFidelityCopies, 11, 1280, 1280); }, 1280, 1280},
        {"KL_divergence(list or array): a double for each value",
         [] { check_entries_fit(DenseOperation::DistributionFromList, 3, 6, 0); }, 3, 0},
        {"Unitary.ndarray(): the array beside the store",
         [] { check_operation_fits(DenseOperation::UnitaryView, 3, 64); }, 64, 64},
        {"Matrix.ndarray() and its text: the array beside the store",
         [] { check_entries_fit(DenseOperation::MatrixView, 3, 15, 15); }, 15, 15},
        {"Chi.ndarray() and a channel's text: the array beside the channel's matrix",
         [] { check_entries_fit(DenseOperation::ChannelView, 2, 256, 256); }, 256, 256},
        {"StateVector(other): the copy beside the original",
         [] { check_entries_fit(DenseOperation::StateVectorCopy, 3, 8, 8); }, 8, 8},
        {"DensityMatrix(other): the copy beside the original",
         [] { check_entries_fit(DenseOperation::DensityMatrixCopy, 3, 64, 64); }, 64, 64},
        {"the text of a Kraus channel: two copies of 160 bytes of text beside the operators",
         [] { check_entries_fit(DenseOperation::KrausText, 2, 10, 32); }, 20, 32},
    };
    for (const Case& c : cases) {
        const double peak = 16.0 * (c.new_entries + c.held_entries);
        for (const bool under_peak : {true, false}) {
            UsableMemoryForTesting memory(under_peak ? peak - 1.0 : peak);
            EXPECT_EQ(refusal_text(c.check) == "<no exception>", !under_peak) << c.path;
        }
    }
}

// What the process already holds counts beside what an operation allocates: in
// place of the held inputs when it is larger (they are part of it), with a reserve
// of 4 MiB and 1/128 of the new bytes for the system's own share. Through the test
// seam, whatever the size; a large operation reads it from the system. Each limit
// lies on one side of a count that leaves out one term (the process, the reserve),
// so a check without that term fails here however the suite is run.
TEST(MemoryRefusals, WhatTheProcessHoldsCountsBesideThePeak)
{
    const double resident = 3.0 * 1024 * 1024;
    const double state = 16.0 * 1024; // 10 qubits
    const auto reserve = [](double new_bytes) { return 4.0 * 1024 * 1024 + new_bytes / 128.0; };
    // A completely positive channel on 2 qubits (hub forms of 4 KiB): the four forms
    // of its eigendecomposition are counted once, when it begins; the operator made
    // from them comes beside them, already part of what the process holds.
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Zero(4, 4);
    u(0, 1) = u(1, 0) = u(2, 3) = cd(0.0, 1.0);
    u(3, 2) = 1.0;
    const Choi choi{Kraus(u)};
    struct Case {
        const char* operation;
        double new_bytes;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"unitary of 5 qubits", state, [] { Unitary u(on_qubit(4)); }},
        {"state evolution of a sparse state of 10 qubits", 2 * state,
         [] {
             StateVector psi(10);
             psi.update_by_evolve(on_qubit(9));
         }},
        {"a simulator's first run on 10 qubits", state,
         [] {
             CPUQVM<double> qvm;
             qvm.run(QProg(on_qubit(9)), 1, NoiseModel());
         }},
        {"Kraus operators of a completely positive Choi form", 16.0 * 4 * 256, [&] { Kraus k(choi); }},
    };
    for (const Case& c : cases) {
        const double peak = c.new_bytes + resident + reserve(c.new_bytes);
        // Refused without the process, without the reserve, and 1 byte under both.
        for (const double limit : {c.new_bytes + resident - 1.0, c.new_bytes + resident + reserve(c.new_bytes) / 2,
                                   peak - 1.0, peak}) {
            std::string got;
            {
                UsableMemoryForTesting memory(limit, resident);
                got = refusal_text(c.call);
            }
            EXPECT_EQ(got == "<no exception>", limit >= peak) << c.operation << " at " << limit;
        }
    }
    // Read from the system: an 8 MiB register is refused where it would fit beside
    // what the process holds without the reserve, and runs with it (and room for
    // what the process may take meanwhile); one of 1 KiB is below the size at which
    // the reading pays and runs under a limit below what the process holds.
    const double register_bytes = 8.0 * 1024 * 1024;
    const double held = resident_memory_bytes();
    EXPECT_GT(held, 512.0 * 1024);
    {
        UsableMemoryForTesting memory(register_bytes + held + reserve(register_bytes) / 2);
        EXPECT_THROW(check_operation_fits(DenseOperation::SimulatorRegister, 19), MemoryRefusal);
    }
    {
        UsableMemoryForTesting memory(register_bytes + held + reserve(register_bytes) + 4.0 * 1024 * 1024);
        EXPECT_NO_THROW(check_operation_fits(DenseOperation::SimulatorRegister, 19));
    }
    {
        UsableMemoryForTesting memory(64.0 * 1024);
        EXPECT_NO_THROW(check_operation_fits(DenseOperation::SimulatorRegister, 6));
    }
}

// The first product with a team of threads touches OpenBLAS's buffers, which the
// process then keeps: until then an operation that multiplies, and is large enough
// to count what the process holds, counts them beside its peak; others never do.
TEST(MemoryRefusals, FirstDenseProductCountsTheLibraryBuffers)
{
    const double entries = 1 << 20; // 16 MiB
    const double bytes = 16.0 * entries;
    const double reserve = 4.0 * 1024 * 1024 + bytes / 128.0;
    UsableMemoryForTesting memory(bytes + reserve, 0.0);
    EXPECT_GE(dense_product_buffers_bytes(), 5.0 * 1024 * 1024);
    EXPECT_EQ(dense_operation_bytes(entries, true), bytes + dense_product_buffers_bytes());
    EXPECT_EQ(dense_operation_bytes(entries, false), bytes);
    EXPECT_EQ(dense_operation_bytes(1024, true), 16.0 * 1024);
    // Kraus evolution multiplies, the exchange between Choi and SuperOp does not.
    EXPECT_FALSE(operation_fits(DenseOperation::KrausEvolve, entries));
    EXPECT_TRUE(operation_fits(DenseOperation::ChannelExchange, entries));

    const Eigen::MatrixXcd a = Eigen::MatrixXcd::Random(128, 128);
    Eigen::MatrixXcd c(128, 128);
    using DenseProduct::Factor;
    DenseProduct::multiply(a, Factor::plain, a, Factor::plain, c, false);
    EXPECT_LT((c - a * a).norm(), 1e-10 * (a * a).norm());
    EXPECT_EQ(dense_operation_bytes(entries, true), bytes);
    EXPECT_TRUE(operation_fits(DenseOperation::KrausEvolve, entries));
}
