// Reference matrices for the multiplexed and controlled decompositions, built
// directly on basis states (qubit 0 the least significant bit), and small
// helpers the multiplexer, multi-control and Shannon tests share.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "common/synthesis_test_util.h"
#include "synthesis/two_qubit_refs.h"

namespace synthesis_refs {

using cd = std::complex<double>;
using Mat = Eigen::MatrixXcd;

// Operator on n qubits that applies ops[j] to `targets` (targets[0] the low
// bit of the operand) when the controls hold the state j (controls[b] = bit b).
inline Mat multiplexed(const std::vector<size_t>& controls, const std::vector<size_t>& targets,
                       const std::vector<Mat>& ops, size_t n)
{
    const size_t dim = size_t{1} << n;
    const size_t sub = size_t{1} << targets.size();
    Mat u = Mat::Zero(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(dim));
    for (size_t col = 0; col < dim; ++col) {
        size_t state = 0;
        for (size_t b = 0; b < controls.size(); ++b)
            state |= ((col >> controls[b]) & 1) << b;
        size_t in = 0, rest = col;
        for (size_t b = 0; b < targets.size(); ++b) {
            in |= ((col >> targets[b]) & 1) << b;
            rest &= ~(size_t{1} << targets[b]);
        }
        const Mat& op = ops[state];
        for (size_t out = 0; out < sub; ++out) {
            size_t row = rest;
            for (size_t b = 0; b < targets.size(); ++b)
                row |= ((out >> b) & 1) << targets[b];
            u(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col)) +=
                op(static_cast<Eigen::Index>(out), static_cast<Eigen::Index>(in));
        }
    }
    return u;
}

// U on the targets when every control is 1, identity otherwise.
inline Mat controlled(const std::vector<size_t>& controls, const std::vector<size_t>& targets, const Mat& op, size_t n)
{
    const size_t states = size_t{1} << controls.size();
    std::vector<Mat> ops(states, Mat::Identity(op.rows(), op.cols()));
    ops[states - 1] = op;
    return multiplexed(controls, targets, ops, n);
}

using two_qubit_refs::m2;
using two_qubit_refs::rx;
using two_qubit_refs::ry;
using two_qubit_refs::rz;

// Counts of the gates on exactly two qubits (targets plus controls) and of the
// gates of one type.
inline size_t two_qubit_count(const std::vector<Tavrin3::QGate>& gates)
{
    size_t c = 0;
    for (const auto& g : gates)
        c += g.qubits_num() == 2 ? 1 : 0;
    return c;
}

inline size_t type_count(const std::vector<Tavrin3::QGate>& gates, int type)
{
    size_t c = 0;
    for (const auto& g : gates)
        c += static_cast<int>(g.gate_type()) == type ? 1 : 0;
    return c;
}

// The exception text of f with the standard-error text it wrote meanwhile.
struct Failure {
    std::string message;
    std::string stderr_text;
};

template <class E, class F>
Failure capture_failure(F&& f)
{
    Failure out;
    testing::internal::CaptureStderr();
    try {
        f();
        out.message = "<no exception>";
    } catch (const E& e) {
        out.message = e.what();
    } catch (const std::exception& e) {
        out.message = std::string("<other exception: ") + e.what() + ">";
    }
    out.stderr_text = testing::internal::GetCapturedStderr();
    return out;
}

} // namespace synthesis_refs
