// QProgProcessor: the common part of the simulator's program walkers.
//
// The base dispatches every operation of a program to a virtual handler by its
// kind (gate, circuit, Kraus operation, measurement, sub-program), runs branch
// and loop sub-programs on classical-bit values, and owns the pre-pass that
// decides whether every measurement of a program is terminal (no later gate
// touches a measured qubit), so that a simulator may compute the final state
// once and sample it.
//
// Circuits are walked through QCircuit::gates(): the circuit model stores a
// daggered circuit in adjoint order already and resolves its dagger and
// control segments there, so the walker never reverses items itself. The
// walker's own `dagger` and `controls` are what a handler combines with each
// gate; they stay false / empty on every road of the simulator and are kept
// unchanged across process_circuit.
//
// Before a walk (process_operations, process_circuit, and so process_prog)
// changes anything, the gates it is sure to reach are checked as the walker's
// gate handler would check them (check_gate): a gate it would refuse is refused
// then, with the handler's own exception, and nothing has run. The check stops
// at the first operation whose passing cannot be known without running it (a
// Kraus operation, a branch or loop program, a measurement the handler may
// refuse); the gates after it are checked as they come.
#pragma once

#include <cstddef>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"

namespace Tavrin3 {

class QProgProcessor {
public:
    // A loop body runs at most this many times; a condition that still holds
    // afterwards fails the walk.
    static constexpr size_t max_loop_times = 10000;

    // Dagger state of the walk, combined by a gate handler with the gate's flag.
    bool dagger = false;
    // Control qubits handed down to gates, outermost first.
    std::vector<size_t> controls;
    // True while every measurement seen by the pre-pass is terminal.
    bool terminal_measure = false;
    // Qubit and classical bit of each recorded terminal measurement.
    std::vector<size_t> measure_qubits;
    std::vector<size_t> measure_cbits;

    QProgProcessor() = default;
    QProgProcessor(const QProgProcessor&) = default;
    QProgProcessor& operator=(const QProgProcessor&) = default;
    virtual ~QProgProcessor() = default;

    virtual void process_gate(const QGate& gate) = 0;
    // Fails in the base: "must be implemented by subclass.".
    virtual void process_karus(const QKarus& karus);
    virtual void process_measure(const QMeasure& measure) = 0;
    // Every gate of the circuit (segments resolved) goes to process_gate, in
    // order of application; `dagger` and `controls` are left as found.
    virtual void process_circuit(const QCircuit& circuit);
    // Fails in the base: "must be implemented by subclass.".
    virtual std::vector<bool> get_cbit_vals(const std::vector<size_t>& cbits);

    // Terminal-measurement pre-pass over an expanded operation list; stops as
    // soon as terminal_measure is false (the caller sets it first).
    void pre_process_operations(const std::vector<QProgNode>& operations);
    // Dispatches every operation by its kind, first to last (or last to first).
    void process_operations(const std::vector<QProgNode>& operations, bool reverse = false);
    // Runs a sub-program by its kind: branch, loop or plain.
    void process_prog(const QProg& prog);
    // Records a terminal measurement; a later measurement into the same
    // classical bit replaces the earlier one.
    void record_measure(const QMeasure& measure);

    bool is_terminal_measure() const { return terminal_measure; }
    void set_terminal_measure(bool value) { terminal_measure = value; }

    // Back to the start of a walk: dagger false, terminal_measure true, all
    // lists empty.
    void reset_walker();

protected:
    // Throws what process_gate would throw for the gate, changing nothing; the
    // base foresees nothing.
    virtual void check_gate(const QGate& gate) const;
    // Whether process_measure surely passes the measurement; the base is never sure.
    virtual bool measure_cannot_refuse(const QMeasure& measure) const;

    // True while a walk whose every gate check_gate passed runs.
    bool walk_checked() const { return walk_checked_; }

    // The gate's control qubits joined with the walker's, ascending, without repeats.
    std::vector<size_t> merged_controls(const QGate& gate) const;

    void pre_process_operation(const QProgNode& node);
    void pre_process_circuit(const QCircuit& circuit);
    void check_terminal_gate(const QGate& gate);
    [[noreturn]] void invalid_node();
    void process_node(const QProgNode& node);
    void process_branch(const QProg& prog);
    void process_qwhile(const QProg& prog);
    // True when every listed classical bit is set (an empty list holds).
    bool condition_holds(const std::vector<size_t>& cbits);

private:
    class CheckedWalk;

    // check_gate on every gate the walk of the operations (in the walk's
    // direction) surely reaches; false when it stopped at an operation it
    // cannot foresee.
    bool check_ahead(const std::vector<QProgNode>& operations, bool reverse) const;
    bool check_ahead(const QProgNode& node) const;

    // Set while a walk whose every gate was checked ahead runs: the walks it
    // starts (sub-programs, circuits) need no check of their own.
    bool walk_checked_ = false;
};

} // namespace Tavrin3
