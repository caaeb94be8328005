// Device unit of the gate functors: the forty kernel instances (exec_gate_kernel and
// exec_gate_kernel_multi for each of the twenty gate functors), the Hadamard constant and
// the reductions over the measurement functors. The module registers all of it with the
// CUDA runtime at load; nothing in the module launches a kernel or touches a device.
#include <cstdint>

// sqrt(2)/2 rounded up by one ulp, the factor HFun applies.
__constant__ double kSqrt2 = 0.7071067811865476;
#define STATEKIT_GPU_HAS_KSQRT2 1

#include "FunGatesKernels.cuh"
#include "FunGatesReductions.h"

#include <thrust/execution_policy.h>
#include <thrust/transform.h>

// The forty kernel instances; their launch entries are nvcc's.
#define STATEKIT_GPU_KERNELS(F)                                                                                        \
    template __global__ void exec_gate_kernel<F>(F, uint64_t, uint64_t, uint64_t);                                     \
    template __global__ void exec_gate_kernel_multi<F>(F, uint64_t, uint64_t, uint64_t)

STATEKIT_GPU_KERNELS(SingleGateFun);
STATEKIT_GPU_KERNELS(XFun);
STATEKIT_GPU_KERNELS(YFun);
STATEKIT_GPU_KERNELS(ZFun);
STATEKIT_GPU_KERNELS(HFun);
STATEKIT_GPU_KERNELS(SFun);
STATEKIT_GPU_KERNELS(PFun);
STATEKIT_GPU_KERNELS(U1Fun);
STATEKIT_GPU_KERNELS(RZFun);
STATEKIT_GPU_KERNELS(CNOTFun);
STATEKIT_GPU_KERNELS(CZFun);
STATEKIT_GPU_KERNELS(CPFun);
STATEKIT_GPU_KERNELS(CRFun);
STATEKIT_GPU_KERNELS(CUFun);
STATEKIT_GPU_KERNELS(SWAPFun);
STATEKIT_GPU_KERNELS(ISWAPFun);
STATEKIT_GPU_KERNELS(ISWAPThetaFun);
STATEKIT_GPU_KERNELS(DoubleGateFun);
STATEKIT_GPU_KERNELS(ORACLEFun);
STATEKIT_GPU_KERNELS(CORACLEFun);
#undef STATEKIT_GPU_KERNELS

namespace QCuda {

double probability_zero(const MeasureFun& measure, uint64_t pairs)
{
    return probability_zero(thrust::device, measure, pairs);
}

void collapse(const NormlizeFun& normalize, uint64_t pairs)
{
    collapse(thrust::device, normalize, pairs);
}

namespace {
struct IdentityFun {
    __host__ __device__ double operator()(double x) const { return x; }
};
} // namespace

void copy_doubles(const double* source, double* destination, uint64_t n)
{
    thrust::transform(thrust::device, source, source + n, destination, IdentityFun{});
}

} // namespace QCuda

// Hint for hybrid-graphics drivers to run this process's CUDA work on the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) uint32_t NvOptimusEnablementCuda = 1;
}
