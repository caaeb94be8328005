#pragma once
// The kernel sets of the state-vector simulator and the choice between them.
//
// A kernel set is one table of entry points for the general gates without controls
// (one qubit, two qubits, dense on 3 to 5 targets): the portable set, and the AVX2/FMA
// set when the processor has AVX2 and FMA. The set is chosen once, at first use: the
// AVX2/FMA set when available, else the portable one. Everything else (the special
// one- and two-qubit kernels, every controlled kernel) is portable code shared by all
// sets. Tests and benchmarks run a piece of code on another available set through
// ScopedKernelSet.
#include <vector>

namespace Tavrin3 {

enum class KernelSetId { portable, avx2 };

// True when the processor (and the operating system) support AVX2 and FMA; computed once.
bool cpu_has_avx2_fma();

// The sets this processor can run, the portable one first.
std::vector<KernelSetId> available_kernel_sets();

// The set in use.
KernelSetId active_kernel_set();

// "portable" or "avx2".
const char* kernel_set_name(KernelSetId id);

// Makes `id` the set in use until the guard is destroyed, then restores the previous
// one. An unavailable set is refused with std::invalid_argument. The choice is
// process-wide: guards belong to tests and benchmarks, one at a time.
class ScopedKernelSet {
public:
    explicit ScopedKernelSet(KernelSetId id);
    ~ScopedKernelSet();
    ScopedKernelSet(const ScopedKernelSet&) = delete;
    ScopedKernelSet& operator=(const ScopedKernelSet&) = delete;

private:
    KernelSetId saved_;
};

} // namespace Tavrin3
