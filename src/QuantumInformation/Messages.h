/*
 * Holds each text as a constexpr C string or, where it carries numbers or names, as an inline
 * function that joins them into a std::string with std::to_string. Header strings open a block,
 * and the tab-indented <Code Pos>, <Request> or <Requestment> and <Problem> lines that follow each
 * end in their own newline, so a block is simply these parts joined in order. The untagged
 * one-line texts such as kl_count_mismatch or not_finite end without a newline and stand alone as
 * whole messages; channel_beyond_memory, for one, is passed whole to MemoryRefusal.
 */
#pragma once
// Message texts of the quantum-information layer, in one place. An error or
// warning block is assembled from these parts by error_block / throw_error_block /
// write_warning_block (Errors.h); texts with fields are functions of the field
// values. The texts are the system's own and stay exactly as they are.
#include <cstddef>
#include <string>

namespace Tavrin3 {
namespace QuantumInformation {
namespace messages {

// Block headers.
constexpr const char* error_nl = "\nError:\n";
// The header variants differ only in a leading newline and in the colon, space, newline or dot
// after the word, so the caller picks the one whose layout fits the lines it appends after it.
constexpr const char* error_nl_space = "\nError: ";
constexpr const char* error_colon_nl = "Error:\n";
constexpr const char* error_space = "Error: ";
constexpr const char* error_dot = "Error.\n";
constexpr const char* warning = "Warring.\n";
constexpr const char* code_pos = "\t<Code Pos> ";

// Matrix.
constexpr const char* product_pos = "\t<Code Pos> MatrixInterface matrix_multply_on_left\n";
constexpr const char* product_request = "\t<Request> col_total() == other.row_total() \n";
constexpr const char* product_problem = "\t<Problem>Here,col_total() != other.row_total()\n";
constexpr const char* eigen_solver_pos = "\t<Code Pos> : MatrixInterface Matrix::get_eigen_solver()\n";
constexpr const char* eigen_solver_problem =
    "\t<Problem>:Eigen::ComplexEigenSolver<Eigen::MatrixXcd> failed solving and preparing eigen val and eigen "
    "vector .\n";

// States.
constexpr const char* state_too_large = "\t<Problem> The state is too large: its dimension does not fit in size_t.\n";
constexpr const char* state_data_empty = "\t<Problem> The input data is empty.\n";
constexpr const char* statevector_constructor_pos = "\t<Code Pos> StateVector StateVector::StateVector\n";
constexpr const char* statevector_no_norm =
    "\t<Problem> The amplitudes have no finite non-zero norm to normalise by.\n";
constexpr const char* statevector_purity_pos = "\t<Code Pos>StateVector StateVector::purity\n";
constexpr const char* statevector_purity_problem = "\t<Problem>Here,size()<1 . The state vector is {}.\n";
constexpr const char* statevector_purity_result = "\t<Result> Returned (0,0).\n";
constexpr const char* statevector_repair_pos = "\t<Code Pos>StateVector StateVector::repair_dim\n";
constexpr const char* repair_dim_problem = "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n";
constexpr const char* statevector_repair_result = "\t<Result> Do nothing.\n";
// Example: a unitary of dimension 8 against a state of dimension 4 gives umatrix.dim():8 and
// dim():4, each on its own line after the opening sentence; the vector evolution throws this text
// whole when 2^m differs from the state's dimension.
inline std::string statevector_evolve_mismatch(size_t unitary_dim, size_t state_dim)
{
    return "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():" + std::to_string(unitary_dim) +
           "\ndim():" + std::to_string(state_dim) + "\n";
}
constexpr const char* density_constructor_pos = "\t<Code Pos> DensityMatrix DensityMatrix::DensityMatrix\n";
constexpr const char* density_invalid_pos = "\t<Code Pos> DensityMatrix  DensityMatrix::DensityMatrix\n";
constexpr const char* density_invalid = "\t<Problem> The density matrix is invalid\n";
constexpr const char* density_convert_pos = "\t<Code Pos> : DensityMatrix DensityMatrix::DensityMatrix\n";
constexpr const char* density_convert_failed = "\t<Problem>:Failed convert.\n";
constexpr const char* density_to_statevector_pos = "\t<Code Pos> DensityMatrix DensityMatrix::to_statevector\n";
constexpr const char* density_not_hermitian = "\t<Problem> Not a valid density matrix (non-hermitian).\n";
constexpr const char* density_solver_failed =
    "\t<Problem> Eigen::ComplexEigenSolver<Eigen::MatrixXcd> failed solving..\n";
constexpr const char* density_repair_pos = "\t<Code Pos> DensityMatrix DensityMatrix::repair_dim\n";
constexpr const char* density_repair_request =
    "\t<Requstment>matrix dim shouldn't be greater than std::pow(qbit'num). \n";
constexpr const char* density_evolve_pos = "\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n";
constexpr const char* density_evolve_request = "\t<Requstment> circuit's qbits must be in systems's qbits. \n";
constexpr const char* density_evolve_problem = "\t<Problem> Here, some qbits of circuit are in system..\n";
// Unlike the tagged lines, this is one sentence ending in a full stop with no newline; got 6 and
// expected 8 read as a state that has 6 amplitudes instead of 8.
inline std::string unitary_state_size(size_t got, size_t expected)
{
    return "Unitary: the simulated state has " + std::to_string(got) + " amplitudes instead of " +
           std::to_string(expected) + ".";
}

// Channels.
constexpr const char* not_n_qubit_pos = "\t<Code Pos> : QuantumChannel ";
constexpr const char* not_n_qubit = "\t<Problem>:Not an n-qubit channel.\n";
constexpr const char* unsupported_request =
    "\t<Requestment>Supported QuantumChannel representation are Choi, Kraus, Chi, SuperOp, PTM.\n";
constexpr const char* unsupported_problem = "\t<Problem> The input other is not in these.\n";
constexpr const char* evolve_dims_differ = "\t<Problem> Here, they are different..\n";
constexpr const char* choi_evolve_request =
    "\t<Requestment>The count of state's qbits should be same with Choi's input dim.\n";
constexpr const char* superop_evolve_request =
    "\t<Requestment>The count of state's qbits should be same with SuperOp's input dim.\n";
constexpr const char* chi_evolve_request =
    "\t<Requestment>The count of state's qbits should be same with Chi's input dim.\n";
constexpr const char* ptm_evolve_request =
    "\t<Requestment>The count of state's qbits should be same with PTM's input dim.\n";
constexpr const char* kraus_push_back_pos = "\t<Code Pos> Kraus Kraus::push_back\n";
constexpr const char* kraus_push_back_request = "\t<Requestment> Dim of input should be same with existing Kraus.\n";
constexpr const char* kraus_push_back_problem = "\t<Problem> Dim of input is different from existing Kraus.\n";
// The indices are printed as passed, so row 2 and col 0 give the entry at (2, 0); the sentence has
// no full stop or newline and stands as a whole message.
inline std::string kraus_entry_not_finite(size_t row, size_t col)
{
    return "Kraus: the operator entry at (" + std::to_string(row) + ", " + std::to_string(col) +
           ") is not finite; channel operators must hold finite numbers only";
}
// Both arguments are read as C strings by std::string and operator+, so neither may be null; a
// function name with "Choi" ends in "must hold the Choi representation".
inline std::string conversion_source(const char* function, const char* representation)
{
    return std::string(function) + ": the source channel must hold the " + representation + " representation";
}
constexpr const char* channel_compare_warning =
    "Warrning: QuantumChannel | is_equal_with | This function is just for compare inner data of same type "
    "QuantumChannel. Returned false.\n";

// Reshape.
constexpr const char* reshape_init_warning =
    "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape > init }, "
    "{Problem: The input parameters are incorrect. > src_total must equal dst_total}";
constexpr const char* reshape_idxs_warning =
    "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape >get_src_idxs }, "
    "{Problem: The input parameters are incorrect. > dst_idxs.size() must equal m_dst_sizes.size()}";

// Analysis.
constexpr const char* hellinger_pos = "\t<Code Pos> Analysis hellinger_distance\n";
constexpr const char* hellinger_negative_request = "\t<Requestment>Probability vals should be no negative.\n";
constexpr const char* hellinger_negative_first =
    "\t<Problem> Here be negative numbers in the first input probability distribution.\n";
constexpr const char* hellinger_negative_second =
    "\t<Problem> Here be negative numbers in the second input probability distribution.\n";
constexpr const char* probability_sum_request = "\t<Request> Probability values'sum should be 1\n";
constexpr const char* probability_sum_p =
    "\t<Problem> Here, the probability values'sum of p is not 1 using +- 1e-6 as tolerance \n";
constexpr const char* probability_sum_q =
    "\t<Problem> Here, the probability values'sum of q is not 1 using +- 1e-6 as tolerance \n";
constexpr const char* kl_pos = "\t<Code Pos> Analysis KL_divergence\n";
constexpr const char* kl_negative_request = "\t<Request> Probability values should not be negative\n";
// Index 2 with name "p" gives "the 2th probability value of p is negative"; unlike the other
// function texts it keeps the tab, <Problem> tag and trailing newline, so it fits inside a block.
inline std::string kl_negative_value(size_t index, const char* name)
{
    return "\t<Problem> Here, the " + std::to_string(index) + "th probability value of " + name + " is negative\n";
}
constexpr const char* kl_negative_pdf_p =
    "\t<Problem> Here, generate a negative probability value by probability density function p \n";
constexpr const char* kl_negative_pdf_q =
    "\t<Problem> Here, generate a negative probability value by probability density function q \n";
// All three parts are strings, so the caller formats the number itself; the result reads function,
// a colon, then what "is" value, then the finite-number requirement.
inline std::string not_finite(const std::string& function, const std::string& what, const std::string& value)
{
    return function + ": " + what + " is " + value + ", but it must be a finite number";
}
constexpr const char* kl_count_mismatch = "KL_divergence: p and q must have the same number of probability values";
inline std::string kl_step_not_positive(const std::string& dx)
{
    return "KL_divergence: the step dx is " + dx + ", but it must be a positive number";
}
// The step count comes already formatted as a string, while the limit is printed with
// std::to_string.
inline std::string kl_too_many_steps(const std::string& steps, size_t limit)
{
    return "KL_divergence: the interval from x_start to x_end in steps of dx takes " + steps +
           " steps, more than the limit of " + std::to_string(limit);
}
inline std::string circuit_too_wide(size_t highest_qubit)
{
    return "a circuit on qubit " + std::to_string(highest_qubit) +
           " is wider than any state or unitary this machine can hold";
}
// A channel whose dense working forms cannot be held: named by its qubits when it
// maps n qubits to n qubits, by its dimensions otherwise.
inline std::string channel_beyond_memory(size_t in, size_t out)
{
    // True only for equal dimensions that are a power of two of at least 2: in = out = 8 gives 8 &
    // 7 == 0 and the qubit form, while in = 1, in = 6 or in != out fall to the dimension form.
    const bool qubits = in == out && in >= 2 && (in & (in - 1)) == 0;
    // For a power of two, __builtin_ctzll (a GCC and Clang builtin) counts the trailing zero bits,
    // which is the exponent: in = 8 gives 3, so the text reads a channel of 3 qubits; the in >= 2
    // test keeps zero, for which the builtin is undefined, out of it.
    const std::string what = qubits ? "a channel of " + std::to_string(__builtin_ctzll(in)) + " qubits"
                                    : "a channel from dimension " + std::to_string(in) + " to dimension " +
                                          std::to_string(out);
    return what + " does not fit in the memory of this machine";
}
constexpr const char* kl_step_too_small = "KL_divergence: the step dx is too small to advance x";

} // namespace messages
} // namespace QuantumInformation
} // namespace Tavrin3
