// A refused call on the circuit model changes nothing its caller can see. Each
// row builds a gate, circuit or program in a known state, makes a call that is
// refused, checks the exact exception type and text, then that every field of
// the object (nested circuits and the used-qubit cache included) is as it was,
// and that one operation still works on it afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/refused_call_table.h"

using namespace Tavrin3;
using Qubits = std::vector<size_t>;

namespace {

// ------------------------------------------------------------ object images

std::string describe(const Qubits& values)
{
    std::string out = "[";
    for (size_t v : values)
        out += " " + std::to_string(v);
    return out + " ]";
}

// Exact (hexadecimal) text of a number: equal texts mean equal bits.
std::string exact(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%a", x);
    return buf;
}

std::string describe(const QGate& g)
{
    std::string out = g.name + " kind " + std::to_string(g.kind) + " type " + std::to_string(g.type) + " t" +
                      describe(g.targets) + " c" + describe(g.controls) + " x" + describe(g.extra_indices) +
                      " dagger " + std::to_string(g.dagger_flag) + " params";
    for (double p : g.params)
        out += " " + exact(p);
    out += " oracle " + std::to_string(g.oracle_matrix.rows()) + "x" + std::to_string(g.oracle_matrix.cols());
    for (Eigen::Index i = 0; i < g.oracle_matrix.size(); ++i)
        out += " " + exact(g.oracle_matrix.data()[i].real()) + "," + exact(g.oracle_matrix.data()[i].imag());
    return out;
}

std::string describe(const QuantumRegister& r)
{
    return "register " + r.name + " size " + std::to_string(r.size) + " qubits " + describe(r.qubits) + " cached " +
           std::to_string(r.qubits_cached) + " scanned " + std::to_string(r.scanned_count);
}

std::string describe(const QCircuit& c)
{
    std::string out = "circuit " + c.name + " " + describe(c.qubit_register) + " covered " +
                      std::to_string(c.covered_count) + " dagger segments";
    for (const auto& s : c.dagger_segments)
        out += " (" + std::to_string(s.length) + "," + std::to_string(s.dagger) + ")";
    out += " control segments";
    for (const auto& s : c.control_segments)
        out += " (" + std::to_string(s.item_count) + "," + describe(s.controls) + ")";
    out += " items {";
    for (const auto& item : c.items) {
        if (const QGate* gate = std::get_if<QGate>(&item))
            out += "\n gate " + describe(*gate);
        else
            out += "\n " + describe(std::get<QCircuit>(item));
    }
    return out + " }";
}

// ---------------------------------------------------------------- the table

using refused_call_table::Action;
using refused_call_table::RefusedCall;

// A row of the table, the object written out by its describe() overload.
template <class E, class Obj>
RefusedCall refuses(const char* member, const Obj& start, Action<Obj> refused, std::string text,
                    Action<Obj> still_works)
{
    return refused_call_table::refuses<E, Obj>(
        member, [](const Obj& object) { return describe(object); }, start, refused, text, still_works);
}

// ----------------------------------------------------------------- fixtures

// X(0), then H(1) controlled by 4, both controlled by 5; then CNOT(0, 2) under
// no control of the circuit. The used-qubit cache is up to date.
QCircuit controlled_circuit()
{
    QCircuit c;
    c << X(0) << make_gate(GateType::H, {1}, {4}, {});
    c.apply_control({5});
    c << CNOT(0, 2);
    c.qubits();
    return c;
}

// The gates the circuit stands for, with their controls.
std::vector<std::string> gate_images(const QCircuit& c)
{
    std::vector<std::string> out;
    for (const QGate& g : c.gates())
        out.push_back(describe(g));
    return out;
}

QGate with_controls(QGate g, Qubits controls)
{
    g.controls = std::move(controls);
    return g;
}

// Another control over the whole circuit: every item is controlled by it.
void takes_control_6(QCircuit& c)
{
    c.apply_control({6});
    EXPECT_EQ(c.control_qubits(), (Qubits{5, 6}));
    const std::vector<std::string> want = {describe(with_controls(X(0), {5, 6})),
                                           describe(make_gate(GateType::H, {1}, {4, 5, 6}, {})),
                                           describe(with_controls(CNOT(0, 2), {6}))};
    EXPECT_EQ(gate_images(c), want);
}

// A circuit holding one nested circuit on qubit 0, with a control segment over
// it that names qubit 0 too, as a caller that writes the segments directly can
// make: resolving it makes the nested circuit refuse the control.
QCircuit nested_refusing_control()
{
    QCircuit inner;
    inner << X(0);
    QCircuit c;
    c << inner;
    c.control_segments.push_back(ControlSegment{1, {0}});
    c.qubits();
    return c;
}

// kMaxNesting levels: one more would pass the limit.
QCircuit deepest_circuit()
{
    QCircuit c;
    c << X(0);
    for (size_t level = 1; level < QCircuit::kMaxNesting; ++level) {
        QCircuit outer;
        outer << c;
        c = std::move(outer);
    }
    return c;
}

std::vector<RefusedCall> refused_calls()
{
    const QCircuit controlled = controlled_circuit();
    const QCircuit deepest = deepest_circuit();
    QGate barrier(GateType::BARRIER, {0, 1}, {}, {});
    barrier.controls = {3};

    return {
        refuses<std::runtime_error>(
            "QCircuit::apply_control (a later qubit of the list in use)", controlled,
            [](QCircuit& c) {
                c.apply_control({6, 7, 0});
            },
            "You have set an illegal control qubit 0.", takes_control_6),
        refuses<std::runtime_error>(
            "QCircuit::apply_control (the first qubit already a control)", controlled,
            [](QCircuit& c) { c.apply_control({5}); }, "You have set an illegal control qubit 5.", takes_control_6),
        refuses<std::runtime_error>(
            "QCircuit::apply_control (a control of an item)", controlled,
            [](QCircuit& c) {
                c.apply_control({9, 4});
            },
            "You have set an illegal control qubit 4.", takes_control_6),
        refuses<std::runtime_error>(
            "QCircuit::gates (a nested circuit refuses a control)", nested_refusing_control(),
            [](QCircuit& c) { c.gates(); }, "You have set an illegal control qubit 0.",
            [](QCircuit& c) {
                c.control_segments.clear();
                EXPECT_EQ(gate_images(c), std::vector<std::string>{describe(X(0))});
            }),
        refuses<std::length_error>(
            "QCircuit::operator<< (nesting past the limit)", controlled, [deepest](QCircuit& c) { c << deepest; },
            "QCircuit: nesting this circuit would make 201 levels of circuits, more than the limit of 200",
            [](QCircuit& c) {
                c << X(3);
                EXPECT_EQ(c.gates().back().targets, Qubits{3});
            }),
        refuses<std::runtime_error>(
            "QGate::apply_control (BARRIER)", barrier, [](QGate& g) { g.apply_control({2}); },
            "Gate BARRIER not support control.",
            [](QGate& g) {
                g.add_controls({3, 2});
                EXPECT_EQ(g.controls, (Qubits{3, 2}));
            }),
    };
}

} // namespace

TEST(CircuitRefusedCalls, LeaveEveryFieldAsItWasAndTheObjectUsable)
{
    for (const RefusedCall& row : refused_calls()) {
        SCOPED_TRACE(row.member);
        try {
            row.check();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
        }
    }
}
