#pragma once
// The two kernels of every gate functor: exec_gate_kernel on a flat state and
// exec_gate_kernel_multi on a chunked state. One thread per compressed index; the thread
// bodies are the ones in FunGates.h.
#include "FunGates.h"

template <typename F>
__global__ void exec_gate_kernel(F functor, uint64_t limit, uint64_t offset, uint64_t count)
{
    gate_thread(functor, limit, offset, count, gpu_detail::thread_index(blockIdx.x, blockDim.x, threadIdx.x));
}

template <typename F>
__global__ void exec_gate_kernel_multi(F functor, uint64_t limit, uint64_t offset, uint64_t count)
{
    gate_thread_multi(functor, limit, offset, count, gpu_detail::thread_index(blockIdx.x, blockDim.x, threadIdx.x));
}
