// The simulator's random engines and draws.
#include "Core/QuantumMachine/RandomEngine.h"

#include <chrono>

namespace Tavrin3 {

std::mt19937_64 init_random_engine()
{
    std::mt19937_64 engine;
    engine.seed(static_cast<std::mt19937_64::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
    return engine;
}

std::mt19937_64& sampling_random_engine()
{
    // Built and seeded on the first call only, then shared by every later caller; sampling,
    // readout and Pauli draws each keep their own engine, so draws from one never shift the
    // others.
    static std::mt19937_64 engine = init_random_engine();
    return engine;
}

std::mt19937_64& readout_random_engine()
{
    static std::mt19937_64 engine = init_random_engine();
    return engine;
}

std::mt19937_64& pauli_random_engine()
{
    static std::mt19937_64 engine = init_random_engine();
    return engine;
}

double uniform_draw(std::mt19937_64& engine)
{
    // 53 random bits fill a double's mantissa; the result lies in [0, 1).
    return std::generate_canonical<double, 53>(engine);
}

double random_double(double a, double b)
{
    return uniform_draw(sampling_random_engine()) * (b - a) + a;
}

size_t random_discrete_index(std::mt19937_64& engine, const std::vector<double>& weights)
{
    if (weights.empty())
        return 0;
    double total = 0.0;
    for (double w : weights)
        total += w;
    const double u = uniform_draw(engine);
    double accumulated = 0.0;
    // Weights {1, 3}: total 4, and u = 0.3 passes 0.25, so it falls to index 1; the last index is
    // never tested, so rounding in the running sum cannot leave u unmatched.
    for (size_t i = 0; i + 1 < weights.size(); ++i) {
        accumulated += weights[i] / total;
        if (accumulated >= u)
            return i;
    }
    return weights.size() - 1;
}

} // namespace Tavrin3
