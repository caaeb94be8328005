// The calling thread's OpenMP thread limit held at a count for a scope.
#pragma once

#include <omp.h>

namespace Tavrin3 {
namespace QuantumInformation {

// Sets the calling thread's OpenMP thread limit (omp_set_num_threads) and restores
// it at the end of the scope. Whatever opens its team from that limit on this thread
// then takes at most that many threads: statekit's loops, Eigen's products and
// OpenBLAS's OpenMP build, which reads the limit of the thread that calls it.
class OmpThreadLimit {
public:
    explicit OmpThreadLimit(int threads) : saved_(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~OmpThreadLimit() { omp_set_num_threads(saved_); }
    OmpThreadLimit(const OmpThreadLimit&) = delete;
    OmpThreadLimit& operator=(const OmpThreadLimit&) = delete;

private:
    int saved_;
};

// The limit held at one: the work runs on the calling thread alone.
class SingleOmpThread : public OmpThreadLimit {
public:
    SingleOmpThread() : OmpThreadLimit(1) {}
};

} // namespace QuantumInformation
} // namespace Tavrin3
