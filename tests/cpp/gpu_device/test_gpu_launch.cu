// Launches of the gate kernels. There is no GPU or driver where these tests normally run:
// a launch must fail cleanly there, and any test that needs a device result reports
// skipped. The kernels' launch entries are internal to each unit, so this unit launches its
// own instances of the same templates, and the module's reductions through their entry
// points. Nothing here links the driver stub library.
#include "FunGatesKernels.cuh"

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <complex>
#include <exception>
#include <string>
#include <vector>

namespace {

// The reason to skip when no device can run a kernel, or "" when one can.
std::string no_device_reason()
{
    int devices = 0;
    const cudaError_t e = cudaGetDeviceCount(&devices);
    if (e != cudaSuccess)
        return std::string("no usable CUDA driver or device (") + cudaGetErrorName(e) + ")";
    if (devices == 0)
        return "no CUDA device";
    return "";
}

bool is_missing_driver_error(cudaError_t e)
{
    return e == cudaErrorInsufficientDriver || e == cudaErrorNoDevice || e == cudaErrorInitializationError;
}

TEST(GpuLaunch, FailsWithoutDriver)
{
    if (no_device_reason().empty())
        GTEST_SKIP() << "a CUDA device is present: the no-driver failure does not apply";
    uint64_t target = 0;
    XFun f{};
    f.target_bit = 1;
    f.targets = &target; // never dereferenced: the launch cannot start
    exec_gate_kernel<XFun><<<1, 4>>>(f, 4, 0, 4);
    const cudaError_t launched = cudaGetLastError();
    EXPECT_TRUE(is_missing_driver_error(launched)) << cudaGetErrorName(launched);

    ORACLEFun o{};
    uint64_t limit = 1, offset = 0, count = 1;
    void* args[] = {&o, &limit, &offset, &count};
    const cudaError_t direct = cudaLaunchKernel(reinterpret_cast<const void*>(&exec_gate_kernel_multi<ORACLEFun>),
                                                dim3(1), dim3(1), args, 0, nullptr);
    EXPECT_TRUE(is_missing_driver_error(direct)) << cudaGetErrorName(direct);

    // The reductions report the failure as an exception, not as a result.
    MeasureFun m{};
    m.targets = &target;
    EXPECT_THROW(QCuda::probability_zero(m, 4), std::exception);
}

// Device results: HFun and CORACLEFun on a flat five-qubit state against the same thread
// bodies run on the host. Reported skipped wherever no device exists.
TEST(GpuLaunch, DeviceResultsMatchHostEmulation)
{
    const std::string reason = no_device_reason();
    if (!reason.empty())
        GTEST_SKIP() << reason << ": device results are not checked here";

    using cplx = std::complex<double>;
    const size_t n = 5, size = size_t{1} << n;
    std::vector<cplx> host(size), matrix(16);
    for (size_t i = 0; i < size; ++i)
        host[i] = {0.1 * double(i), -0.05 * double(i)};
    for (size_t i = 0; i < 16; ++i)
        matrix[i] = {double(i % 5) - 2.0, 0.25 * double(i % 3)};
    std::vector<uint64_t> targets = {1, 3};

    QCuda::device_complex_t *d_state = nullptr, *d_matrix = nullptr;
    uint64_t* d_targets = nullptr;
    ASSERT_EQ(cudaMalloc(&d_state, size * sizeof(cplx)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&d_matrix, 16 * sizeof(cplx)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&d_targets, 2 * sizeof(uint64_t)), cudaSuccess);
    cudaMemcpy(d_state, host.data(), size * sizeof(cplx), cudaMemcpyHostToDevice);
    cudaMemcpy(d_matrix, matrix.data(), 16 * sizeof(cplx), cudaMemcpyHostToDevice);
    cudaMemcpy(d_targets, targets.data(), 2 * sizeof(uint64_t), cudaMemcpyHostToDevice);

    auto fill = [&](BaseGateFun& b, QCuda::device_complex_t* state, QCuda::device_complex_t* m, uint64_t* t) {
        b.ctrl_mask = uint64_t{1} << 4;
        b.target_bit = uint64_t{1} << targets[0];
        b.target_bit2 = uint64_t{1} << targets[1];
        b.target_count = 2;
        b.state = state;
        b.matrix = m;
        b.targets = t;
    };
    HFun h{};
    CORACLEFun o{};
    fill(h, d_state, d_matrix, d_targets);
    fill(o, d_state, d_matrix, d_targets);
    exec_gate_kernel<HFun><<<2, 8>>>(h, size / 2, 0, size / 2);
    exec_gate_kernel<CORACLEFun><<<1, 8>>>(o, size / 4, 0, size / 4);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<cplx> device(size);
    cudaMemcpy(device.data(), d_state, size * sizeof(cplx), cudaMemcpyDeviceToHost);
    cudaFree(d_state);
    cudaFree(d_matrix);
    cudaFree(d_targets);

    auto* s = reinterpret_cast<QCuda::device_complex_t*>(host.data());
    fill(h, s, reinterpret_cast<QCuda::device_complex_t*>(matrix.data()), targets.data());
    fill(o, s, reinterpret_cast<QCuda::device_complex_t*>(matrix.data()), targets.data());
    for (uint64_t i = 0; i < size / 2; ++i)
        gate_thread(h, size / 2, 0, size / 2, i);
    for (uint64_t i = 0; i < size / 4; ++i)
        gate_thread(o, size / 4, 0, size / 4, i);
    for (size_t i = 0; i < size; ++i)
        EXPECT_EQ(device[i], host[i]) << i;
}

} // namespace
