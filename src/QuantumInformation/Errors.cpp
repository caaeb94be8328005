#include "QuantumInformation/Errors.h"

#include <iostream>
#include <stdexcept>

namespace Tavrin3 {
namespace QuantumInformation {

std::string error_block(std::initializer_list<std::string_view> parts)
{
    size_t total = 0;
    for (auto part : parts) total += part.size();
    std::string text;
    text.reserve(total);
    for (auto part : parts) text.append(part.data(), part.size());
    return text;
}

void throw_error_block(std::initializer_list<std::string_view> parts)
{
    throw std::runtime_error(error_block(parts));
}

void write_warning_block(std::initializer_list<std::string_view> parts)
{
    const std::string text = error_block(parts);
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cerr.flush();
}

void throw_product_error()
{
    throw_error_block({"Error.\n", "\t<Code Pos> MatrixInterface matrix_multply_on_left\n",
                       "\t<Request> col_total() == other.row_total() \n",
                       "\t<Problem>Here,col_total() != other.row_total()\n"});
}

void throw_eigen_solver_error()
{
    throw_error_block({"Error: ", "\t<Code Pos> : MatrixInterface Matrix::get_eigen_solver()\n",
                       "\t<Problem>:Eigen::ComplexEigenSolver<Eigen::MatrixXcd> failed solving and "
                       "preparing eigen val and eigen vector .\n"});
}

} // namespace QuantumInformation
} // namespace Tavrin3
