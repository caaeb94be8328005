// Device storage a host wrapper of the gate kernels keeps: Thrust device vectors of
// amplitudes, of target lists and of doubles. Instantiating them here compiles and
// registers Thrust's storage kernels (construction, fill, copy) with the module.
#include "FunGates.h"

#include <thrust/device_vector.h>

template class thrust::device_vector<QCuda::device_complex_t>;
template class thrust::device_vector<uint64_t>;
template class thrust::device_vector<double>;
