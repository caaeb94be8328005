// Helpers shared by the circuit-model tests.
#pragma once

#include <exception>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace circuit_test {

// The what() text of the exception of class E that f throws; a marker text when
// f throws nothing or an exception of another class.
template <class E, class F>
std::string error_text(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<exception of another class: ") + e.what() + ">";
    }
    return "<no exception of the expected class>";
}

// Expects f to throw E with exactly the given text.
template <class E, class F>
void expect_error(F&& f, const std::string& text)
{
    EXPECT_EQ(error_text<E>(f), text);
}

// "RZ t{2} c{5,6}": the gate's name with its target and control lists.
inline std::string gate_lists(const Tavrin3::QGate& g)
{
    std::ostringstream out;
    out << g.name << " t{";
    for (size_t i = 0; i < g.targets.size(); ++i)
        out << (i ? "," : "") << g.targets[i];
    out << "} c{";
    for (size_t i = 0; i < g.controls.size(); ++i)
        out << (i ? "," : "") << g.controls[i];
    out << "}";
    return out.str();
}

// The number of a default name "<prefix>_<n>".
inline long long name_number(const std::string& name, const std::string& prefix)
{
    EXPECT_EQ(name.rfind(prefix + "_", 0), 0u) << name;
    return std::stoll(name.substr(prefix.size() + 1));
}

} // namespace circuit_test
