#ifndef STATEKIT_TESTS_COMMON_QI_ERROR_TEXT_H
#define STATEKIT_TESTS_COMMON_QI_ERROR_TEXT_H

// Error texts shared by the quantum-information tests.

#include <stdexcept>
#include <string>

namespace qi_error_text {

// The text of the std::runtime_error that f throws, or "no error".
template <class F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// The block of Matrix::matrix_multply_on_left for operands that do not chain.
inline const char* const kProductError = "Error.\n\t<Code Pos> MatrixInterface matrix_multply_on_left\n"
                                         "\t<Request> col_total() == other.row_total() \n"
                                         "\t<Problem>Here,col_total() != other.row_total()\n";

} // namespace qi_error_text

#endif
