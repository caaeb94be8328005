// The core's diagnostic line and default names.
//
// A failed check of the core writes one line to standard error,
//     <base file name> <line> <function> <message>
// (single spaces, ended by std::endl), then throws an exception carrying the
// message alone. Write the file, line and qualified function name as literals:
//
//     fail_with_diagnostic("QGate.cpp", 44, "Tavrin3::QGate::QGate",
//                          "Oracle gate arg error.");
//     fail_with_diagnostic<std::invalid_argument>("QGate.h", 473, "Tavrin3::Oracle", msg);
//
// The file argument goes through base_file_name, so __FILE__ works as well.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Tavrin3 {

// The text after the last '/' of the path; with no '/', after the last '\';
// with neither, the whole path.
std::string base_file_name(const char* path);

// Writes "<base_file_name(file)> <line> <function> <message>" and an end of
// line (which flushes) to std::cerr. Stream errors are ignored.
void write_diagnostic_line(const char* file, int line, const char* function, const std::string& message);

// The diagnostic line, then `throw E(message)`.
template <class E = std::runtime_error>
[[noreturn]] void fail_with_diagnostic(const char* file, int line, const char* function, const std::string& message)
{
    write_diagnostic_line(file, line, function, message);
    throw E(message);
}

// prefix + "_" + n, n counted per prefix from 0 across the process, under one
// mutex (thread safe). After handing out 2147483647 for a prefix the next call
// throws std::overflow_error and hands out nothing.
std::string make_unique_name(const std::string& prefix);

namespace detail {
// Test hook: sets the next number make_unique_name hands out for the prefix.
void set_unique_name_counter(const std::string& prefix, std::int64_t next);
} // namespace detail

} // namespace Tavrin3
