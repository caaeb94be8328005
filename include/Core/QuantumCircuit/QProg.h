// QProg and its operations: measurement (QMeasure), Kraus operation (QKarus),
// classical conditions and the program itself.
//
// A program is an ordered list of QProgNode operations. It is plain (kind 3),
// a branch (kind 0: only sub-programs, operation i guarded by branch_exps[i])
// or a qwhile loop (kind 1: operation 0, a sub-program, is the body, repeated
// while loop_condition holds). Constructors make plain programs; a branch or
// loop program is built by writing kind, branch_data / loop_condition and its
// sub-programs directly.
//
// Circuits inside a program are expanded through QCircuit::gates (segments
// resolved, adjoint order already stored), never reversed again.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

namespace Tavrin3 {

// Measurement of one qubit into one classical bit. The QOperation part keeps
// the name "unknown", kind 1 and empty qubit lists.
class QMeasure : public QOperation {
public:
    size_t measured_qubit = 0;
    size_t cbit_index = 0;
    // Row r: weights of recording 0 and 1 when the measured value is r.
    std::vector<std::vector<double>> readout_table{{1.0, 0.0}, {0.0, 1.0}};

    QMeasure(size_t qubit, const size_t& cbit);
    QMeasure(const QMeasure&) = default;
    QMeasure(QMeasure&&) noexcept = default;
    QMeasure& operator=(const QMeasure& other);
    QMeasure& operator=(QMeasure&&) noexcept = default;
    ~QMeasure() = default;

    size_t qubit() const { return measured_qubit; }
    // The classical-bit index.
    size_t cbit() const { return cbit_index; }
    std::vector<std::vector<double>>& readout_probabilities() { return readout_table; }
    const std::vector<std::vector<double>>& readout_probabilities() const { return readout_table; }
    // Replaces the table by a copy of the argument; rows are not checked.
    void set_readout_probabilities(const std::vector<std::vector<double>>& table);
    // {qubit}
    std::vector<size_t> qubits() const { return {measured_qubit}; }
};

// A Kraus operation: one of the operators is applied, chosen at random, when
// the program runs. Build it as an aggregate: QKarus{qubits, operators}.
// Each operator is the flat column-major matrix of 2^k x 2^k entries for k
// qubits: entry c * 2^k + r holds element (r, c). Bit 0 of r and c belongs to
// karus_qubits[0]. The order of the operators matters to the simulator.
struct QKarus {
    std::vector<size_t> karus_qubits;
    std::vector<std::vector<std::complex<double>>> karus_matrices;

    std::vector<size_t> qubits() const { return karus_qubits; }
    std::vector<std::vector<std::complex<double>>>& kraus_matrices() { return karus_matrices; }
    const std::vector<std::vector<std::complex<double>>>& kraus_matrices() const { return karus_matrices; }
};

// A condition on classical bits: holds when every listed bit is 1 (an empty
// list always holds). In a branch list, `unconditional` takes the branch
// without looking at the bits; loops ignore it.
struct CbitCondition {
    std::vector<size_t> cbits;
    bool unconditional = false;
    size_t value = 0; // carried along, read by nothing
};

struct BranchData {
    std::vector<CbitCondition> branch_exps;   // one per operation of the branch program
    std::optional<std::set<size_t>> cbit_set; // carried along, read by nothing
};

class QProg;

// Alternatives, in this order: 0 gate, 1 circuit, 2 Kraus operation,
// 3 measurement, 4 sub-program.
using QProgNode = std::variant<QGate, QCircuit, QKarus, QMeasure, QProg>;

class QProg {
public:
    static constexpr std::int32_t branch_kind = 0;
    static constexpr std::int32_t qwhile_kind = 1;
    static constexpr std::int32_t plain_kind = 3;

    // Cache of the used qubits: first-seen order, size = highest + 1,
    // scanned_count = leading operations already folded in.
    QuantumRegister qubit_register;
    std::vector<QProgNode> operations;
    // "QProg_<n>" for a new program; copies keep the source's name.
    std::string name;
    std::int32_t kind = plain_kind;
    std::optional<BranchData> branch_data;       // present in a branch program
    std::optional<CbitCondition> loop_condition; // present in a qwhile program
    // Run once per shot instead of simulating once and sampling.
    bool shot_by_shot = false;

    // Empty plain program with room for 2000 operations; draws its name from
    // make_unique_name("QProg").
    QProg();
    // Plain program whose one operation is a copy of the circuit; draws its own
    // name, reserves nothing.
    explicit QProg(const QCircuit& circuit);

    // A copy (and an assignment, made as a copy that then replaces this program) is
    // refused, before anything is allocated, when it does not fit beside what the
    // process holds: MemoryRefusal "a circuit of N gates does not fit in the memory of
    // this machine" for a program of gates only (N its gates at every depth), "a
    // program of N operations ..." otherwise (its gates, measurements and Kraus
    // operations at every depth). Nested circuits and programs are counted with it.
    QProg(const QProg&);
    QProg(QProg&&) noexcept;
    QProg& operator=(const QProg&);
    QProg& operator=(QProg&&) noexcept;
    ~QProg();

    // Append a copy; the qubit cache then rescans only the new operations. A circuit
    // or a program is refused as a copy (MemoryRefusal, nothing changes), its copy and
    // the list's growth counted together; a list grown to a new capacity is checked
    // where it reallocates (the new list beside the old).
    QProg& operator<<(const QGate& gate);
    QProg& operator<<(QGate&& gate); // the gate itself, moved in
    QProg& operator<<(const QCircuit& circuit);
    QProg& operator<<(const QKarus& karus);
    QProg& operator<<(const QMeasure& measure);
    // Append a copy as a sub-program; a set shot-by-shot flag carries over
    // (a clear one never clears this program's).
    QProg& append_subprogram(const QProg& program);

    // Throws std::runtime_error "The prog is not branch qprog. Shouldn't use
    // branch_exps()" without branch data.
    std::vector<CbitCondition>& branch_exps();
    const std::vector<CbitCondition>& branch_exps() const;

    // Plain program: operations with circuits replaced by their gates and plain
    // sub-programs dissolved (recursively); branch and loop sub-programs kept
    // as they are. Branch or loop program: a copy of its operations.
    std::vector<QProgNode> expand_operations() const;
    // Like expand_operations for every kind, but branch and loop sub-programs
    // become their flatten().
    std::vector<QProgNode> flatten_operations() const;
    // Plain: a new plain program (new name, flag clear) of flatten_operations().
    // Branch or loop: a copy (name, kind, conditions, flag kept) whose
    // sub-programs are each flattened; any other operation there throws
    // std::bad_variant_access.
    QProg flatten() const;
    // Every gate at any depth (circuits resolved, all branches and loop bodies
    // included), in operation order; two_qubit_only keeps gates on exactly two
    // qubits (targets plus controls).
    std::vector<QGate> gates(bool two_qubit_only = false) const;
    // Copies of this program's own top-level measurements.
    std::vector<QProgNode> measure_operations() const;
    // Each of expand_operations, flatten_operations, flatten, gates and
    // measure_operations is refused (MemoryRefusal, as a copy) before it allocates
    // when what it makes does not fit beside what the process holds.

    // Folds the operations appended since the last refresh into the cache.
    void update_qubits();
    // Used qubits in first-seen order (sub-programs, measurements and Kraus
    // operations included).
    std::vector<size_t> qubits();
    // Highest used qubit + 1; 0 for a program that uses none.
    size_t qubits_num();

    // Gate fusion into blocks of at most n qubits (defined with the fusion code).
    QProg collect_nq_blocks(int n) const;

private:
    // Marks a copy whose size was checked (see the copy constructor).
    struct CheckedCopy;
    QProg(const QProg& other, const CheckedCopy&);
    // Appends a copy (or the operation itself, moved in) and marks the qubit cache stale.
    template <class Operation>
    QProg& _append(Operation&& operation);
};

// What bulk copies of a program allocate, counted from its operations.
struct ProgramFootprint {
    double operations = 0.0; // gates (a circuit's counted by its gates), measurements and
                             // Kraus operations, at every depth
    double gates = 0.0;      // gates at every depth, as gates() gives them
    double copy_bytes = 0.0; // a copy: the programs' own heap blocks and every operation's
    double gate_bytes = 0.0; // the gates' heap blocks once resolved (circuits' segments applied)
    double largest_circuit_bytes = 0.0; // the largest circuit's working copy while gates()
                                        // resolves it: its lists and its list of gates
    double dense_entries = 0.0; // entries of the gates' oracle matrices and the Kraus
                                // operators, at every depth
};
ProgramFootprint program_footprint(const QProg& program);

// What a new list of operations made from a program holds: its operations, and their
// heap blocks beside it (nested programs' own lists included).
struct Expansion {
    double nodes = 0.0;      // operations of the new list
    double operations = 0.0; // operations at every depth, gates counted one each
    double gates = 0.0;
    double bytes = 0.0;
    double largest_circuit_bytes = 0.0;
    double dense_entries = 0.0; // the program's, as ProgramFootprint counts them

    void add(const ProgramFootprint& f, double copied_bytes)
    {
        operations += f.operations;
        gates += f.gates;
        bytes += copied_bytes;
        dense_entries += f.dense_entries;
    }
};
// The list expand_operations makes, counted in one walk of the program, so that a
// caller can check its own copies of the dense entries before the list is made.
Expansion expand_operations_count(const QProg& program);
// expand_operations with the program's count made by expand_operations_count (the
// program unchanged since).
std::vector<QProgNode> expand_operations_counted(const QProg& program, const Expansion& counted);

} // namespace Tavrin3
