#ifndef TAVRIN3_QUANTUMINFORMATION_ANALYSIS_H
#define TAVRIN3_QUANTUMINFORMATION_ANALYSIS_H

// Hellinger distance / fidelity and Kullback-Leibler divergence of probability
// distributions. Failures are std::runtime_error error blocks; nothing is
// written to standard error.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tavrin3 {
namespace QuantumInformation {

// Instantiated for K = long long and K = std::string.
template <typename K>
double hellinger_distance(std::unordered_map<K, double> p, std::unordered_map<K, double> q);

template <typename K>
double hellinger_fidelity(std::unordered_map<K, double> p, std::unordered_map<K, double> q);

extern template double hellinger_distance<long long>(std::unordered_map<long long, double>,
                                                     std::unordered_map<long long, double>);
extern template double hellinger_distance<std::string>(std::unordered_map<std::string, double>,
                                                       std::unordered_map<std::string, double>);
extern template double hellinger_fidelity<long long>(std::unordered_map<long long, double>,
                                                     std::unordered_map<long long, double>);
extern template double hellinger_fidelity<std::string>(std::unordered_map<std::string, double>,
                                                       std::unordered_map<std::string, double>);

// Probabilities, bounds, steps and density values must be finite: a NaN or an
// infinity is refused with std::invalid_argument naming the value, before any
// other check.

// Discrete divergence (natural log). p and q must have the same length
// (std::invalid_argument otherwise); p_i > 0 with q_i == 0 gives +infinity.
double KL_divergence(const std::vector<double>& p, const std::vector<double>& q);

// Most grid points the continuous divergence walks in one call.
constexpr size_t kMaxKLSteps = 1000000000;

// The number of grid points the continuous divergence may walk for these
// bounds and step (0 for an empty interval). Refuses, with
// std::invalid_argument, non-finite arguments, dx <= 0 and intervals of more
// than kMaxKLSteps steps, before any density is called.
size_t KL_divergence_steps(double x_start, double x_end, double dx);

// Continuous divergence over the grid x_start, x_start+dx, ... (< x_end), left
// point sum. dx must be finite and > 0, the interval at most kMaxKLSteps steps
// long, and every step must advance x (std::invalid_argument otherwise).
double KL_divergence(std::function<double(double)> p_pdf, std::function<double(double)> q_pdf, double x_start,
                     double x_end, double dx = 1e-4);

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
