// A refused call changes nothing its caller can see. Each row builds an object
// in a known state, makes a call that is refused, checks the exact exception
// type and text, then that every field of the object (the data, not only the
// sizes) is as it was, and that one operation still works on it afterwards.
// To add a row for another object, give it a describe() overload that writes
// out every field it shows its callers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Core/QuantumMachine/RandomEngine.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/Reshape.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/Unitary.h"
#include "common/refused_call_table.h"

using namespace Tavrin3;
using namespace Tavrin3::QuantumInformation;
using cd = std::complex<double>;
using Amplitudes = std::vector<cd>;
using Sizes = std::vector<size_t>;

namespace {

// ------------------------------------------------------------ object images

// Exact (hexadecimal) text of a number: equal texts mean equal bits, NaN included.
std::string exact(double x)
{
    char buf[40];
    // Hex float text keeps every mantissa and exponent bit, so 0.0 and -0.0, or two values one bit
    // apart, give different texts.
    std::snprintf(buf, sizeof(buf), "%a", x);
    return buf;
}

std::string describe(const cd& v)
{
    return exact(v.real()) + "," + exact(v.imag());
}

std::string describe(const Amplitudes& values)
{
    // For {1, 2i} this gives "[ 0x1p+0,0x0p+0 0x0p+0,0x1p+1 ]".
    std::string out = "[";
    for (const cd& v : values)
        out += " " + describe(v);
    return out + " ]";
}

std::string describe(const Sizes& values)
{
    std::string out = "[";
    for (size_t v : values)
        out += " " + std::to_string(v);
    return out + " ]";
}

// Counts, kind and every stored entry (those outside the counts included).
std::string describe(const CMatrix& m)
{
    std::string out = std::to_string(m.row_total()) + "x" + std::to_string(m.col_total()) + " kind " +
                      std::to_string(static_cast<int>(m.kind())) + ":";
    // Walks the stored entries of `data()` row by row, so entries held outside the counts still
    // show in the image.
    for (const auto& [r, row] : m.data())
        for (const auto& [c, v] : row)
            out += " (" + std::to_string(r) + "," + std::to_string(c) + ")=" + describe(v);
    return out;
}

// The qubit list and system type, which `StateVector` and `DensityMatrix` both inherit from
// `State` and both images append.
std::string describe_state(const State& s)
{
    return " qubits " + describe(s.qubits()) + " system " + std::to_string(static_cast<int>(s.system_type()));
}

std::string describe(const StateVector& s)
{
    // The cast selects the `CMatrix` overload; without it the call would resolve back to this
    // overload.
    return describe(static_cast<const CMatrix&>(s)) + describe_state(s);
}

std::string describe(const DensityMatrix& s)
{
    return describe(static_cast<const CMatrix&>(s)) + describe_state(s);
}

std::string describe(const Kraus& k)
{
    // The representation tag, both dimensions and the representation matrix, then each left and
    // each right operator on its own line. An operator moved from one list to the other changes
    // the image.
    std::string out = "tag " + std::to_string(static_cast<int>(k.representation())) + " out " +
                      std::to_string(k.get_output_dim()) + " in " + std::to_string(k.get_input_dim()) + " matrix " +
                      describe(k.representation_matrix());
    for (const CMatrix& op : k.left())
        out += "\nL " + describe(op);
    for (const CMatrix& op : k.right())
        out += "\nR " + describe(op);
    return out;
}

std::string describe(const CSquareMatrix::Reshape& r)
{
    return describe(r.src_sizes()) + describe(r.dst_sizes()) + describe(r.src_strides()) + describe(r.dst_strides());
}

// The arguments of evolve_basis_state.
struct BasisRun {
    QProg program;
    Amplitudes basis;
    // Output of `evolve_basis_state`. The failing row starts it at {7}, so any write made before
    // the refusal shows in the image.
    Amplitudes result;
};

std::string describe(const BasisRun& run)
{
    return "basis " + describe(run.basis) + " result " + describe(run.result);
}

std::string describe(const QStateCPU<double>& s)
{
    // `has_initial_state` prints as 0 or 1, and both the working state and the stored start are
    // written out.
    return "qubits " + std::to_string(s.qubits_num) + " stored " + std::to_string(s.has_initial_state) + " state " +
           describe(s.state) + " initial " + describe(s.initial_state);
}

// The result, the register and the walker's lists: all a run may change.
std::string describe(const CPUQVM<double>& q)
{
    const QResult& r = q.result;
    std::string out = "shots " + std::to_string(r.shots) + " qubits " + describe(r.qubits) + " final " +
                      describe(r.final_state) + " cbits";
    for (const auto& [bit, value] : r.cbit_values)
        out += " " + std::to_string(bit) + "=" + std::to_string(value);
    out += " counts";
    // Copying into a `std::map` orders the counts by key, so the image does not depend on the
    // iteration order of `counts`' own container.
    for (const auto& [key, n] : std::map<std::string, size_t>(r.counts.begin(), r.counts.end()))
        out += " " + key + ":" + std::to_string(n);
    // The walker's dagger flag, controls, terminal-measure flag, measured qubits and cbits, and
    // the compile flag. A walk that changes any of them shows in the image.
    return out + "\n" + describe(q.qstate) + "\nwalker " + std::to_string(q.dagger) + describe(q.controls) +
           std::to_string(q.terminal_measure) + describe(q.measure_qubits) + describe(q.measure_cbits) + " compile " +
           std::to_string(q.compile_large_programs);
}

// A gate handed to the store's dispatch: the store and the caller's matrix.
struct DispatchCall {
    // Each row gets its own copy of the store, so a refused dispatch in one row cannot touch the
    // fixture of another.
    QStateCPU<double> store;
    Amplitudes matrix;
};

std::string describe(const DispatchCall& call)
{
    return describe(call.store) + " matrix " + describe(call.matrix);
}

// ---------------------------------------------------------------- the table

using refused_call_table::Action;
using refused_call_table::RefusedCall;

// A row of the table, the object written out by its describe() overload.
template <class E, class Obj>
RefusedCall refuses(const char* member, const Obj& start, Action<Obj> refused, std::string text,
                    Action<Obj> still_works)
{
    // The `describe` overload is chosen by `Obj` when this template is instantiated, so every row
    // type needs its own overload in this namespace.
    return refused_call_table::refuses<E, Obj>(
        member, [](const Obj& object) { return describe(object); }, start, refused, text, still_works);
}

// ----------------------------------------------------------------- fixtures

QCircuit circuit_of(const QGate& gate)
{
    QCircuit c;
    c << gate;
    return c;
}

// A gate on qubit 1 twice: every simulator run refuses it.
QCircuit repeated_qubits()
{
    return circuit_of(QGate(GateType::CNOT, {1, 1}, {}));
}

const char* const kRepeated = "Repeated qubit positions found.";

std::string push_back_block()
{
    return "\nError: \t<Code Pos> Kraus Kraus::push_back\n"
           "\t<Requestment> Dim of input should be same with existing Kraus.\n"
           "\t<Problem> Dim of input is different from existing Kraus.\n";
}

// Two qubits, every amplitude different: (1, 2i, -3, 4 + i) / |.|.
StateVector two_qubit_vector()
{
    return StateVector(Amplitudes{cd(1.0), cd(0.0, 2.0), cd(-3.0), cd(4.0, 1.0)});
}

DensityMatrix two_qubit_density()
{
    return DensityMatrix(static_cast<const State&>(two_qubit_vector()));
}

CMatrix dense(std::initializer_list<std::initializer_list<cd>> rows)
{
    // The column count comes from the first row, and an empty list gives a 0 x 0 matrix.
    std::vector<std::vector<cd>> data;
    for (const auto& row : rows)
        data.emplace_back(row);
    return CMatrix(data, data.size(), data.empty() ? 0 : data[0].size());
}

// Left {A, B}, right {C, D}, all 2 x 2 and different.
Kraus two_by_two_kraus()
{
    const CMatrix a = dense({{0.5, 0.0}, {0.0, 0.5}}), b = dense({{0.0, cd(0.0, 0.5)}, {0.5, 0.0}});
    const CMatrix c = dense({{0.25, 0.0}, {0.0, -0.25}}), d = dense({{0.0, 1.0}, {cd(0.0, -1.0), 0.0}});
    return Kraus(std::vector<CMatrix>{a, b}, std::vector<CMatrix>{c, d});
}

// A 3 x 3 identity, used as an operator whose shape does not match the 2 x 2 Kraus fixtures.
const CMatrix kThreeByThree = dense({{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}});

// Three qubits, every amplitude different (not normalised: the store does not ask).
const Amplitudes kThreeQubitStart = {0.5, cd(0.0, 0.25), -0.125, 0.0, cd(1.0, 1.0), 2.0, 0.0, cd(0.0, -3.0)};

// Stores the start through `init_state(3, ...)`. The working rows rely on `init_state()` with no
// arguments restoring it.
QStateCPU<double> store_with_start()
{
    QStateCPU<double> s;
    s.init_state(3, kThreeQubitStart);
    return s;
}

// A simulator holding a three-qubit start state and the result of one run.
CPUQVM<double> simulator_after_a_run()
{
    CPUQVM<double> qvm;
    qvm.init_state(kThreeQubitStart);
    QProg p;
    // Flipping qubit 0 and measuring qubit 1 over 10 shots leaves counts, cbit values and a final
    // state in the result. A refused call that cleared them would show.
    p << X(0) << QMeasure(1, 0);
    qvm.run(p, 10, NoiseModel());
    return qvm;
}

QProg program_of(const QCircuit& circuit)
{
    return QProg(circuit);
}

// A simulator whose register holds the three-qubit start state, as a walk finds it.
CPUQVM<double> walker_on_start()
{
    CPUQVM<double> qvm;
    qvm.init_state(kThreeQubitStart);
    // Puts the walker lists in their reset state, the same starting point for every walk row.
    qvm.reset_walker();
    return qvm;
}

// A gate on qubit 1 twice: the walk refuses it.
QGate twice_on_qubit_1()
{
    return QGate(GateType::CNOT, {1, 1}, {});
}

// H(0), X(1), then the gate on qubit 1 twice.
QCircuit refused_third_gate()
{
    QCircuit c;
    c << H(0) << X(1) << twice_on_qubit_1();
    return c;
}

// Quietens the diagnostic line some refusals write to standard error.
template <class F>
void without_diagnostics(F f)
{
    std::ostringstream sink;
    // The stream buffer is swapped back on both the normal and the exception path. Otherwise
    // `cerr` would keep pointing at `sink` after it is destroyed.
    std::streambuf* old = std::cerr.rdbuf(sink.rdbuf());
    try {
        f();
    } catch (...) {
        std::cerr.rdbuf(old);
        throw;
    }
    std::cerr.rdbuf(old);
}

// ------------------------------------------------------- operations that work

// X on qubit 1 exchanges the amplitudes of i and i xor 2.
void evolves_by_x1(StateVector& psi)
{
    // Snapshots first: (a0, a1, a2, a3) must become (a2, a3, a0, a1).
    const Amplitudes before = psi.column_values(0, 4);
    psi.update_by_evolve(circuit_of(X(1)));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(psi.at(i), before[i ^ 2]) << i;
}

// X on qubit 1 on both sides: rho'(i, j) = rho(i xor 2, j xor 2).
void evolves_by_x1(DensityMatrix& rho)
{
    // Snapshots first. For example, rho'(0,1) must equal rho(2,3), which is `before[11]`.
    const std::vector<cd> before = rho.row_major_values();
    rho.update_by_evolve(circuit_of(X(1)));
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(rho.at(i, j), before[(i ^ 2) * 4 + (j ^ 2)]) << i << "," << j;
}

void takes_another_2x2(Kraus& k)
{
    const size_t left = k.left().size();
    const CMatrix op = dense({{1.0, 2.0}, {3.0, 4.0}});
    // Side 0 is the left list, as the size check below confirms. The dimensions must stay 2 after
    // an accepted operator.
    k.push_back(op, 0);
    ASSERT_EQ(k.left().size(), left + 1);
    EXPECT_EQ(describe(k.left().back()), describe(op));
    EXPECT_EQ(k.get_output_dim(), 2u);
    EXPECT_EQ(k.get_input_dim(), 2u);
}

// X on qubit 2 of the stored start state: amplitudes i and i xor 4 exchange.
Amplitudes start_after_x2()
{
    // For example, `out[0]` = start[4] = 1 + i and `out[4]` = start[0] = 0.5.
    Amplitudes out(8);
    for (size_t i = 0; i < 8; ++i)
        out[i] = kThreeQubitStart[i ^ 4];
    return out;
}

void restarts_and_applies_x2(QStateCPU<double>& s)
{
    // Restarts from the stored start, so the check also proves the refused call left that stored
    // copy intact.
    s.init_state();
    s.apply_X(2);
    EXPECT_EQ(s.qubits_num, 3u);
    EXPECT_EQ(s.state, start_after_x2());
}

// The walk of X(2) on the register holding the start state.
void walks_x2(CPUQVM<double>& q)
{
    q.process_circuit(circuit_of(X(2)));
    EXPECT_EQ(q.qstate.state, start_after_x2());
}

void runs_x2_from_the_start_state(CPUQVM<double>& q)
{
    // One shot of X(2) from the stored start. With no measurement, the counts stay empty.
    q.run(program_of(circuit_of(X(2))), 1, NoiseModel());
    EXPECT_EQ(q.result.final_state, start_after_x2());
    EXPECT_TRUE(q.result.counts.empty()); // nothing measured
}

std::vector<RefusedCall> refused_calls()
{
    const StateVector psi = two_qubit_vector();
    const DensityMatrix rho = two_qubit_density();
    const Kraus kraus = two_by_two_kraus();

    // A Kraus whose operator lists were changed through left() / right() to
    // hold operators that push_back refuses, after ones it accepts.
    Kraus wrong_shape_late = two_by_two_kraus();
    wrong_shape_late.left().push_back(kThreeByThree);
    Kraus not_finite_late = two_by_two_kraus();
    not_finite_late.right().push_back(dense({{std::numeric_limits<double>::quiet_NaN(), 0.0}, {0.0, 1.0}}));
    Kraus dimensionless; // dimensions 0, operators of two shapes
    dimensionless.left() = {dense({{1.0, 0.0}, {0.0, 1.0}}), kThreeByThree};

    // Amplitudes 0.6 and 0.8i on basis states 1 and 3, with a result already holding {7}.
    const BasisRun failing_run{QProg(repeated_qubits()), {0.0, 0.6, 0.0, cd(0.0, 0.8)}, {cd(7.0)}};
    std::string out_of_range;
    // The row below matches only a `what()` equal to this text for index 5 in a two-element
    // vector.
    try {
        (void)Sizes(2).at(5); // the library's own text for this index
    } catch (const std::out_of_range& e) {
        out_of_range = e.what();
    }

    const QStateCPU<double> store = store_with_start();
    QStateCPU<double> narrower_than_register = store;
    // Claims 4 qubits while the stored start holds 8 amplitudes, which is 3 qubits.
    narrower_than_register.qubits_num = 4;
    QStateCPU<double> uncountable_register;
    // 2^64 amplitudes would not fit in a `size_t` count.
    uncountable_register.qubits_num = 64;
    // The matrix has i in its lower-left entry, so it differs from plain X.
    const DispatchCall dispatch{store, {0.0, 1.0, cd(0.0, 1.0), 0.0}};
    const CPUQVM<double> qvm = simulator_after_a_run();
    CPUQVM<double> qvm_without_start;
    // Runs without a stored start, so later rows see a simulator whose start was never set.
    qvm_without_start.run(program_of(circuit_of(H(1))), 1, NoiseModel());
    // Mid-circuit (qubit 0 is used again): the read-out table is read at the
    // measurement, and its only row is that of outcome 0.
    QMeasure one_row(0, 0);
    one_row.set_readout_probabilities({{1.0, 0.0}});
    QProg misread;
    // X(1) then X(0) makes the measurement on qubit 0 read 1, the outcome the one-row table lacks.
    misread << X(1) << X(0) << one_row << X(0);
    CPUQVM<double> measuring = qvm_without_start;
    // Measurements must collapse the register here rather than be deferred to the end.
    measuring.set_terminal_measure(false);
    measuring.qstate.qubits_num = 1;
    measuring.qstate.state = {0.1, std::sqrt(0.99)}; // outcome 1 but for a draw below 0.01

    return {
        refuses<std::runtime_error>(
            "QStateCPU::init_state (fewer amplitudes than 2^n)", store,
            [](QStateCPU<double>& s) {
                // Two qubits need 4 amplitudes and only 3 are given.
                s.init_state(2, {1.0, 0.0, 0.0});
            },
            "Error: init_state size.", restarts_and_applies_x2),
        refuses<std::runtime_error>(
            "QStateCPU::init_state (more qubits than the amplitudes hold)", store,
            [](QStateCPU<double>& s) {
                // Four qubits need 16 amplitudes.
                s.init_state(4, {1.0, 0.0, 0.0});
            },
            "Error: init_state size.", restarts_and_applies_x2),
        refuses<MemoryRefusal>(
            "QStateCPU::init_state (memory)", store,
            [](QStateCPU<double>& s) {
                // 2^45 complex doubles of 16 bytes each make 2^49 bytes. The expected text reports
                // that the state does not fit.
                s.init_state(45, {1.0, 0.0});
            },
            "a state of 45 qubits does not fit in the memory of this machine", restarts_and_applies_x2),
        refuses<MemoryRefusal>(
            "QStateCPU::init_state (memory, no amplitudes)", store, [](QStateCPU<double>& s) { s.init_state(45, {}); },
            "a state of 45 qubits does not fit in the memory of this machine", restarts_and_applies_x2),
        refuses<std::runtime_error>(
            "QStateCPU::init_state() (stored state narrower than the register)", narrower_than_register,
            [](QStateCPU<double>& s) { without_diagnostics([&] { s.init_state(); }); }, "init_state qubits num error.",
            [](QStateCPU<double>& s) {
                // The refused call must have left `qubits_num` at 4. It is set back to 3 by hand
                // so the restart matches the three-qubit stored start.
                s.qubits_num = 3;
                restarts_and_applies_x2(s);
            }),
        refuses<MemoryRefusal>(
            "QStateCPU::init_state() (register beyond any index)", uncountable_register,
            [](QStateCPU<double>& s) { s.init_state(); },
            "a state of 64 qubits does not fit in the memory of this machine",
            [](QStateCPU<double>& s) {
                // With no stored start, restarting two qubits gives |00>.
                s.qubits_num = 2;
                s.init_state();
                EXPECT_EQ(s.state, (Amplitudes{1.0, 0.0, 0.0, 0.0}));
            }),
        refuses<std::runtime_error>(
            "QStateCPU::apply_single_qubit_gate (a code it has no kernel for), daggered", dispatch,
            [](DispatchCall& c) { c.store.apply_single_qubit_gate(0, c.matrix, true, GateType::CNOT); },
            "Error: gate type: 26",
            [](DispatchCall& c) {
                c.store.apply_single_qubit_gate(2, c.matrix, false, GateType::X);
                EXPECT_EQ(c.store.state, start_after_x2());
            }),
        refuses<std::runtime_error>(
            "QStateCPU::apply_double_qubit_gate (a code it has no kernel for), daggered", dispatch,
            [](DispatchCall& c) { c.store.apply_double_qubit_gate(0, 1, c.matrix, true, GateType::X); },
            "Error: gate type: 5",
            [](DispatchCall& c) {
                c.store.apply_single_qubit_gate(2, c.matrix, false, GateType::X);
                EXPECT_EQ(c.store.state, start_after_x2());
            }),
        refuses<std::runtime_error>(
            "QStateCPU::get_expectation_value (three qubits)", dispatch,
            [](DispatchCall& c) { without_diagnostics([&] {
                                      // Three qubits, where the row label names this a refusal of
                                      // `get_expectation_value`.
                                      c.store.get_expectation_value({0, 1, 2}, c.matrix);
                                  }); },
            "get_expectation_value error",
            [](DispatchCall& c) {
                // The identity on qubit 1 gives the squared norm 0.25 + 0.0625 + 0.015625 + 2 + 4
                // + 9 = 15.328125, exact in binary, so `EXPECT_EQ` may compare it.
                Amplitudes identity = {1.0, 0.0, 0.0, 1.0};
                double norm = 0.0;
                for (const cd& a : kThreeQubitStart)
                    norm += std::norm(a);
                EXPECT_EQ(c.store.get_expectation_value({1}, identity), norm);
            }),

        refuses<std::runtime_error>(
            "CPUQVM::init_state (5 amplitudes)", qvm,
            [](CPUQVM<double>& q) {
                // Five is not a power of two, so no qubit count fits.
                q.init_state({1.0, 0.0, 0.0, 0.0, 0.0});
            },
            "Error: init_state size.", runs_x2_from_the_start_state),
        refuses<std::runtime_error>(
            "CPUQVM::run (program wider than the start state)", qvm,
            [](CPUQVM<double>& q) {
                // X(3) needs four qubits while the stored start holds three.
                without_diagnostics([&] { q.run(program_of(circuit_of(X(3))), 5, NoiseModel()); });
            },
            "init_state qubits num error.", runs_x2_from_the_start_state),
        refuses<std::runtime_error>(
            "CPUQVM::run (a gate refused after others ran)", qvm,
            [](CPUQVM<double>& q) {
                QProg p;
                // H(0) and X(1) come before the refused gate. The image check proves the state and
                // result show no trace of them.
                p << H(0) << X(1) << QGate(GateType::CNOT, {1, 1}, {});
                without_diagnostics([&] { q.run(p, 5, NoiseModel()); });
            },
            kRepeated, runs_x2_from_the_start_state),
        refuses<MemoryRefusal>(
            "CPUQVM::run (memory)", qvm_without_start,
            [](CPUQVM<double>& q) { q.run(program_of(circuit_of(X(50))), 1, NoiseModel()); },
            "a state of 51 qubits does not fit in the memory of this machine",
            [](CPUQVM<double>& q) {
                // Without a stored start the run begins at |00>, and X(1) moves the 1 to index 2.
                q.run(program_of(circuit_of(X(1))), 1, NoiseModel());
                EXPECT_EQ(q.result.final_state, (Amplitudes{0.0, 0.0, 1.0, 0.0}));
            }),
        refuses<std::runtime_error>(
            "CPUQVM::run (a read-out table without the outcome's row, shot by shot)", qvm_without_start,
            [misread](CPUQVM<double>& q) { q.run(misread, 4, NoiseModel()); },
            "Measure readout table has no row for the measured value 1.",
            [](CPUQVM<double>& q) {
                q.run(program_of(circuit_of(X(1))), 1, NoiseModel());
                EXPECT_EQ(q.result.final_state, (Amplitudes{0.0, 0.0, 1.0, 0.0}));
            }),
        refuses<std::runtime_error>(
            "QuantumState::process_measure (a read-out table without the outcome's row)", measuring,
            [one_row](CPUQVM<double>& q) {
                // The same seed in both calls gives the same draw, so the working call measures
                // the outcome 1 that the refused call could not read out.
                sampling_random_engine().seed(7);
                q.process_measure(one_row);
            },
            "Measure readout table has no row for the measured value 1.",
            [](CPUQVM<double>& q) {
                QMeasure plain(0, 0);
                sampling_random_engine().seed(7);
                q.process_measure(plain);
                EXPECT_EQ(q.qstate.state, (Amplitudes{0.0, 1.0})); // sqrt(0.99) / sqrt(1 - 0.01)
                EXPECT_TRUE(q.result.cbit_values.at(0));
            }),

        refuses<std::runtime_error>(
            "StateVector::update_by_evolve (circuit wider than the state)", psi,
            [](StateVector& s) { s.update_by_evolve(circuit_of(X(2))); },
            "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():8\ndim():4\n",
            [](StateVector& s) { evolves_by_x1(s); }),
        refuses<std::runtime_error>(
            "StateVector::update_by_evolve (simulator refuses a gate)", psi,
            [](StateVector& s) { s.update_by_evolve(repeated_qubits()); }, kRepeated,
            [](StateVector& s) { evolves_by_x1(s); }),
        refuses<MemoryRefusal>(
            "StateVector::update_by_evolve (memory)", psi,
            [](StateVector& s) { s.update_by_evolve(circuit_of(X(50))); },
            "a state of 51 qubits does not fit in the memory of this machine",
            [](StateVector& s) { evolves_by_x1(s); }),
        refuses<MemoryRefusal>(
            "StateVector::update_by_evolve (qubit index past any width)", psi,
            [](StateVector& s) { s.update_by_evolve(circuit_of(X(62))); },
            "a circuit on qubit 62 is wider than any state or unitary this machine can hold",
            [](StateVector& s) { evolves_by_x1(s); }),

        refuses<std::runtime_error>(
            "DensityMatrix::update_by_evolve (circuit wider than the state)", rho,
            [](DensityMatrix& s) { s.update_by_evolve(circuit_of(X(2))); },
            "\nError:\n\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n"
            "\t<Requstment> circuit's qbits must be in systems's qbits. \n"
            "\t<Problem> Here, some qbits of circuit are in system..\n",
            [](DensityMatrix& s) { evolves_by_x1(s); }),
        refuses<std::runtime_error>(
            "DensityMatrix::update_by_evolve (circuit narrower than the state)", rho,
            [](DensityMatrix& s) { s.update_by_evolve(circuit_of(H(0))); },
            "Error.\n\t<Code Pos> MatrixInterface matrix_multply_on_left\n"
            "\t<Request> col_total() == other.row_total() \n\t<Problem>Here,col_total() != other.row_total()\n",
            [](DensityMatrix& s) { evolves_by_x1(s); }),
        refuses<std::runtime_error>(
            "DensityMatrix::update_by_evolve (simulator refuses a gate)", rho,
            [](DensityMatrix& s) { s.update_by_evolve(repeated_qubits()); }, kRepeated,
            [](DensityMatrix& s) { evolves_by_x1(s); }),
        refuses<MemoryRefusal>(
            "DensityMatrix::update_by_evolve (memory of its square form)", DensityMatrix(20),
            [](DensityMatrix& s) { s.update_by_evolve(circuit_of(X(19))); },
            "a state of 20 qubits does not fit in the memory of this machine",
            [](DensityMatrix& s) {
                // Checks only entry (0,0) and purity, reads that stay small on a 20-qubit matrix.
                EXPECT_EQ(s.at(0, 0), cd(1.0));
                EXPECT_EQ(s.purity(), cd(1.0));
            }),

        refuses<std::runtime_error>(
            "Kraus::push_back (shape)", kraus,
            [](Kraus& k) {
                // A 2 x 3 operator for a Kraus whose operators are 2 x 2.
                k.push_back(dense({{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}), 0);
            },
            push_back_block(), takes_another_2x2),
        refuses<std::invalid_argument>(
            "Kraus::push_back (not finite)", kraus,
            [](Kraus& k) {
                // Side 1 with infinity at (1,1). The text must name that entry.
                k.push_back(dense({{1.0, 0.0}, {0.0, std::numeric_limits<double>::infinity()}}), 1);
            },
            "Kraus: the operator entry at (1, 1) is not finite; channel operators must hold finite numbers only",
            takes_another_2x2),
        refuses<std::runtime_error>(
            "Kraus::append (dimensions differ)", kraus, [](Kraus& k) { k.append(Kraus(kThreeByThree)); },
            push_back_block(), takes_another_2x2),
        refuses<std::runtime_error>(
            "Kraus::append (an operator of another shape after accepted ones)", kraus,
            [wrong_shape_late](Kraus& k) { k.append(wrong_shape_late); }, push_back_block(), takes_another_2x2),
        refuses<std::invalid_argument>(
            "Kraus::append (a non-finite right operator after accepted ones)", kraus,
            [not_finite_late](Kraus& k) { k.append(not_finite_late); },
            "Kraus: the operator entry at (0, 0) is not finite; channel operators must hold finite numbers only",
            takes_another_2x2),
        refuses<std::runtime_error>(
            "Kraus::append (to an empty Kraus, whose dimensions the first operator would set)", Kraus(),
            [dimensionless](Kraus& k) { k.append(dimensionless); }, push_back_block(), takes_another_2x2),

        refuses<std::runtime_error>(
            "Reshape::init (totals differ)", CSquareMatrix::Reshape({2, 3}, {3, 2}),
            [](CSquareMatrix::Reshape& r) { r.init({2}, {3}); },
            "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape > init }, "
            "{Problem: The input parameters are incorrect. > src_total must equal dst_total}",
            [](CSquareMatrix::Reshape& r) {
                // Totals are 6 for {2, 3} and 3 for {3}. The shape built by the constructor must
                // survive and still map indices.
                EXPECT_EQ(r.get_src_idxs({1, 0}, false), (Sizes{0, 2}));
            }),
        refuses<std::out_of_range>(
            "inverse_permutation (index outside the list)", Sizes{7, 8, 9},
            [](Sizes& out) {
                // Index 5 lies outside a two-element list. `out` starts as {7, 8, 9} so a partial
                // write would show.
                inverse_permutation(out, {0, 5});
            },
            out_of_range,
            [](Sizes& out) {
                // Inverting {1, 2, 0}: entry 0 holds 1 so inv[1] = 0, entry 1 holds 2 so inv[2] =
                // 1, and entry 2 holds 0 so inv[0] = 2.
                inverse_permutation(out, {1, 2, 0});
                EXPECT_EQ(out, (Sizes{2, 0, 1}));
            }),

        refuses<std::runtime_error>(
            "evolve_basis_state (the run refuses the program)", failing_run,
            [](BasisRun& r) { evolve_basis_state(r.program, r.basis, r.result); }, kRepeated,
            [](BasisRun& r) {
                // X on qubit 1 exchanges amplitudes i and i xor 2 of the basis kept.
                QProg x1(circuit_of(X(1)));
                evolve_basis_state(x1, r.basis, r.result);
                // result[1] = basis[3] = 0.8i and result[3] = basis[1] = 0.6. Indices 0 and 2 take
                // the zeros.
                EXPECT_EQ(r.result, (Amplitudes{0.0, cd(0.0, 0.8), 0.0, 0.6}));
            }),
    };
}

// The walker checks the gates of a walk before it runs any of them.
std::vector<RefusedCall> refused_walks()
{
    const CPUQVM<double> walker = walker_on_start();
    CPUQVM<double> walker_controlled_by_1 = walker;
    // X(1) targets qubit 1, which is already a walker control, so the walk refuses it with the
    // repeated-qubit text.
    walker_controlled_by_1.controls = {1};
    CPUQVM<double> walker_shot_by_shot = walker; // measurements collapse the register
    walker_shot_by_shot.set_terminal_measure(false);

    return {
        refuses<std::runtime_error>(
            "QuantumState::process_circuit (the third gate refused)", walker,
            [](CPUQVM<double>& q) { without_diagnostics([&] { q.process_circuit(refused_third_gate()); }); }, kRepeated,
            walks_x2),
        refuses<std::runtime_error>(
            "QuantumState::process_circuit (a target among the walker's controls)", walker_controlled_by_1,
            [](CPUQVM<double>& q) {
                QCircuit c;
                c << H(0) << X(1);
                without_diagnostics([&] { q.process_circuit(c); });
            },
            kRepeated,
            [](CPUQVM<double>& q) {
                // Clears the controls so the walk of X(2) runs unconditioned, as `walks_x2`
                // expects.
                q.controls.clear();
                walks_x2(q);
            }),
        refuses<std::runtime_error>(
            "QuantumState::process_operations (the third gate refused)", walker,
            [](CPUQVM<double>& q) {
                without_diagnostics([&] { q.process_operations({H(0), X(1), twice_on_qubit_1()}); });
            },
            kRepeated, walks_x2),
        refuses<std::runtime_error>(
            "QuantumState::process_operations (backwards: the first gate refused last)", walker,
            [](CPUQVM<double>& q) {
                // The `true` flag walks the list from the end, so the refused gate is reached
                // after X(1) and H(0).
                without_diagnostics([&] { q.process_operations({twice_on_qubit_1(), X(1), H(0)}, true); });
            },
            kRepeated, walks_x2),
        refuses<std::runtime_error>(
            "QuantumState::process_operations (in a circuit and a plain sub-program, after measurements)",
            walker_shot_by_shot,
            [](CPUQVM<double>& q) {
                QProg inner;
                // X(2) and a measurement of qubit 2 run before the refused gate. Each would change
                // the register or cbits if the walk started before checking.
                inner << X(2) << QMeasure(2, 1) << refused_third_gate();
                without_diagnostics([&] {
                    q.process_operations({circuit_of(H(1)), QMeasure(1, 0), QProgNode(inner)});
                });
            },
            kRepeated, walks_x2),
        refuses<std::runtime_error>(
            "QuantumState::process_prog (the third gate refused)", walker,
            [](CPUQVM<double>& q) { without_diagnostics([&] { q.process_prog(QProg(refused_third_gate())); }); },
            kRepeated, walks_x2),
        refuses<std::runtime_error>(
            "QuantumState::process_prog (a gate without its parameter, after others)", walker,
            [](CPUQVM<double>& q) {
                QProg p;
                // RX given no parameter. The expected text names the count required and the count
                // given.
                p << H(0) << X(1) << QGate(GateType::RX, {2}, {});
                q.process_prog(p);
            },
            "Gate RX needs 1 parameter(s), but 0 were given.", walks_x2),
    };
}

} // namespace

TEST(RefusedCalls, LeaveEveryFieldAsItWasAndTheObjectUsable)
{
    // Both tables run in one test, so every row shares the same check loop.
    std::vector<RefusedCall> rows = refused_calls();
    for (RefusedCall& row : refused_walks())
        rows.push_back(std::move(row));
    for (const RefusedCall& row : rows) {
        // Names the failing row in any failure message, as the rows are otherwise
        // indistinguishable.
        SCOPED_TRACE(row.member);
        try {
            row.check();
        } catch (const std::exception& e) {
            // An exception escaping `check()` becomes a failure of this row, and the loop goes on
            // to the remaining rows.
            ADD_FAILURE() << "unexpected exception: " << e.what();
        }
    }
}

// Shot-by-shot runs refused in whichever shot first reads qubit 0 as 1 (its
// read-out table has no row for 1), under six seeds of the sampling engine. Each
// start holds the register differently: a copy of the stored start state (rebuilt
// after the refusal, not kept), set by hand, or empty after a run.
TEST(RefusedCalls, RunsRefusedInAnyShotLeaveTheSimulatorAsItWas)
{
    // Amplitudes sit at indices 0 and 1, so qubit 0 reads 1 with probability 1/2 in each shot, and
    // a seed whose 40 shots never read 1 is a 2^-40 case.
    const Amplitudes plus_zero = {std::sqrt(0.5), std::sqrt(0.5), 0.0, 0.0}; // qubit 0 in |+>
    QMeasure one_row(0, 0);
    one_row.set_readout_probabilities({{1.0, 0.0}});
    // From the start state (qubit 0 in |+>), and from |00> with H on qubit 0.
    QProg misread_start, misread_zero;
    // The H gates on qubit 1 around the measurement make any state left by a partial run differ
    // from the start.
    misread_start << H(1) << one_row << H(1);
    misread_zero << H(0) << one_row << H(1);
    // Set on both programs so measurements are sampled shot by shot, letting the refusal come in a
    // later shot than the first.
    misread_start.shot_by_shot = misread_zero.shot_by_shot = true;

    CPUQVM<double> start_copy;
    start_copy.init_state(plus_zero);
    CPUQVM<double> set_by_hand;
    set_by_hand.qstate.qubits_num = 2;
    // Written into the register directly, with no stored start behind it.
    set_by_hand.qstate.state = {0.0, 0.0, cd(0.0, 0.6), 0.8};
    CPUQVM<double> after_a_run;
    after_a_run.init_state(plus_zero);
    // After this run the register is left as the run leaves it, which is the third start's case.
    after_a_run.run(program_of(circuit_of(X(1))), 1, NoiseModel());

    // From `plus_zero`, X(1) moves the amplitudes at 0 and 1 to 2 and 3.
    const auto runs_x1 = [plus_zero](CPUQVM<double>& q) {
        q.init_state(plus_zero);
        q.run(program_of(circuit_of(X(1))), 2, NoiseModel());
        EXPECT_EQ(q.result.final_state, (Amplitudes{0.0, 0.0, std::sqrt(0.5), std::sqrt(0.5)}));
    };
    // Holds references to the simulators and programs above, which outlive the loop.
    struct Start {
        const char* name;
        const CPUQVM<double>& qvm;
        const QProg& program;
    };
    for (const Start& start : {Start{"register a copy of the start", start_copy, misread_start},
                               Start{"register set by hand", set_by_hand, misread_zero},
                               Start{"register empty after a run", after_a_run, misread_start}})
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(start.name) + ", seed " + std::to_string(seed));
            // Built and checked at once for each seed, so each of the 18 combinations is its own
            // row.
            refuses<std::runtime_error>(
                "CPUQVM::run (shot by shot, a read-out table without the outcome's row)", start.qvm,
                [&start, seed](CPUQVM<double>& q) {
                    // Seeded inside the refused call, so each seed fixes which shot first reads 1.
                    sampling_random_engine().seed(seed);
                    q.run(start.program, 40, NoiseModel());
                },
                "Measure readout table has no row for the measured value 1.", runs_x1)
                .check();
        }
}
