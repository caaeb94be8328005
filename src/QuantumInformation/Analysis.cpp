/*
 * Measures how far apart two probability distributions are. Hellinger distance and fidelity work
 * on keyed maps, and Kullback–Leibler divergence works on paired vectors or on two density
 * functions sampled along a grid. Every input is checked for finiteness before any sign or sum
 * test, and each refusal raises std::invalid_argument or an error block assembled from messages.
 * The grid version first bounds its loop through KL_divergence_steps, then walks x by repeated
 * addition of dx.
 */
#include "QuantumInformation/Analysis.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Messages.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Tolerances.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

// std::bad_function_call carrying the text callers expect.
class EmptyDensityCall : public std::bad_function_call {
public:
    const char* what() const noexcept override { return "bad function call"; }
};

// The value as Python would print it ("nan", "inf", "-inf", "0.5").
std::string value_text(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    std::ostringstream text;
    // Seventeen significant digits let every double round-trip, so 0.1 prints as
    // 0.10000000000000001 while 0.5 stays "0.5".
    text.precision(17);
    text << value;
    return text.str();
}

// Every comparison with NaN is false, so a NaN would slip through the sign and
// sum checks and come out as a finite answer: non-finite values are refused
// before any of them. Callers in loops test the value first, so the text
// naming it is built only for the one refused.
[[noreturn]] void throw_not_finite(double value, const char* function, const std::string& what)
{
    throw std::invalid_argument(messages::not_finite(function, what, value_text(value)));
}

void require_finite(double value, const char* function, const char* what)
{
    if (!std::isfinite(value)) {
        throw_not_finite(value, function, what);
    }
}

std::string key_text(long long key)
{
    return std::to_string(key);
}
// String keys are quoted, so key 01 appears as '01' while the integer key 5 appears as 5.
std::string key_text(const std::string& key)
{
    return "'" + key + "'";
}

// One pass tests each entry for finiteness, then for a negative sign, and adds it up; the first
// bad entry met in the map's unordered iteration is the one reported. The sum must lie within
// tolerance of 1, and it is returned so the caller can normalise by it.
template <typename K>
double validated_sum(const std::unordered_map<K, double>& dist, bool first)
{
    double sum = 0.0;
    for (const auto& entry : dist) {
        if (!std::isfinite(entry.second)) {
            throw_not_finite(entry.second, "hellinger_distance",
                             std::string("the probability of key ") + key_text(entry.first) + " in " +
                                 (first ? "p" : "q"));
        }
        if (entry.second < 0) {
            throw_error_block({messages::error_nl_space, messages::hellinger_pos, messages::hellinger_negative_request,
                               first ? messages::hellinger_negative_first : messages::hellinger_negative_second});
        }
        sum += entry.second;
    }
    if (std::abs(sum - 1.0) > tolerances::probability_sum) {
        if (first) {
            throw_error_block({messages::error_colon_nl, messages::hellinger_pos, messages::probability_sum_request,
                               messages::probability_sum_p});
        }
        throw_error_block({messages::error_nl, messages::hellinger_pos, messages::probability_sum_request,
                           messages::probability_sum_q});
    }
    return sum;
}

[[noreturn]] void throw_kl_negative(const std::string& problem)
{
    throw_error_block({messages::error_colon_nl, messages::kl_pos, messages::kl_negative_request, problem});
}

void check_kl_sum(double sum, bool is_p)
{
    if (std::abs(sum - 1.0) > tolerances::probability_sum) {
        throw_error_block({messages::error_colon_nl, messages::kl_pos, messages::probability_sum_request,
                           is_p ? messages::probability_sum_p : messages::probability_sum_q});
    }
}

} // namespace

template <typename K>
double hellinger_distance(std::unordered_map<K, double> p, std::unordered_map<K, double> q)
{
    // p is validated in full before q, so when both are bad only p's problem is reported.
    const double sp = validated_sum(p, true);
    const double sq = validated_sum(q, false);
    // The maps are by-value copies, so dividing by the sums leaves the caller's maps untouched and
    // removes drift that the tolerance allowed.
    for (auto& entry : p)
        entry.second /= sp;
    for (auto& entry : q)
        entry.second /= sq;

    double s = 0.0;
    for (const auto& entry : p) {
        // Matched keys are erased from q, so the final loop adds only keys that p lacks. A missing
        // key counts as probability 0, which gives (sqrt(x) - 0)^2 = x.
        auto it = q.find(entry.first);
        if (it != q.end()) {
            const double d = std::sqrt(entry.second) - std::sqrt(it->second);
            s += d * d;
            q.erase(it);
        } else {
            s += entry.second;
        }
    }
    for (const auto& entry : q)
        s += entry.second;
    // Dividing by sqrt(2) keeps the result within [0, 1]: for p = {0: 1} and q = {1: 1}, s = 1 + 1
    // = 2 and sqrt(2)/sqrt(2) = 1.
    return std::sqrt(s) / std::sqrt(2.0);
}

template <typename K>
double hellinger_fidelity(std::unordered_map<K, double> p, std::unordered_map<K, double> q)
{
    const double d = hellinger_distance<K>(p, q);
    // 1 - d^2 is the sum of sqrt(p q) over keys, so identical inputs give d = 0 and fidelity 1,
    // and disjoint inputs give fidelity 0.
    const double t = 1.0 - d * d;
    return t * t;
}

// Only long long and std::string keys are instantiated here.
template double hellinger_distance<long long>(std::unordered_map<long long, double>,
                                              std::unordered_map<long long, double>);
template double hellinger_distance<std::string>(std::unordered_map<std::string, double>,
                                                std::unordered_map<std::string, double>);
template double hellinger_fidelity<long long>(std::unordered_map<long long, double>,
                                              std::unordered_map<long long, double>);
template double hellinger_fidelity<std::string>(std::unordered_map<std::string, double>,
                                                std::unordered_map<std::string, double>);

double KL_divergence(const std::vector<double>& p, const std::vector<double>& q)
{
    if (p.size() != q.size()) {
        throw std::invalid_argument(messages::kl_count_mismatch);
    }
    // All entries of both vectors are checked for finiteness before any sign is looked at.
    for (size_t i = 0; i < p.size(); ++i) {
        if (!std::isfinite(p[i])) {
            throw_not_finite(p[i], "KL_divergence", "p[" + std::to_string(i) + "]");
        }
        if (!std::isfinite(q[i])) {
            throw_not_finite(q[i], "KL_divergence", "q[" + std::to_string(i) + "]");
        }
    }
    double kl = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] < 0) {
            throw_kl_negative(messages::kl_negative_value(i, "p"));
        }
        if (q[i] < 0) {
            throw_kl_negative(messages::kl_negative_value(i, "q"));
        }
        // Terms with p = 0 add nothing, and the log is natural: p = [0.5, 0.5], q = [0.25, 0.75]
        // gives 0.5 ln 2 + 0.5 ln(2/3), about 0.1438.
        if (p[i] > 0 && q[i] > 0) {
            kl += p[i] * std::log(p[i] / q[i]);
        } else if (p[i] > 0) {
            // Probability where q has none: the divergence is infinite.
            kl = std::numeric_limits<double>::infinity();
        }
    }
    double sp = 0.0, sq = 0.0;
    for (double v : p)
        sp += v;
    for (double v : q)
        sq += v;
    // Sums are checked only after the loop, so a negative entry is reported ahead of a wrong sum.
    check_kl_sum(sp, true);
    check_kl_sum(sq, false);
    return kl;
}

size_t KL_divergence_steps(double x_start, double x_end, double dx)
{
    require_finite(x_start, "KL_divergence", "x_start");
    require_finite(x_end, "KL_divergence", "x_end");
    require_finite(dx, "KL_divergence", "the step dx");
    // Written as !(dx > 0) so that zero is refused along with negatives.
    if (!(dx > 0)) {
        throw std::invalid_argument(messages::kl_step_not_positive(value_text(dx)));
    }
    if (!(x_end > x_start)) {
        return 0;
    }
    // For example, x_start 0, x_end 1 and dx 0.3 give ceil(3.33) = 4 steps.
    const double steps = std::ceil((x_end - x_start) / dx);
    if (!(steps <= static_cast<double>(kMaxKLSteps))) {
        throw std::invalid_argument(messages::kl_too_many_steps(value_text(steps), kMaxKLSteps));
    }
    return static_cast<size_t>(steps);
}

double KL_divergence(std::function<double(double)> p_pdf, std::function<double(double)> q_pdf, double x_start,
                     double x_end, double dx)
{
    // Rounding of the running sum can make a step shorter than dx, by less than
    // half: twice the estimate, plus one, is a safe bound on the real count.
    const size_t limit = 2 * KL_divergence_steps(x_start, x_end, dx) + 1;
    double x = x_start;
    double kl = 0.0;
    size_t steps = 0;
    while (x_end > x) {
        // When dx is below half the spacing of doubles near x, x + dx equals x and the loop would
        // never end; the step limit also catches progress that is merely slow.
        if (x + dx == x || ++steps > limit) {
            throw std::invalid_argument(messages::kl_step_too_small);
        }
        // The densities are tested inside the loop, so an empty range returns 0 even when a
        // function is empty.
        if (!p_pdf)
            throw EmptyDensityCall();
        const double e = p_pdf(x);
        if (!std::isfinite(e)) {
            throw_not_finite(e, "KL_divergence", "p_pdf(" + value_text(x) + ")");
        }
        if (e < 0) {
            throw_kl_negative(messages::kl_negative_pdf_p);
        }
        if (!q_pdf)
            throw EmptyDensityCall();
        const double f = q_pdf(x);
        if (!std::isfinite(f)) {
            throw_not_finite(f, "KL_divergence", "q_pdf(" + value_text(x) + ")");
        }
        if (f < 0) {
            throw_kl_negative(messages::kl_negative_pdf_q);
        }
        // This is a left Riemann sum, and points where either density is zero add nothing.
        if (e > 0 && f > 0)
            kl += std::log(e / f) * e * dx;
        x = x + dx;
    }
    return kl;
}

} // namespace QuantumInformation
} // namespace Tavrin3
