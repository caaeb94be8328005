#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/StringMemory.h"

namespace Tavrin3 {

namespace {

// The identity on the basis states `idle0` and `idle1`, and U on `low` and
// `high` (U's index 0 on `low`, 1 on `high`).
Eigen::Matrix4cd embed_controlled(const Eigen::Matrix2cd& u, int idle0, int idle1, int low, int high)
{
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(idle0, idle0) = m(idle1, idle1) = 1.0;
    m(low, low) = u(0, 0);
    m(low, high) = u(0, 1);
    m(high, low) = u(1, 0);
    m(high, high) = u(1, 1);
    return m;
}

} // namespace

Eigen::Matrix4cd controlled_high(const Eigen::Matrix2cd& u)
{
    return embed_controlled(u, 0, 1, 2, 3);
}

Eigen::Matrix4cd controlled_low(const Eigen::Matrix2cd& u)
{
    return embed_controlled(u, 0, 2, 1, 3);
}

namespace GateUnitaryMatrixUtils {

namespace {

void expand_from(std::string current, const std::vector<size_t>& positions, size_t depth, std::vector<std::string>& out)
{
    if (depth == positions.size()) {
        out.push_back(std::move(current));
        return;
    }
    std::string copy = current;
    copy[positions[depth]] = '0';
    expand_from(copy, positions, depth + 1, out);
    copy[positions[depth]] = '1';
    expand_from(copy, positions, depth + 1, out);
}

} // namespace

std::vector<std::string> expand_control_patterns(const std::string& pattern)
{
    std::vector<size_t> positions;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '0') {
            positions.push_back(k);
        }
    }
    // Each pattern is a copy of the given one: a block of its exact length.
    const double patterns = std::ldexp(1.0, static_cast<int>(std::min<size_t>(positions.size(), 1024)));
    const double text = string_block_units(pattern.size());
    if (!operation_fits(DenseOperation::ControlPatterns, patterns, patterns * text))
        throw MemoryRefusal(circuit_messages::control_patterns_beyond_memory(positions.size()));
    std::vector<std::string> out;
    out.reserve(size_t{1} << std::min<size_t>(positions.size(), 20));
    expand_from(pattern, positions, 0, out);
    return out;
}

Eigen::MatrixXcd get_multi_controlled_unitary(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                              const std::vector<size_t>& targets)
{
    const char* function = "Tavrin3::GateUnitaryMatrixUtils::get_multi_controlled_unitary";
    if (u.rows() != u.cols()) {
        fail_with_diagnostic("GateUnitaryMatrixUtils.cpp", 71, function, circuit_messages::matrix_not_square);
    }
    const size_t n = controls.size() + targets.size();
    if (n > 30) {
        fail_with_diagnostic("GateUnitaryMatrixUtils.cpp", 66, function, circuit_messages::too_many_dense_qubits(n));
    }
    if (targets.size() > 30 || u.rows() != static_cast<Eigen::Index>(size_t{1} << targets.size())) {
        fail_with_diagnostic("GateUnitaryMatrixUtils.cpp", 74, function,
                             circuit_messages::matrix_misfits_targets(static_cast<long>(u.rows()),
                                                                      static_cast<long>(u.cols()), targets.size()));
    }

    // Sorted qubits; bit k of the result's index is the k-th of them. A qubit
    // found among the targets counts as a target, every other one as a control.
    std::vector<size_t> all(controls);
    all.insert(all.end(), targets.begin(), targets.end());
    std::sort(all.begin(), all.end());
    std::uint64_t control_mask = 0;
    std::vector<unsigned> target_bits;
    for (size_t k = 0; k < all.size(); ++k) {
        if (std::find(targets.begin(), targets.end(), all[k]) != targets.end()) {
            target_bits.push_back(static_cast<unsigned>(k));
        } else {
            control_mask |= std::uint64_t{1} << k;
        }
    }

    // The rows and columns where every control bit is 1, ascending: target bit
    // j of the index carries bit j of U's index.
    const size_t count = size_t{1} << target_bits.size();
    std::vector<Eigen::Index> idx(count);
    for (size_t m = 0; m < count; ++m) {
        std::uint64_t value = control_mask;
        for (size_t j = 0; j < target_bits.size(); ++j) {
            if ((m >> j) & 1U) {
                value |= std::uint64_t{1} << target_bits[j];
            }
        }
        idx[m] = static_cast<Eigen::Index>(value);
    }

    check_operation_fits(DenseOperation::GateMatrixExpanded, n, static_cast<double>(u.size()));
    const Eigen::Index dim = static_cast<Eigen::Index>(size_t{1} << n);
    Eigen::MatrixXcd result = Eigen::MatrixXcd::Identity(dim, dim);
    const Eigen::Index side = std::min<Eigen::Index>(u.rows(), static_cast<Eigen::Index>(count));
    for (Eigen::Index j = 0; j < side; ++j) {
        for (Eigen::Index i = 0; i < side; ++i) {
            result(idx[i], idx[j]) = u(i, j);
        }
    }
    return result;
}

} // namespace GateUnitaryMatrixUtils

} // namespace Tavrin3
