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

} // namespace QuantumInformation
} // namespace Tavrin3
