// What this process can hold (the machine's memory, or less under a container's or
// a job's memory limit): used to refuse, before allocating, objects whose
// size comes from outside and cannot fit (a circuit's register, a unitary, dense
// channel forms and views at the Python boundary, the transpiler's per-qubit tables).
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace Tavrin3 {

// Index bits of the largest dense object whose bytes a 64-bit count can hold: 2^60
// entries of 16 bytes are 2^64 bytes.
inline constexpr size_t max_countable_index_bits = 59;

// The qubits that index `extent` positions: the smallest n with 2^n >= extent (at
// most 64), by which a refusal names an object of any extent.
size_t qubits_to_index(size_t extent);

// Physical memory of the machine in bytes, or 0 when the system does not say.
double physical_memory_bytes();

// Where the control groups of a process and their mounts are described; the
// defaults are this process's own.
struct CgroupSources {
    std::string self_cgroup = "/proc/self/cgroup";
    std::string mountinfo = "/proc/self/mountinfo";
};

// The smallest memory limit in bytes set on the control groups the process is in
// and on their ancestors up to each hierarchy's mount (cgroup v2 `memory.max`,
// cgroup v1 `memory.limit_in_bytes`), or 0 when none sets one ("max", v1's "no
// limit" count of 2^62 bytes or more, a file that holds anything but a count, a
// missing or unreadable file, or no control groups at all).
double cgroup_memory_limit_bytes(const CgroupSources& sources = {});

// Memory this process may use in bytes: the smaller of the machine's physical
// memory and its control groups' limit (a container's or a job's), read once;
// 0 when neither says. A test may set it instead (set_usable_memory_bytes_for_testing).
double usable_memory_bytes();

// Bytes this process holds now: its resident anonymous pages and its resident
// shared memory, leaving out only pages backed by files (its program, libraries and
// mapped files), or 0 when the system does not say. A test may
// set it instead (UsableMemoryForTesting).
double resident_memory_bytes();

// New bytes from which a check counts what the process already holds (its resident
// set, read from the system): below this an operation takes less time than the
// reading would, and no limit is so tight that it matters.
inline constexpr double resident_counted_from_bytes = 4.0 * 1024 * 1024;

// Whether an operation that allocates `new_bytes` fits in the memory this process
// may use beside `held_bytes` it holds all the while (objects already made, counted
// as they are stored) and everything else the process holds: from
// resident_counted_from_bytes on, the larger of `held_bytes` and what the process
// holds now (resident_memory_bytes), plus a reserve of 4 MiB and 1/128 of the new
// bytes for what the system keeps beside them (page tables, the allocator's
// headers, the stacks of the threads the operation wakes). Under each control group
// whose limit lies below the machine's memory (the process's own or an ancestor),
// the larger of that and what the group holds that it cannot reclaim without swap:
// its usage less its reclaimable file pages (what the process holds is part of it;
// beside it files in tmpfs that no one maps, other processes in the group, kernel
// memory), read from the group's own accounting. True when nothing says how much
// memory there is; a NaN or infinite count does not fit.
bool fits_in_memory(double new_bytes, double held_bytes = 0.0);

// A size refused before anything was allocated, because this machine could not hold
// it: a std::bad_alloc (MemoryError in Python) whose text says what was refused.
class MemoryRefusal : public std::bad_alloc {
public:
    explicit MemoryRefusal(const std::string& text);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> text_; // shared, so copies cannot throw
};

// Refuses, before anything is allocated, a dense object of `qubits` qubits whose
// 2^(qubits * index_bits_per_qubit) complex entries (16 bytes each) do not fit in
// the memory this process may use, or that a 64-bit byte count cannot count: a
// state vector takes one index bit per qubit, a density matrix or a unitary two.
// Throws MemoryRefusal "a <what> of N qubits does not fit in the memory of this
// machine", `what` naming the object ("state", "unitary").
void check_qubits_fit_in_memory(const char* what, size_t qubits, unsigned index_bits_per_qubit);

// The operations that allocate dense objects whose size comes from outside, each
// refused before anything is allocated when what it holds at its peak does not fit.
enum class DenseOperation {
    StateVectorEvolve,     // StateVector::evolve / update_by_evolve by a circuit
    DensityMatrixEvolve,   // DensityMatrix::evolve / update_by_evolve by a circuit
    UnitaryOfCircuit,      // Unitary of a circuit
    GateListUnitary,       // the unitary of a gate list on some qubits
    SimulatorRegister,     // a run's register (QStateCPU::init_state())
    SimulatorStartState,   // a stored start state (QStateCPU::init_state(n, amplitudes))
    StateVectorFromData,   // a state vector of n qubits, from a map, or read in place from an array (Python)
    StateVectorFromArray,  // a state vector from a list or an array it converts (Python)
    DensityMatrixOfCount,  // the density matrix |0><0| of n qubits (Python)
    DensityMatrixFromData, // a density matrix from an array or rows (Python; unit: the entries given)
    DensityMatrixValidity, // the eigenvalues of a density matrix that is not diagonal (its validity test)
    DensityMatrixSchur,    // the same by the general solver, beside the dense form (a matrix Hermitian
                           // only within the validity test's tolerance)
    DensityMatrixOfVector, // the density matrix of a state vector (Python)
    MatrixFromArray,       // a Matrix from an array (Python)
    KrausFromArrays,       // Kraus operators from arrays (Python; unit: the operators' entries)
    KrausOfConverted,      // a Kraus channel of two converted lists of operators (Python; as above)
    StateVectorView,       // StateVector.ndarray() and its text (Python)
    DensityMatrixView,     // DensityMatrix.ndarray() and its text (Python)
    UnitaryView,           // Unitary.ndarray() and its text (Python)
    MatrixView,            // Matrix.ndarray() and its text (Python; unit: its rows x cols entries)
    ChannelView,           // Chi.ndarray(), a channel's text (Python; unit: its matrix's entries)
    StateVectorCopy,       // StateVector(other) (Python; unit: the original's stored entries)
    DensityMatrixCopy,     // DensityMatrix(other) (Python; as above)
    MatrixTranspose,       // transpose / hermitian_conjugate of a Matrix (unit: the result as stored)
    MatrixNorm,            // L2 of a matrix (unit: its dense copy's and its Gram matrix's entries)
    DensityMatrixToVector, // DensityMatrix::to_statevector (its eigenvector of eigenvalue 1)
    KrausText,             // the text of a Kraus channel (Python; unit: 16 bytes of text)
    // Channel conversions and evolutions, counted in units of a dense form whose
    // entry count the caller gives (channel dimensions need not be powers of two),
    // and in dense entries of a source the caller names in the row.
    ChannelFromKraus,        // Kraus -> Choi, built row by row (unit: the hub form; source: the
                             // operators in use, both lists when they pair)
    ChannelExchange,         // Choi <-> SuperOp by the row-wise index exchange (unit: the hub form)
    ChannelByHub,            // Choi or SuperOp through the dense hub forms (unit: the hub form)
    ChannelToPauli,          // Chi or PTM from a Choi or SuperOp source (unit: the hub form)
    ChannelKrausToPauli,     // Chi or PTM from a Kraus source (unit: the hub form)
    ChannelFromPauli,        // any form from a Chi or PTM source (unit: the hub form)
    ChannelToKraus,          // Kraus from the eigenvectors of the Choi form (unit: the hub form;
                             // source: the operators made)
    ChannelToKrausBySvd,     // Kraus from the singular vectors of a Choi form that is not
                             // completely positive (unit: the hub form)
    KrausEvolve,             // Kraus evolution of a density matrix (unit: out^2; source: the
                             // product's buffer and the operators in use, in x out each)
    ChannelEvolve,           // evolution by a Choi or SuperOp form (unit: out^2)
    ChannelEvolveByHub,      // evolution by a Chi form, through its Choi form (unit: the hub form)
    ChannelSuperOpFromKraus, // Kraus -> SuperOp, built row by row (unit: the hub form;
                             // source: the left operators)
    ChannelStateRead,        // the density matrix an evolution reads, in dense form (unit:
                             // the entries it writes, at most in^2)
    KrausEvolveBySuperOp,    // Kraus evolution through the dense superoperator, for
                             // operators of odd shapes (unit: the hub form)
    PTMEvolve,               // evolution by a PTM (unit: out^2)
    ChannelCopy,             // a copy of a channel's data or of some of its operators
                             // (unit: the entries copied, as they are stored)
    DistributionFromDict,    // a probability distribution converted from a dict (Python;
                             // unit: the converted map's bytes / 16)
    HellingerFidelityCopies, // the copies of both converted distributions the Hellinger
                             // fidelity makes (unit: as above, both maps)
    // The CPU simulator's runs and results, and the circuit model's dense matrices.
    QubitList,              // the qubits up to a count: a run's, a register's (unit: the qubits)
    ProbabilityTable,       // the probabilities of the outcomes of some qubits (QResult::get_prob_list;
                            // a run's sampling of its terminal measurements)
    SampleDraws,            // the sorted draws of a sampled run's shots (unit: the shots)
    OutcomeCounts,          // the outcome counts of a run (unit: the keys; source: their text)
    MeasurementKeepsState,  // the state kept through a collapse whose read-out table lacks a row
    KrausWeight,            // the image of the register an operator's weight is read from
    SimulatorDenseGate,     // a matrix on more than two targets a run applies (a gate's, a Kraus operator's)
    ProgramOperations,      // a run's list of the program's operations (unit: the dense entries they hold)
    NoisyProgramOperations, // the same in a noisy shot, with its rewritten program (as above)
    GateMatrixExpanded,     // a gate's matrix over its controls and targets (QGate::matrix(true))
    ControlPatterns,        // a control pattern's completions (unit: the patterns; source: their text)
    CombinedPauliTable,     // the Pauli strings of two tables joined (unit: the pairs; source: their text)
    BitString,              // the bit string of an index (unit: its characters)
    OracleFromArray,        // statekit_core.Oracle of an array (unit: the entries given)
    DistributionFromList,   // a discrete distribution converted from a list or an array (Python;
                            // unit: the values given)
    // The transpiler's per-label tables and the circuit model's bulk copies of gates.
    GateGraphTables,        // the gate graph's tables up to the highest qubit label (unit: the labels)
    TranslationTables,      // the translation stage's fusion tables (unit: the labels, times its tasks)
    SingleQubitRunTables,   // the level-1 optimisation's tables of one-qubit runs (unit: the labels)
    CircuitCopy,            // a copy of a circuit (unit: the copy's bytes / 16, as counted from its items)
    CircuitGates,           // QCircuit::gates() (unit: as CircuitCopy; source: the gates given)
    CircuitGatesList,       // statekit_core's QCircuit.gates() (unit: the gates' own heap bytes / 16;
                            // source: the gates given)
    CircuitItemsGrowth,     // a circuit's or a program's list of items reallocated (unit: the growth
                            // bytes / 16)
    ProgramExpansion,       // QProg::expand_operations / flatten_operations / flatten /
                            // measure_operations (unit: the items' heap bytes / 16; source: the
                            // list's operations)
    QubitLabelList,         // a list of qubit labels given to statekit_core (unit: the labels)
    ParameterList,          // a list of gate parameters given to statekit_core (unit: the values)
};

// What an operation allocates at its peak: `copies` dense objects of
// 2^(qubits * index_bits_per_qubit) complex entries at once, and the word its
// refusal names the object by. A channel operation counts `copies` of a unit whose
// entry count the caller gives, and `source_copies` of a second count of dense
// entries its row names (the working copies of its source, the operators it makes;
// the source itself is held); it names its object itself. What the caller already
// holds (the operation's inputs, as they are stored) is passed to the check beside
// this.
struct DensePeak {
    const char* what;
    unsigned index_bits_per_qubit;
    double copies;
    double source_copies = 0.0;
    // Whether the operation multiplies dense matrices through OpenBLAS, whose
    // buffers the process's first such product touches (dense_product_buffers_bytes).
    bool dense_products = false;
};

// What OpenBLAS's buffers take once a product with a team of threads has touched
// them: measured 1.5 MiB on one thread to 8 MiB on eight (sides 256 to 2048),
// counted here as 4 MiB and 1 MiB a hardware thread. They stay for the life of the
// process, where the reading of what it holds finds them: an operation of 4 MiB or
// more whose row multiplies counts them beside its peak until then.
double dense_product_buffers_bytes();

// Tells the checks that the dense products' buffers are held (called by the product
// after it has run with a team of threads).
void note_dense_product_buffers_held();

// The bytes an operation allocates for `entries` dense entries: 16 each, and the
// dense products' buffers beside them when it multiplies (`dense_products`), is
// large enough to count what the process holds, and they are not yet held.
double dense_operation_bytes(double entries, bool dense_products);

// The peak of each operation (one table for all of them).
const DensePeak& dense_peak(DenseOperation operation);

// Refuses `operation` on `qubits` qubits, before anything is allocated, when what
// it allocates at its peak does not fit beside `entries_held` dense entries the
// caller holds all the while (its inputs as they are stored, a stored start state,
// an earlier result) and what else the process holds (fits_in_memory), or cannot
// be counted in 64 bits: MemoryRefusal "a <what> of N qubits does not fit in the
// memory of this machine".
void check_operation_fits(DenseOperation operation, size_t qubits, double entries_held = 0.0);

// The same for objects of `unit_entries` entries each, whose dimensions need not be
// powers of two; the refusal names them by `qubits`, the qubits that index them.
void check_entries_fit(DenseOperation operation, size_t qubits, double unit_entries, double entries_held = 0.0);

// Dense complex entries a channel operation allocates at its peak: its copies of a
// unit of `unit_entries` entries and its copies of the `source_entries` its row
// names.
double operation_peak_entries(DenseOperation operation, double unit_entries, double source_entries);

// Whether a channel operation fits: what it allocates (operation_peak_entries)
// beside `entries_held` dense entries the caller holds all the while (the source
// and the state as they are stored) and what else the process holds
// (fits_in_memory), and neither the unit nor the source has 2^62 entries or more
// (no dense form could index them). The caller throws its own refusal when it
// does not.
bool operation_fits(DenseOperation operation, double unit_entries, double source_entries = 0.0,
                    double entries_held = 0.0);

// Sets the memory this process may use, in bytes, in place of what the machine and
// its control groups say (0: nothing says); a negative count restores theirs. For
// tests only.
void set_usable_memory_bytes_for_testing(double bytes);

// Sets the memory this process may use for the life of the object, and what the
// process holds (counted then, with the reserve, by every check whatever its size;
// a negative count leaves it to the system), and starts it as a process whose dense
// products' buffers are not yet held; then restores what was used before. While it
// sets the memory no control group is counted but those it is given. For tests
// only.
class UsableMemoryForTesting {
public:
    explicit UsableMemoryForTesting(double bytes, double resident_bytes = -1.0);
    // The same with control groups read from `groups` (fake /proc files and cgroup
    // trees): the memory this process may use is the smaller of `physical_bytes` and
    // their limits, and where a limit lies below `physical_bytes` the checks count
    // what that group holds, read from its files at each check.
    UsableMemoryForTesting(double physical_bytes, double resident_bytes, const CgroupSources& groups);
    ~UsableMemoryForTesting();
    UsableMemoryForTesting(const UsableMemoryForTesting&) = delete;
    UsableMemoryForTesting& operator=(const UsableMemoryForTesting&) = delete;

private:
    double previous_;
    double previous_resident_;
    bool previous_buffers_held_;
    void* previous_groups_; // the control groups a test had set (owned by the seam that set them)
};

} // namespace Tavrin3
