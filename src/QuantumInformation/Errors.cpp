/*
 * Joins message pieces into one string, then either throws it as a std::runtime_error or writes it
 * to standard error; the last two functions throw fixed messages for a failed product and a failed
 * eigen solver.
 */
#include "QuantumInformation/Errors.h"
#include "Messages.h"

#include <iostream>
#include <stdexcept>

namespace Tavrin3 {
namespace QuantumInformation {

std::string error_block(std::initializer_list<std::string_view> parts)
{
    // The lengths are summed first so that the single reserve below leaves the append loop no
    // reallocation to do.
    size_t total = 0;
    for (auto part : parts)
        total += part.size();
    std::string text;
    text.reserve(total);
    for (auto part : parts)
        text.append(part.data(), part.size());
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
    // Flushed at once, so the warning is visible even if the program stops soon after.
    std::cerr.flush();
}

void throw_product_error()
{
    throw_error_block(
        {messages::error_dot, messages::product_pos, messages::product_request, messages::product_problem});
}

void throw_eigen_solver_error()
{
    throw_error_block({messages::error_space, messages::eigen_solver_pos, messages::eigen_solver_problem});
}

} // namespace QuantumInformation
} // namespace Tavrin3
