#pragma once
// Reductions over the measurement functors, for any Thrust execution policy: the device
// unit instantiates them for the device, the host tests for Thrust's host backend.
#include "FunGates.h"

#include <thrust/for_each.h>
#include <thrust/functional.h>
#include <thrust/iterator/counting_iterator.h>
#include <thrust/transform_reduce.h>

namespace QCuda {

// Probability that the first target of measure reads 0: the sum of measure over the
// compressed indices [0, pairs), pairs = 2^(n-1).
template <class Policy>
double probability_zero(const Policy& policy, const MeasureFun& measure, uint64_t pairs)
{
    const thrust::counting_iterator<uint64_t> first(0);
    return thrust::transform_reduce(policy, first, first + pairs, measure, 0.0, thrust::plus<double>());
}

// Collapse of the state onto normalize.outcome over the compressed indices [0, pairs).
template <class Policy>
void collapse(const Policy& policy, const NormlizeFun& normalize, uint64_t pairs)
{
    const thrust::counting_iterator<uint64_t> first(0);
    thrust::for_each(policy, first, first + pairs, normalize);
}

} // namespace QCuda
