// The state-vector simulator: QuantumState walks a program over a state store
// and reports into a QResult; CPUQVM<double> is the type callers build.
//
// A run computes the state once and samples it when every measurement is
// terminal and no noise model is active; otherwise it simulates shot by shot,
// collapsing the state at each measurement. A simulator is used by one thread;
// runs that measure mid-circuit, apply Kraus operations or noise draw from the
// process-wide engines without a lock and must not run concurrently.
#pragma once

#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QProgProcessor.h"
#include "Core/QuantumMachine/QResult.h"
#include "Core/QuantumMachine/QStateCPU.h"

namespace Tavrin3 {

template <class QState>
class QuantumState : public QProgProcessor {
public:
    QResult result;
    QState qstate;
    // Whether run compiles programs on more than ten qubits (CompileStep.h).
    // Callers that compile once and run the result many times turn it off.
    bool compile_large_programs = true;

    QuantumState() = default;

    // Runs the program: shots counted, final state, classical bits and counts
    // are left in `result`. A run that fails leaves `result`, the register and
    // the walker's lists as they were before it.
    void run(QProg prog, size_t shots, NoiseModel noise_model);
    // Samples the recorded terminal measurements of the final state. Its probability
    // table and draws are refused (MemoryRefusal) before they are made when they do
    // not fit beside what the simulator holds.
    void sample_measurements(size_t shots);

    void process_gate(const QGate& gate) override;
    void process_karus(const QKarus& karus) override;
    void process_measure(const QMeasure& measure) override;
    // The value of each classical bit in the result; false when it has none.
    std::vector<bool> get_cbit_vals(const std::vector<size_t>& cbits) override;

protected:
    // Every refusal of process_gate for the gate, in its order, thrown as it
    // throws them; changes nothing. process_gate makes these checks first,
    // unless its walk made them ahead.
    void check_gate(const QGate& gate) const override;
    // A terminal measurement is only recorded; a collapsing one needs a read-out
    // row for each outcome.
    bool measure_cannot_refuse(const QMeasure& measure) const override;

    // The run itself, on the simulator as it stands; compiling may replace prog.
    void run_program(QProg& prog, size_t shots, const NoiseModel& noise_model);
    // Counts one shot under the key of the current classical-bit values; a count map
    // that grows is refused (MemoryRefusal) before it outgrows the memory.
    void count_shot();

private:
    // What the register held when a run started.
    enum class RegisterBefore { empty, start_copy, other };

    // What a run changes, swapped out while it runs and swapped back when it fails;
    // nothing is copied. It lives from one run to the next, so that the run works in
    // the lists and maps of the run before the last, whose capacity it reuses (the
    // run empties or overwrites each of them first). The register is kept only when
    // it cannot be rebuilt: it is empty after any run, or a copy of the stored start
    // state after init_state.
    struct RunBackup {
        size_t shots = 0;
        std::vector<size_t> qubits;
        std::vector<std::complex<double>> final_state;
        std::map<size_t, bool> cbit_values;
        std::unordered_map<std::string, size_t> counts;
        size_t qubits_num = 0;
        RegisterBefore register_before = RegisterBefore::empty;
        decltype(QState::state) state; // held only for RegisterBefore::other
        bool dagger = false;
        std::vector<size_t> controls;
        bool terminal_measure = false;
        std::vector<size_t> measure_qubits;
        std::vector<size_t> measure_cbits;
    };
    RunBackup backup_;

    void save_before_run() noexcept;
    void swap_lists_with_backup() noexcept;
    void restore_after_failed_run() noexcept;
    void settle_after_run() noexcept;
    void rebuild_start_copy(decltype(QState::state)& spare) noexcept;
    // Amplitudes the backup holds while the run makes its register.
    size_t amplitudes_held_aside() const;
    // Amplitudes the simulator holds now: the store's, the final state's and the backup's.
    double amplitudes_held() const;
    // The same and the dense entries of the run's copies of the program (while it walks them).
    double entries_held_while_walking() const;
    // What the store's checks count beside it while the run walks: the backup's
    // amplitudes and the run's copies of the program.
    size_t held_aside_while_walking() const;

    // Refusals (MemoryRefusal) made before the run allocates: the copies of the
    // program's dense operations it walks; the register, then the probability table
    // and the draws of a run that samples its terminal measurements.
    // `dense_entries`: the program's oracle matrices and Kraus operators (Expansion).
    void check_program_copies(double dense_entries, size_t qubits, bool noisy);
    void check_sampled_run(size_t shots) const;
    // The probability table and the draws of `shots` samples beside `amplitudes_held`.
    void check_sample_fits(size_t shots, double amplitudes_held) const;
    void draw_samples(size_t shots);
    // Refuses the next growth of the counts unless it fits.
    void check_counts_growth();

    // Dense entries of the run's copies of the program's oracle matrices and Kraus operators.
    double program_copies_entries_ = 0.0;
    // Keys the counts may hold before their growth is next checked.
    size_t counts_checked_up_to_ = 0;
    // Dense entries held while the counts grow beside the simulator's amplitudes (a
    // sampled run's probability table and draws).
    double entries_held_while_counting_ = 0.0;
};

template <typename T>
class CPUQVM : public QuantumState<QStateCPU<T>> {
public:
    // The start state of every run and shot; fewer than two amplitudes are
    // ignored (runs start from |0...0>).
    void init_state(const std::vector<std::complex<double>>& amplitudes);
};

extern template class QuantumState<QStateCPU<double>>;
extern template class CPUQVM<double>;

// The outcome key of the classical-bit values: one '0'/'1' per bit, the highest
// classical-bit index first.
std::string outcome_key(const std::map<size_t, bool>& cbit_values);

// A dense (column-major) matrix as a flat row-major vector.
std::vector<std::complex<double>> to_row_major_vector(const Eigen::MatrixXcd& matrix);

// The flat vector read as an n x n matrix, n = floor(sqrt(size)), transposed;
// entries beyond n * n stay zero.
std::vector<std::complex<double>> transpose_flat_matrix(const std::vector<std::complex<double>>& matrix);

} // namespace Tavrin3
