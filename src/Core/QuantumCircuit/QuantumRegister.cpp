#include "Core/QuantumCircuit/QuantumRegister.h"

#include <atomic>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"

namespace Tavrin3 {

namespace {
// Numbers the registers built without a name; only grows.
std::atomic<std::uint64_t> register_counter{0};
} // namespace

QuantumRegister::QuantumRegister(int size_, std::string name_, std::vector<size_t> qubits_)
{
    const auto wide = static_cast<std::int64_t>(size_);
    // A negative size cannot describe any list of qubits.
    if (wide < 0 || (!qubits_.empty() && static_cast<std::int64_t>(qubits_.size()) != wide)) {
        fail_with_diagnostic("QuantumRegister.h", 110, "Tavrin3::QuantumRegister::QuantumRegister",
                             circuit_messages::register_qubit_count);
    }
    if (qubits_.empty()) // the list 0 .. size-1 is made below
        check_entries_fit(DenseOperation::QubitList, static_cast<size_t>(wide), static_cast<double>(wide));
    name = std::move(name_);
    size = static_cast<size_t>(wide);
    if (name.empty()) {
        const std::uint64_t k = register_counter.fetch_add(1, std::memory_order_relaxed);
        name = "QuantumRegister" + std::to_string(k);
    }
    if (qubits_.empty()) {
        qubits.reserve(size);
        for (size_t q = 0; q < size; ++q) {
            qubits.push_back(q);
        }
    } else {
        qubits = std::move(qubits_);
    }
}

} // namespace Tavrin3
