// Gates on small states: each gate is prepared once (its bit masks and expanded
// matrix), then applied to any number of columns or states.
#include "Core/QuantumCircuit/GateListUnitary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "Core/Common/ParallelLoop.h"
#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

namespace {

// A gate made ready to run on a small state: the masks of its qubits' bits and,
// unless it is a CNOT, its matrix over them.
struct PreparedGate {
    enum Form { kOneQubit, kCnotForm, kDense } form = kOneQubit;
    std::vector<size_t> masks; // one qubit: its bit; CNOT: control, target; dense: ascending
    Eigen::MatrixXcd matrix;
    // Dense form: the union of the masks, and the offset of each local index from a
    // group's base (bit j of the local index is masks[j]).
    size_t all = 0;
    std::vector<size_t> offsets;
};

// Bit of a qubit in a state of dim amplitudes.
template <class BitOf>
size_t bit_mask(const BitOf& bit_of, size_t qubit, size_t dim)
{
    const int bit = bit_of(qubit);
    if (bit < 0 || bit >= 63 || (size_t{1} << bit) >= dim)
        throw std::out_of_range(circuit_messages::small_state_no_bit(qubit));
    return size_t{1} << bit;
}

template <class BitOf>
PreparedGate prepare_gate(const QGate& gate, const BitOf& bit_of, size_t dim)
{
    const auto gate_qubits = gate.qubits();
    if (gate_qubits.empty())
        throw std::runtime_error(circuit_messages::gate_list_no_qubit);
    PreparedGate prepared;
    for (size_t q : gate_qubits)
        prepared.masks.push_back(bit_mask(bit_of, q, dim));
    if (gate_qubits.size() == 2 && gate_descriptor(gate.gate_type()).form == GateForm::controlled_x) {
        prepared.form = PreparedGate::kCnotForm;
        return prepared;
    }
    // The expanded matrix is over the gate's qubits in ascending order.
    std::sort(prepared.masks.begin(), prepared.masks.end());
    const bool repeated = std::adjacent_find(prepared.masks.begin(), prepared.masks.end()) != prepared.masks.end();
    prepared.form = gate_qubits.size() == 1 ? PreparedGate::kOneQubit : PreparedGate::kDense;
    prepared.matrix = gate.matrix(true);
    const Eigen::Index side = Eigen::Index{1} << gate_qubits.size();
    if (prepared.matrix.rows() != side || prepared.matrix.cols() != side || repeated)
        throw std::runtime_error(circuit_messages::small_state_matrix_mismatch);
    if (prepared.form == PreparedGate::kDense) {
        const size_t k = prepared.masks.size();
        prepared.offsets.assign(size_t{1} << k, 0);
        for (size_t j = 0; j < k; ++j) {
            prepared.all |= prepared.masks[j];
            for (size_t v = 0; v < prepared.offsets.size(); ++v)
                if (v >> j & 1)
                    prepared.offsets[v] |= prepared.masks[j];
        }
    }
    return prepared;
}

// Applies the gate in place to the dim amplitudes at `state`.
void apply_prepared(const PreparedGate& gate, cplx* state, size_t dim)
{
    const Eigen::MatrixXcd& m = gate.matrix;
    switch (gate.form) {
    case PreparedGate::kOneQubit: {
        const size_t e = gate.masks[0];
        for (size_t i = 0; i < dim; ++i) {
            if (i & e)
                continue;
            const cplx a0 = state[i], a1 = state[i | e];
            state[i] = m(0, 0) * a0 + m(0, 1) * a1;
            state[i | e] = m(1, 0) * a0 + m(1, 1) * a1;
        }
        break;
    }
    case PreparedGate::kCnotForm: {
        const size_t control = gate.masks[0], target = gate.masks[1];
        for (size_t i = 0; i < dim; ++i)
            if ((i & control) && !(i & target))
                std::swap(state[i], state[i | target]);
        break;
    }
    case PreparedGate::kDense: {
        const std::vector<size_t>& offset = gate.offsets;
        const size_t all = gate.all, d = offset.size();
        std::vector<cplx> old(d);
        for (size_t base = 0; base < dim; ++base) {
            if (base & all)
                continue;
            for (size_t c = 0; c < d; ++c)
                old[c] = state[base | offset[c]];
            for (size_t v = 0; v < d; ++v) {
                cplx sum = 0;
                for (size_t c = 0; c < d; ++c)
                    sum += m(static_cast<Eigen::Index>(v), static_cast<Eigen::Index>(c)) * old[c];
                state[base | offset[v]] = sum;
            }
        }
        break;
    }
    }
}

} // namespace

Eigen::MatrixXcd gate_list_unitary(const std::vector<QGate>& gates, const std::vector<size_t>& qubits)
{
    const size_t k = qubits.size();
    check_operation_fits(DenseOperation::GateListUnitary, k);
    const size_t dim = size_t{1} << k;
    const auto bit_of = [&](size_t qubit) {
        const auto at = std::find(qubits.begin(), qubits.end(), qubit);
        return at == qubits.end() ? -1 : static_cast<int>(at - qubits.begin());
    };

    // Every failure lies in a gate's matrix or qubits, the same for every column: it
    // is raised here, before the parallel loop.
    std::vector<PreparedGate> prepared;
    prepared.reserve(gates.size());
    for (const QGate& gate : gates)
        prepared.push_back(prepare_gate(gate, bit_of, dim));

    Eigen::MatrixXcd unitary = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(dim));
    parallel::blocks(dim, dim, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            cplx* column = unitary.col(static_cast<Eigen::Index>(i)).data();
            column[i] = 1.0;
            for (const PreparedGate& gate : prepared)
                apply_prepared(gate, column, dim);
        }
    });
    return unitary;
}

void get_circuit_state(std::vector<cplx>& state, const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                       const std::unordered_map<size_t, int>& table)
{
    if (static_cast<double>(state.size()) != std::pow(2.0, static_cast<double>(qubits.size())))
        throw std::runtime_error(circuit_messages::small_state_size);
    const auto bit_of = [&](size_t qubit) { return table.at(qubit); };
    for (const QGate& gate : gates) {
        const size_t count = gate.qubits().size();
        if (count == 0 || count > 2)
            throw std::runtime_error(circuit_messages::small_state_gate_too_wide);
        apply_prepared(prepare_gate(gate, bit_of, state.size()), state.data(), state.size());
    }
}

} // namespace Tavrin3
