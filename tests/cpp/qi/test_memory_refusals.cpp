// Objects sized by a qubit count that this machine cannot hold are refused before
// anything is allocated, with a std::bad_alloc that says what was refused; the
// caller's objects are left as they were, and sizes that fit still work. Every size
// refused here needs more than a TiB, so the refusals hold on any machine these tests
// run on and come at once (nothing is allocated first): the 9-qubit channel 1.1 TiB
// (its conversion from Kraus operators counts 1.1 copies of the 2^36-entry Choi
// matrix at 16 bytes an entry), the widening channel 4.4 TiB, every other 16 TiB or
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
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/SuperOp.h"
#include "QuantumInformation/Unitary.h"
#include "common/sim_test_util.h"

using namespace Tavrin3;
using namespace Tavrin3::QuantumInformation;
using cd = std::complex<double>;

namespace {

// The text of the std::bad_alloc f throws; a marker text otherwise.
std::string refusal_text(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::bad_alloc& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<another exception: ") + e.what() + ">";
    }
    return "<no exception>";
}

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
        // The product's packed panels are counted as 2% of the copies (summed in the
        // order of the check, so that the peak is the same number to the last bit).
        {"norm of a square matrix: its dense copy and Gram matrix beside it", 16.0 * 1.02 * (64 + 64) + 16.0 * 64,
         "a matrix of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const CMatrix m(dense_matrix(8, 8));
             limited([&] { m.L2(); });
             return "";
         }},
        {"norm of a wide matrix: its dense copy and the Gram matrix of its short side",
         16.0 * 1.02 * (16 + 4) + 16.0 * 16, "a matrix of 3 qubits does not fit in the memory of this machine",
         [](const Limited& limited) {
             const CMatrix m(dense_matrix(2, 8));
             limited([&] { m.L2(); });
             return "";
         }},
        {"state vector of a pure density matrix: the Hessenberg form, then the Schur form and its unitary factor, "
         "beside the matrix",
         objects(4, 6), "a state of 3 qubits does not fit in the memory of this machine",
         [&](const Limited& limited) {
             DensityMatrix rho(3);
             rho.update_by_evolve(hadamards(3));
             const DensityMatrix before = rho;
             limited([&] { rho.to_statevector(); });
             return rho == before ? "" : "density matrix changed";
         }},
        // |0><0| is stored as its one entry, and its dense form is freed before the
        // Schur form is made.
        {"state vector of a density matrix stored in part: as above", objects(3, 6),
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

// Each channel path is refused, with its text and the source as it was, when the
// memory lies just under what the path holds at its peak (counted here from what
// it is known to hold, in dense entries of 16 bytes, its source included), and
// runs when the memory lies a quarter over it (the checks round their counts up a
// little). The channels map 2 qubits to 2: a hub form of (4 * 4)^2 entries, density
// matrices of 16.
TEST(MemoryRefusals, EachChannelPathIsCheckedForItsPeak)
{
    constexpr double hub = 256.0, state = 16.0, op = 16.0;
    constexpr double margin = 1.25;
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Zero(4, 4);
    u(0, 1) = u(1, 0) = u(2, 3) = cd(0.0, 1.0);
    u(3, 2) = 1.0;
    const Kraus kraus(u);
    const Kraus paired(std::vector<CMatrix>{CMatrix(u)}, std::vector<CMatrix>{CMatrix(u)});
    const Choi choi(kraus);
    const Chi chi(kraus);
    const DensityMatrix rho(2);
    const std::string text = "a channel of 2 qubits does not fit in the memory of this machine";
    struct Case {
        const char* path;
        double peak_entries;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"Kraus -> Choi: the result, the operator and its column copy", hub + 2 * op, [&] { Choi c(kraus); }},
        {"Choi -> SuperOp by the exchange: the source and the result", 2 * hub, [&] { SuperOp s(choi); }},
        {"Kraus -> Chi: three hub forms and the stored result (one freed first), the operator and its copy",
         3 * hub + 2 * op, [&] { Chi c(kraus); }},
        {"Chi -> Choi: the source, its copies through the basis change, the result", 5 * hub, [&] { Choi c(chi); }},
        {"Choi -> Kraus: the source, the Choi form, its fitted copy, its Hermitian part, the eigenvectors, the "
         "operator",
         5 * hub + op, [&] { Kraus k(choi); }},
        {"Kraus evolution, two lists: the operators, the density matrix read, the result, the buffer, the two "
         "operators in dense form",
         2 * op + 5 * state, [&] { paired.evolve(rho); }},
    };
    for (const Case& c : cases) {
        const Choi choi_before = choi;
        const Chi chi_before = chi;
        for (const double limit : {16.0 * c.peak_entries - 1.0, 16.0 * margin * c.peak_entries}) {
            std::string got;
            {
                UsableMemoryForTesting memory(limit);
                got = refusal_text(c.call);
            }
            EXPECT_EQ(got, limit < 16.0 * c.peak_entries ? text : "<no exception>") << c.path;
        }
        EXPECT_TRUE(choi == choi_before && chi == chi_before) << c.path;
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
        {"the text of a Kraus channel: four copies of 160 bytes of text beside the operators",
         [] { check_entries_fit(DenseOperation::KrausText, 2, 10, 32); }, 40, 32},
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
// of at most 4 MiB and 1% of the new bytes for the system's own share. Through the
// test seam, whatever the size; a large operation reads it from the system.
TEST(MemoryRefusals, WhatTheProcessHoldsCountsBesideThePeak)
{
    const double resident = 3.0 * 1024 * 1024;
    const double state = 16.0 * 1024; // 10 qubits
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
    };
    for (const Case& c : cases) {
        const double reserve = 4.0 * 1024 * 1024 + 0.01 * c.new_bytes;
        for (const double limit : {c.new_bytes + resident - 1.0, c.new_bytes + resident + reserve}) {
            std::string got;
            {
                UsableMemoryForTesting memory(limit, resident);
                got = refusal_text(c.call);
            }
            EXPECT_EQ(got == "<no exception>", limit > c.new_bytes + resident) << c.operation;
        }
    }
    // Read from the system: a test process holds more than half a MiB, so an
    // operation of 8 MiB that would fit with its reserve alone is refused beside it;
    // one of 1 KiB is below the size at which the reading pays and runs.
    const double register_bytes = 8.0 * 1024 * 1024;
    UsableMemoryForTesting memory(register_bytes * (1.0 + 1.0 / 128) + 4.5 * 1024 * 1024);
    EXPECT_GT(resident_memory_bytes(), 512.0 * 1024);
    EXPECT_THROW(check_operation_fits(DenseOperation::SimulatorRegister, 19), MemoryRefusal);
    EXPECT_NO_THROW(check_operation_fits(DenseOperation::SimulatorRegister, 6));
}
