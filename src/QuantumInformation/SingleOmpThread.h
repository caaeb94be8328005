// The calling thread's OpenMP thread limit held at one for a scope.
#pragma once

#include <omp.h>

namespace Tavrin3 {
namespace QuantumInformation {

// Sets the calling thread's OpenMP thread limit (omp_set_num_threads) to one and
// restores it at the end of the scope. Whatever opens its team from that limit on
// this thread then runs on this thread alone: statekit's loops, Eigen's products
// and OpenBLAS's OpenMP build, which reads the limit of the thread that calls it.
class SingleOmpThread {
public:
    SingleOmpThread() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~SingleOmpThread() { omp_set_num_threads(saved_); }
    SingleOmpThread(const SingleOmpThread&) = delete;
    SingleOmpThread& operator=(const SingleOmpThread&) = delete;

private:
    int saved_;
};

} // namespace QuantumInformation
} // namespace Tavrin3
