#ifndef TAVRIN3_QUANTUMINFORMATION_ERRORS_H
#define TAVRIN3_QUANTUMINFORMATION_ERRORS_H

// Error and warning blocks of the quantum-information layer.
//
// An error block is a header ("\nError: ", "Error: ", "Error:\n", "\nError:\n"
// or "Error.\n"), a "\t<Code Pos>" line, usually a requirement line and a
// "\t<Problem>" line, concatenated and thrown as std::runtime_error. A warning
// block begins with "Warring.\n", ends with a "\t<Result> " line and goes to
// standard error; the operation then goes on.
//
// The parts are concatenated verbatim: nothing is formatted, so texts with
// braces are safe.

#include <initializer_list>
#include <string>
#include <string_view>

namespace Tavrin3 {
namespace QuantumInformation {

// The concatenation of the parts, in order.
std::string error_block(std::initializer_list<std::string_view> parts);

// Throws std::runtime_error whose text is error_block(parts).
[[noreturn]] void throw_error_block(std::initializer_list<std::string_view> parts);

// Writes the concatenation of the parts to std::cerr in one write, then flushes.
void write_warning_block(std::initializer_list<std::string_view> parts);

// The block of Matrix::matrix_multply_on_left when the inner sizes differ
// ("Error.\n\t<Code Pos> MatrixInterface matrix_multply_on_left\n..."); also
// thrown by the dense shortcuts that stand for such a product.
[[noreturn]] void throw_product_error();

// The block of Matrix::get_eigen_solver when the solver fails ("Error: \t<Code
// Pos> : MatrixInterface Matrix::get_eigen_solver()\n..."); also thrown by the
// other eigen-solver users that report that failure.
[[noreturn]] void throw_eigen_solver_error();

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
