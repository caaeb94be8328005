// The state-vector simulator: run, sampling, the gate handler, measurement and
// Kraus operations.
#include "Core/QuantumMachine/QuantumState.h"
#include "Core/Common/Complex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseCircuit.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/StringMemory.h"
#include "Core/QuantumMachine/CompileStep.h"
#include "Core/QuantumMachine/RandomEngine.h"
#include "Core/QuantumMachine/SimulatorMessages.h"

namespace Tavrin3 {

namespace {

using cvec = std::vector<cplx>;

[[noreturn]] void repeated_qubits()
{
    fail_with_diagnostic("QuantumState.cpp", 37,
                         "Tavrin3::QuantumState<class Tavrin3::QStateCPU<double> >::process_gate",
                         simulator_messages::repeated_qubits);
}

// Re-indexes a row-major operator whose local bit j belongs to qubits[j] so
// that bit j belongs to the j-th smallest qubit, the order of the dense kernels.
cvec to_ascending_qubit_order(const cvec& op, const std::vector<size_t>& qubits, const std::vector<size_t>& sorted)
{
    if (qubits == sorted)
        return op;
    const size_t k = qubits.size();
    const size_t d = size_t{1} << k;
    std::vector<size_t> position(k); // bit j of the sorted order -> bit of the given order
    for (size_t j = 0; j < k; ++j)
        position[j] = static_cast<size_t>(std::find(qubits.begin(), qubits.end(), sorted[j]) - qubits.begin());
    std::vector<size_t> given(d, 0);
    for (size_t x = 0; x < d; ++x)
        for (size_t j = 0; j < k; ++j)
            if (x >> j & 1)
                given[x] |= size_t{1} << position[j];
    cvec out(d * d);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            out[r * d + c] = op[given[r] * d + given[c]];
    return out;
}

bool contains(const std::vector<size_t>& list, size_t q)
{
    return std::find(list.begin(), list.end(), q) != list.end();
}

cvec scaled(cvec op, double factor)
{
    for (auto& z : op)
        z *= factor;
    return op;
}

} // namespace

std::string outcome_key(const std::map<size_t, bool>& cbit_values)
{
    std::string key;
    key.reserve(cbit_values.size());
    for (auto it = cbit_values.rbegin(); it != cbit_values.rend(); ++it)
        key.push_back(it->second ? '1' : '0');
    return key;
}

cvec to_row_major_vector(const Eigen::MatrixXcd& matrix)
{
    const size_t rows = static_cast<size_t>(matrix.rows());
    const size_t cols = static_cast<size_t>(matrix.cols());
    cvec out(rows * cols);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j)
            out[i * cols + j] = matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
    return out;
}

cvec transpose_flat_matrix(const cvec& matrix)
{
    const size_t s = matrix.size();
    size_t n = static_cast<size_t>(std::sqrt(static_cast<double>(s)));
    while (n * n > s)
        --n;
    while ((n + 1) * (n + 1) <= s)
        ++n;
    cvec out(s);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < n; ++k)
            out[i * n + k] = matrix[k * n + i];
    return out;
}

// ---------------------------------------------------------------- run

namespace {

// Entries of the last run's classical-bit and count maps that a simulator keeps
// aside until its next run (see settle_after_run).
constexpr size_t kMapEntriesKeptBetweenRuns = 256;

// Keys the counts take before their growth is first checked (at most 0.7 MiB), and
// the least growth checked after that: each check counts what the process holds.
constexpr size_t kCountsKeysUnchecked = 4096;
constexpr double kCountsGrowthCheckedBytes = resident_counted_from_bytes;
// Each check lets the counts grow by this fraction of their keys at least.
constexpr double kCountsGrowthFraction = 1.0 / 64.0;

// Bytes of one dense entry, the unit of the table of dense operations.
constexpr double kEntryBytes = 16.0;

} // namespace

template <class QState>
void QuantumState<QState>::run(QProg prog, size_t shots, NoiseModel noise_model)
{
    save_before_run();
    try {
        run_program(prog, shots, noise_model);
    } catch (...) {
        program_copies_entries_ = 0.0;
        restore_after_failed_run();
        throw;
    }
    program_copies_entries_ = 0.0;
    settle_after_run();
}

template <class QState>
void QuantumState<QState>::save_before_run() noexcept
{
    RunBackup& b = backup_;
    b.shots = result.shots;
    b.qubits_num = qstate.qubits_num;
    b.dagger = dagger;
    b.terminal_measure = terminal_measure;
    // The result takes the backup's maps, which the run empties where it empties
    // its result, and reuses their nodes at once.
    swap_lists_with_backup();
    b.final_state.swap(result.final_state);

    auto& reg = qstate.state;
    const auto& start = qstate.initial_state;
    if (reg.empty())
        b.register_before = RegisterBefore::empty;
    else if (qstate.has_initial_state && reg.size() == start.size() &&
             std::memcmp(reg.data(), start.data(), reg.size() * sizeof(reg[0])) == 0)
        b.register_before = RegisterBefore::start_copy; // the run starts its first shot in this buffer
    else {
        b.register_before = RegisterBefore::other;
        b.state = std::move(reg);
        reg.clear();
    }
}

template <class QState>
void QuantumState<QState>::restore_after_failed_run() noexcept
{
    RunBackup& b = backup_;
    result.shots = b.shots;
    swap_lists_with_backup();
    b.cbit_values.clear();
    b.counts.clear();
    decltype(qstate.state) last_shot; // what the failed run left as its final state
    last_shot.swap(result.final_state);
    result.final_state.swap(b.final_state);

    qstate.qubits_num = b.qubits_num;
    switch (b.register_before) {
    case RegisterBefore::empty:
        decltype(qstate.state)().swap(qstate.state);
        break;
    case RegisterBefore::start_copy:
        rebuild_start_copy(last_shot);
        break;
    case RegisterBefore::other:
        qstate.state = std::move(b.state);
        b.state.clear();
        break;
    }
    dagger = b.dagger;
    terminal_measure = b.terminal_measure;
}

// The result's qubit list and maps and the walker's lists, in and out of the backup.
template <class QState>
void QuantumState<QState>::swap_lists_with_backup() noexcept
{
    RunBackup& b = backup_;
    result.qubits.swap(b.qubits);
    result.cbit_values.swap(b.cbit_values);
    result.counts.swap(b.counts);
    controls.swap(b.controls);
    measure_qubits.swap(b.measure_qubits);
    measure_cbits.swap(b.measure_cbits);
}

// The register held a copy of the stored start state: the failed run left a buffer of
// that size in the register or, after a shot, in its final state (spare).
template <class QState>
void QuantumState<QState>::rebuild_start_copy(decltype(QState::state)& spare) noexcept
{
    auto& reg = qstate.state;
    const auto& start = qstate.initial_state;
    if (reg.capacity() < start.size())
        reg.swap(spare);
    if (reg.capacity() < start.size()) { // no buffer of the failed run is left: none is made here
        decltype(qstate.state)().swap(reg);
        return;
    }
    reg.assign(start.begin(), start.end()); // within capacity: no allocation
}

// A run that simulated no shot leaves the final state of the run before it, and the
// register as it found it.
template <class QState>
void QuantumState<QState>::settle_after_run() noexcept
{
    RunBackup& b = backup_;
    if (result.final_state.empty()) {
        result.final_state.swap(b.final_state);
        if (b.register_before == RegisterBefore::other)
            qstate.state = std::move(b.state);
    }
    decltype(b.final_state)().swap(b.final_state);
    decltype(b.state)().swap(b.state);
    // Small maps of the run before are left to the next run, which empties them
    // where it empties its result and reuses their nodes; large ones are freed now
    // rather than held between runs.
    if (b.cbit_values.size() > kMapEntriesKeptBetweenRuns)
        b.cbit_values.clear();
    if (b.counts.size() > kMapEntriesKeptBetweenRuns)
        b.counts.clear();
}

// The last run's final state and a register kept aside stay held all the while the
// run makes its register: its memory check counts them.
template <class QState>
size_t QuantumState<QState>::amplitudes_held_aside() const
{
    return backup_.final_state.capacity() + backup_.state.capacity();
}

template <class QState>
double QuantumState<QState>::amplitudes_held() const
{
    return qstate.amplitudes_in_store() + static_cast<double>(result.final_state.capacity()) +
           static_cast<double>(amplitudes_held_aside());
}

// The run's list of operations (and, for a large program, the compile step's list of
// its gates before it) copies the program's dense operations; a noisy shot holds
// two more copies at once (NoisyProgramOperations).
template <class QState>
void QuantumState<QState>::check_program_copies(double entries, size_t qubits, bool noisy)
{
    program_copies_entries_ = 0.0;
    if (entries == 0.0)
        return;
    const DenseOperation copies = noisy ? DenseOperation::NoisyProgramOperations : DenseOperation::ProgramOperations;
    check_entries_fit(copies, qubits, entries, amplitudes_held());
    program_copies_entries_ = operation_peak_entries(copies, entries, 0.0);
}

template <class QState>
double QuantumState<QState>::entries_held_while_walking() const
{
    return amplitudes_held() + program_copies_entries_;
}

template <class QState>
size_t QuantumState<QState>::held_aside_while_walking() const
{
    return amplitudes_held_aside() + static_cast<size_t>(program_copies_entries_);
}

// The register as init_state will make it, then the table and the draws beside it.
template <class QState>
void QuantumState<QState>::check_sampled_run(size_t shots) const
{
    const size_t held_beside_store = held_aside_while_walking();
    const double store_after = qstate.check_register(held_beside_store);
    if (!measure_qubits.empty())
        check_sample_fits(shots, store_after + static_cast<double>(held_beside_store));
}

template <class QState>
void QuantumState<QState>::check_sample_fits(size_t shots, double amplitudes_held) const
{
    const size_t m = measure_qubits.size();
    check_operation_fits(DenseOperation::ProbabilityTable, m, amplitudes_held);
    const double table =
        operation_peak_entries(DenseOperation::ProbabilityTable, std::ldexp(1.0, static_cast<int>(m)), 0.0);
    if (!operation_fits(DenseOperation::SampleDraws, static_cast<double>(shots), 0.0, amplitudes_held + table))
        throw MemoryRefusal(simulator_messages::sample_beyond_memory(shots));
}

template <class QState>
void QuantumState<QState>::run_program(QProg& prog, size_t shots, const NoiseModel& noise_model)
{
    reset_walker();
    counts_checked_up_to_ = kCountsKeysUnchecked;
    entries_held_while_counting_ = 0.0;
    const size_t n = prog.qubits_num();
    const bool noisy = noise_model.is_enabled();
    // The list of the result's qubits is the first thing made of the width.
    check_entries_fit(DenseOperation::QubitList, n, static_cast<double>(n), amplitudes_held());
    // One walk counts the program's dense entries and its list of operations.
    Expansion expansion = expand_operations_count(prog);
    check_program_copies(expansion.dense_entries, n, noisy);

    if (compile_large_programs && compiles_before_run(prog, n, noise_model)) {
        prog = compile_program(prog);
        expansion = expand_operations_count(prog);
        check_program_copies(expansion.dense_entries, n, noisy); // its fused blocks are dense
    }

    if (prog.shot_by_shot)
        terminal_measure = false;
    const std::vector<QProgNode> ops = expand_operations_counted(prog, expansion);
    pre_process_operations(ops);

    result.qubits.resize(n);
    std::iota(result.qubits.begin(), result.qubits.end(), size_t{0});
    result.clear();

    if (terminal_measure && !noisy) {
        qstate.qubits_num = n;
        check_sampled_run(shots);
        qstate.init_state(held_aside_while_walking());
        process_operations(ops);
        result.set_state(qstate.take_state());
        draw_samples(shots);
        return;
    }

    for (size_t shot = 0; shot < shots; ++shot) {
        // The final state of the shot before is replaced at the end of this one: its
        // buffer becomes this shot's register.
        if (qstate.state.empty())
            qstate.state.swap(result.final_state);
        qstate.qubits_num = n;
        qstate.init_state(held_aside_while_walking());
        if (noisy) {
            terminal_measure = false;
            const QProg& rewritten = NoiseCircuit::instance().add_noise(prog, noise_model);
            process_operations(rewritten.expand_operations());
        } else {
            process_operations(ops);
        }
        result.set_state(qstate.take_state());
        count_shot();
    }
}

template <class QState>
void QuantumState<QState>::count_shot()
{
    result.shots += 1;
    if (result.counts.size() >= counts_checked_up_to_)
        check_counts_growth();
    result.counts[outcome_key(result.cbit_values)] += 1;
}

// The counts may grow by a step of at least 4 MiB (so that the check counts what the
// process holds) and 1/64 of their keys, beside the simulator's amplitudes, a sampled
// run's table and draws, and the keys they hold.
template <class QState>
void QuantumState<QState>::check_counts_growth()
{
    const double keys = static_cast<double>(result.counts.size());
    // outcome_key reserves the key: it grows from the inline capacity.
    const double text = string_block_units(grown_string_capacity(result.cbit_values.size()));
    const double per_key = operation_peak_entries(DenseOperation::OutcomeCounts, 1.0, text);
    const double step =
        std::ceil(std::max(keys * kCountsGrowthFraction, kCountsGrowthCheckedBytes / (kEntryBytes * per_key)));
    const double held = entries_held_while_walking() + entries_held_while_counting_ + keys * per_key;
    if (!operation_fits(DenseOperation::OutcomeCounts, step, step * text, held))
        throw MemoryRefusal(simulator_messages::counts_beyond_memory(result.counts.size()));
    counts_checked_up_to_ = result.counts.size() + static_cast<size_t>(step);
}

template <class QState>
void QuantumState<QState>::sample_measurements(size_t shots)
{
    if (measure_qubits.empty())
        return;
    check_sample_fits(shots, amplitudes_held());
    // The counts may hold a run's keys already: their next growth is checked.
    counts_checked_up_to_ = std::max(kCountsKeysUnchecked, result.counts.size());
    draw_samples(shots);
}

template <class QState>
void QuantumState<QState>::draw_samples(size_t shots)
{
    if (measure_qubits.empty())
        return;
    const size_t m = measure_qubits.size();
    const std::vector<double> p = result.get_prob_list(measure_qubits);

    std::vector<double> draws(shots);
    // The table and the draws are held while the counts grow.
    struct HeldWhileCounting {
        double& entries;
        ~HeldWhileCounting() { entries = 0.0; }
    } held{entries_held_while_counting_};
    held.entries = operation_peak_entries(DenseOperation::ProbabilityTable, static_cast<double>(p.size()), 0.0) +
                   operation_peak_entries(DenseOperation::SampleDraws, static_cast<double>(shots), 0.0);
    for (auto& u : draws)
        u = uniform_draw(sampling_random_engine());
    std::sort(draws.begin(), draws.end());

    const auto emit = [&](size_t outcome) {
        for (size_t k = 0; k < m; ++k)
            result.set_cbit_value(measure_cbits[k], (outcome >> k & 1) != 0);
        count_shot();
    };

    double sum = 0.0;
    size_t j = 0;
    size_t last_possible = 0;
    for (size_t i = 0; i < p.size() && j < shots; ++i) {
        if (p[i] > 0) {
            sum += p[i];
            last_possible = i;
        }
        while (j < shots && sum >= draws[j]) {
            emit(i);
            ++j;
        }
    }
    // A floating-point sum can end just below the largest draws: those shots go
    // to the last outcome that has any probability, so none is lost.
    for (; j < shots; ++j)
        emit(last_possible);
}

// ---------------------------------------------------------------- gates

template <class QState>
void QuantumState<QState>::check_gate(const QGate& gate) const
{
    const GateType type = gate.gate_type();
    if (gate_is_directive(type))
        return;
    const std::vector<size_t>& targets = gate.targets;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (contains(gate.controls, targets[i]) || contains(controls, targets[i]))
            repeated_qubits();
        // A target listed twice would make the kernels act on a non-unitary matrix.
        for (size_t k = i + 1; k < targets.size(); ++k)
            if (targets[k] == targets[i])
                repeated_qubits();
    }
    gate.check_matrix_not_expanded();
    if (targets.empty())
        fail_with_diagnostic("QuantumState.cpp", 42,
                             "Tavrin3::QuantumState<class Tavrin3::QStateCPU<double> >::process_gate",
                             simulator_messages::gate_without_qubits);
    // The dispatch refuses a code it has no kernel for on this many targets with
    // its own text. A kernel would read the matrix as one on these targets, past
    // its end or as a part of it when the gate has another number.
    if (!dispatch_has_kernel(targets.size(), type))
        throw std::runtime_error(simulator_messages::unknown_gate_type(type));
    check_target_count(gate);
}

template <class QState>
bool QuantumState<QState>::measure_cannot_refuse(const QMeasure& measure) const
{
    return terminal_measure || measure.readout_probabilities().size() >= 2;
}

template <class QState>
void QuantumState<QState>::process_gate(const QGate& gate)
{
    if (!walk_checked()) // else checked with the rest of the walk
        check_gate(gate);
    const int type = gate.gate_type();
    if (gate_is_directive(gate.gate_type()))
        return;
    const bool gate_dagger = gate.is_dagger() != dagger;

    const std::vector<size_t>& targets = gate.targets;
    if (targets.size() > 2) // a dense matrix: the kernels' copies of it are counted
        check_operation_fits(DenseOperation::SimulatorDenseGate, targets.size(), entries_held_while_walking());
    const std::vector<size_t> merged = merged_controls(gate);
    cvec matrix = to_row_major_vector(gate.matrix(false));

    if (targets.size() == 1) {
        if (merged.empty())
            qstate.apply_single_qubit_gate(targets[0], matrix, gate_dagger, type);
        else
            qstate.apply_single_qubit_gate(targets[0], merged, matrix, gate_dagger, type);
    } else if (targets.size() == 2) {
        if (merged.empty())
            qstate.apply_double_qubit_gate(targets[0], targets[1], matrix, gate_dagger, type);
        else
            qstate.apply_double_qubit_gate(targets[0], targets[1], merged, matrix, gate_dagger, type);
    } else {
        std::vector<size_t> listed = targets; // the multi-qubit kernels take their own list
        if (merged.empty())
            qstate.apply_multi_qubit_gate(listed, matrix, gate_dagger);
        else
            qstate.apply_multi_qubit_gate(listed, merged, matrix, gate_dagger);
    }
}

template <class QState>
std::vector<bool> QuantumState<QState>::get_cbit_vals(const std::vector<size_t>& cbits)
{
    std::vector<bool> values;
    values.reserve(cbits.size());
    for (size_t c : cbits) {
        const auto it = result.cbit_values.find(c);
        values.push_back(it != result.cbit_values.end() && it->second);
    }
    return values;
}

// ---------------------------------------------------------------- measurement

template <class QState>
void QuantumState<QState>::process_measure(const QMeasure& measure)
{
    if (terminal_measure) {
        record_measure(measure);
        return;
    }
    const size_t q = measure.qubit();
    const auto& table = measure.readout_probabilities();
    std::mt19937_64& readout_engine = readout_random_engine(); // built on its first use, before the collapse
    // A table without a row for each outcome: the state before the collapse is kept,
    // so that a refused measurement leaves it as it was.
    decltype(qstate.state) before;
    if (table.size() < 2) {
        check_operation_fits(DenseOperation::MeasurementKeepsState, qstate.qubits_num, entries_held_while_walking());
        before = qstate.state;
    }
    const bool outcome = qstate.measure_qubit(q);
    const size_t row = outcome ? 1 : 0;
    if (row >= table.size()) {
        qstate.state = std::move(before);
        throw std::runtime_error(simulator_messages::readout_row_missing(row));
    }
    const size_t value = random_discrete_index(readout_engine, table[row]);
    result.set_cbit_value(measure.cbit(), value != 0);
}

// ---------------------------------------------------------------- Kraus operations

template <class QState>
void QuantumState<QState>::process_karus(const QKarus& karus)
{
    const auto& operators = karus.kraus_matrices();
    if (operators.empty())
        throw std::runtime_error(simulator_messages::kraus_without_operators);
    const std::vector<size_t> qubits = karus.qubits();
    std::vector<size_t> sorted = qubits;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw std::runtime_error(simulator_messages::repeated_qubits);
    if (qubits.size() >= 32)
        throw std::runtime_error(simulator_messages::kraus_size_mismatch);
    const size_t entries = size_t{1} << (2 * qubits.size());
    for (const auto& op : operators)
        if (op.size() != entries)
            throw std::runtime_error(simulator_messages::kraus_size_mismatch);
    // The operator chosen is applied as a dense gate (its copies made on the way take
    // no more); the operators' weights are read from an image of the register.
    check_operation_fits(DenseOperation::SimulatorDenseGate, qubits.size(), entries_held_while_walking());
    const size_t held_beside_store = result.final_state.capacity() + held_aside_while_walking();

    // Row-major, bit j of the local index on the j-th smallest qubit: the
    // probability and the application then agree on the qubit order.
    const auto prepared = [&](size_t i) {
        return to_ascending_qubit_order(transpose_flat_matrix(operators[i]), qubits, sorted);
    };

    const size_t n = operators.size();
    double sum = 0.0;
    double u = 0.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        cvec a = prepared(i);
        const double p = qstate.get_expectation_value(sorted, a, held_beside_store);
        sum += p;
        if (i == 0)
            u = uniform_draw(sampling_random_engine());
        if (sum > u) {
            cvec m = scaled(std::move(a), 1.0 / std::sqrt(p));
            std::vector<size_t> targets = sorted;
            qstate.apply_multi_qubit_gate(targets, m, false);
            return;
        }
    }
    const double remaining = 1.0 - sum;
    if (!(remaining > 0.0))
        throw std::runtime_error(simulator_messages::kraus_last_weight);
    cvec m = scaled(prepared(n - 1), 1.0 / std::sqrt(remaining));
    std::vector<size_t> targets = sorted;
    qstate.apply_multi_qubit_gate(targets, m, false);
}

// ---------------------------------------------------------------- CPUQVM

template <typename T>
void CPUQVM<T>::init_state(const std::vector<cplx>& amplitudes)
{
    if (amplitudes.size() < 2)
        return;
    const size_t n = static_cast<size_t>(std::log2(static_cast<double>(amplitudes.size())));
    this->qstate.init_state(n, amplitudes);
}

template class QuantumState<QStateCPU<double>>;
template class CPUQVM<double>;

} // namespace Tavrin3
