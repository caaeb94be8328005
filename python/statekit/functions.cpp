// Module functions: the Hellinger measures and the Kullback-Leibler divergence.

#include "bindings.h"

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QuantumInformation/Analysis.h"

namespace statekit {

namespace qi = Tavrin3::QuantumInformation;

namespace {

using IntDist = std::unordered_map<long long, double>;
using StrDist = std::unordered_map<std::string, double>;
using Density = std::function<double(double)>;

double hellinger_distance_int(IntDist p, IntDist q)
{
    return qi::hellinger_distance(std::move(p), std::move(q));
}
double hellinger_distance_str(StrDist p, StrDist q)
{
    return qi::hellinger_distance(std::move(p), std::move(q));
}
double hellinger_fidelity_int(IntDist p, IntDist q)
{
    return qi::hellinger_fidelity(std::move(p), std::move(q));
}
double hellinger_fidelity_str(StrDist p, StrDist q)
{
    return qi::hellinger_fidelity(std::move(p), std::move(q));
}
double kl_divergence_lists(const std::vector<double>& p, const std::vector<double>& q)
{
    return qi::KL_divergence(p, q);
}

// Calls between two looks at pending signals during the density loop.
constexpr size_t kSignalCheckInterval = 4096;

// The density, looking every kSignalCheckInterval calls for a pending signal:
// the loop holds the interpreter lock, and a built-in or native density never
// runs Python code that would notice Ctrl-C. The handler's exception
// (KeyboardInterrupt) ends the loop. An empty density stays empty.
Density interruptible(Density density)
{
    if (!density)
        return density;
    return [density = std::move(density), calls = size_t{0}](double x) mutable {
        if (++calls % kSignalCheckInterval == 0 && PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        return density(x);
    };
}

// The core refuses non-finite bounds, steps and density values, and grids of
// more than kMaxKLSteps points, with std::invalid_argument before the loop
// starts; a long loop within that limit can still be interrupted.
double kl_divergence_densities(Density p_pdf, Density q_pdf, double x_start, double x_end, double dx)
{
    return qi::KL_divergence(interruptible(std::move(p_pdf)), std::move(q_pdf), x_start, x_end, dx);
}

} // namespace

void register_functions(py::module_& m)
{
    m.def("hellinger_distance", &hellinger_distance_int, py::arg("p"), py::arg("q"),
          "\n@brief Template function to calculate the Hellinger distance between two probability distributions.\n\n"
          "@param dist_p A reference to the first probability distribution, represented as an unordered map with keys "
          "of type long long and values of type double.\n"
          "@param dist_q A reference to the second probability distribution, represented as an unordered map with keys "
          "of type long long and values of type double.\n"
          "@return double The Hellinger distance between the two distributions.\n        ");
    m.def("hellinger_distance", &hellinger_distance_str, py::arg("p"), py::arg("q"),
          "\n@brief Template function to calculate the Hellinger distance between two probability distributions.\n\n"
          "@param dist_p A reference to the first probability distribution, represented as an unordered map with keys "
          "of type string and values of type double.\n"
          "@param dist_q A reference to the second probability distribution, represented as an unordered map with keys "
          "of type string and values of type double.\n"
          "@return double The Hellinger distance between the two distributions.\n        ");

    static const char* fidelity_doc = "\n@brief Calculates the Hellinger fidelity between two probability "
                                      "distributions represented as unordered maps.\n\n"
                                      "@param dist_p A constant reference to the first probability distribution.\n"
                                      "@param dist_q A constant reference to the second probability distribution.\n"
                                      "@return double The Hellinger fidelity between the two distributions.\n        ";
    m.def("hellinger_fidelity", &hellinger_fidelity_int, py::arg("p"), py::arg("q"), fidelity_doc);
    m.def("hellinger_fidelity", &hellinger_fidelity_str, py::arg("p"), py::arg("q"), fidelity_doc);

    m.def("KL_divergence", &kl_divergence_lists, py::arg("p"), py::arg("q"),
          "\n@brief Calculates the Kullback-Leibler (KL) divergence between two discrete probability distributions.\n\n"
          "The KL divergence is defined as:\n"
          "\\[\n"
          "\\mathrm{KL}(\\mathrm{p} \\| \\mathrm{q})=\\sum \\mathrm{p}(\\mathrm{x}) \\log "
          "\\frac{\\mathrm{p}(\\mathrm{x})}{\\mathrm{q}(\\mathrm{x})}\n"
          "\\]\n\n"
          "@note The KL divergence is not commutative, i.e., \\(\\mathrm{KL}(\\mathrm{p} \\| \\mathrm{q}) \\neq "
          "\\mathrm{KL}(\\mathrm{q} \\| \\mathrm{p})\\).\n\n"
          "@param p A constant reference to the first probability distribution.\n"
          "@param q A constant reference to the second probability distribution.\n"
          "@return double The KL divergence between the two distributions.\n        ");
    m.def("KL_divergence", &kl_divergence_densities, py::arg("p_pdf"), py::arg("q_pdf"), py::arg("x_start"),
          py::arg("x_end"), py::arg("dx") = 0.0001,
          "\n@brief Calculates the KL divergence for continuous probability distributions using function pointers.\n\n"
          "The KL divergence is given by the formula:\n"
          "\\f[\n"
          "\\mathrm{KL}(\\mathrm{p} \\| \\mathrm{q})=\\int \\mathrm{p}(\\mathrm{x}) \\log "
          "\\frac{\\mathrm{p}(\\mathrm{x})}{\\mathrm{q}(\\mathrm{x})} \\mathrm{dx}\n"
          "\\f]\n\n"
          "@param p_pdf A pointer to a function representing the probability distribution p(x).\n"
          "@param q_pdf A pointer to a function representing the probability distribution q(x).\n"
          "@param x_start The starting point of the integration.\n"
          "@param x_end The end point of the integration.\n"
          "@param dx The step size for the numerical integration (default is 1e-4).\n"
          "@return double The calculated KL divergence.\n\n"
          "@note The KL divergence is not commutative.\n        ");
}

} // namespace statekit
