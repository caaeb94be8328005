#include "QuantumInformation/StateVector.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <Eigen/Core>

#include "QuantumInformation/Errors.h"

namespace Tavrin3 {
namespace QuantumInformation {

static_assert(std::is_same<DenseVectorXcd, Eigen::VectorXcd>::value,
              "DenseVectorXcd must name Eigen::VectorXcd");

namespace {

constexpr const char* kConstructorPos = "\t<Code Pos> StateVector StateVector::StateVector\n";
constexpr double kTolerance = 1e-4;

} // namespace

StateVector::StateVector()
    : StateVector(size_t{1})
{
}

StateVector::StateVector(size_t qbit_total)
{
    const size_t dim = dimension_for_qubits(qbit_total, kConstructorPos);
    set_shape(dim, 1);
    set_kind(MatrixKind::ColumnVector);
    set(0, 0, {1.0, 0.0});
    m_qubits = descending_qubits(qbit_total);
    m_system_type = Q2Q1Q0;
}

StateVector::StateVector(std::vector<std::complex<double>> data)
{
    fill_from_values(std::move(data));
}

StateVector::StateVector(DenseVectorXcd data)
{
    fill_from_values(std::vector<std::complex<double>>(data.data(), data.data() + data.size()));
}

StateVector::StateVector(std::map<size_t, std::complex<double>> data)
{
    size_t length = 0;
    if (!data.empty()) {
        const size_t largest_key = data.rbegin()->first;
        if (largest_key == std::numeric_limits<size_t>::max()) {
            // largest_key + 1 would wrap around to 0.
            throw std::invalid_argument(error_block({
                "\nError:\n", kConstructorPos,
                "\t<Problem> The state is too large: its dimension does not fit in size_t.\n"}));
        }
        length = largest_key + 1;
    }
    const size_t n = qubits_for_length(length, kConstructorPos);
    set_shape(size_t{1} << n, 1);
    set_kind(MatrixKind::ColumnVector);
    for (const auto& [index, value] : data) {
        set(index, 0, value);
    }
    finish_data_construction(n);
}

void StateVector::fill_from_values(std::vector<std::complex<double>>&& values)
{
    const size_t length = values.size();
    const size_t n = qubits_for_length(length, kConstructorPos);
    // Every given value stored at its index (zeros too).
    assign_row_major(std::move(values), length, 1, MatrixKind::ColumnVector);
    set_shape(size_t{1} << n, 1);
    finish_data_construction(n);
}

void StateVector::finish_data_construction(size_t qubit_total)
{
    m_qubits = descending_qubits(qubit_total);
    m_system_type = Q2Q1Q0;

    // Normalise by the Euclidean norm. Only stored entries can change, so the
    // work follows the number of given amplitudes, not the padded dimension.
    double sum = 0.0;
    for_each_stored([&](const std::complex<double>& v) { sum += std::norm(v); });
    const double norm = std::sqrt(sum);
    if (!(norm > 0.0) || !std::isfinite(norm)) {
        throw std::invalid_argument(error_block({
            "\nError:\n", kConstructorPos,
            "\t<Problem> The amplitudes have no finite non-zero norm to normalise by.\n"}));
    }
    for_each_stored([&](std::complex<double>& v) { v /= norm; });
}

bool StateVector::operator==(const StateVector& other) const
{
    return m_qubits == other.m_qubits
        && static_cast<const CMatrix&>(*this) == static_cast<const CMatrix&>(other);
}

bool StateVector::is_valid() const
{
    double sum = 0.0;
    for (const auto& [r, row] : data()) {
        if (r >= m_rows) {
            break;
        }
        const std::complex<double>* v = row.find(0);
        if (v && m_cols > 0) { // a vector without columns has no amplitude
            sum += std::norm(*v);
        }
    }
    const double norm = std::sqrt(sum);
    return std::fabs(norm - 1.0) < kTolerance;
}

std::complex<double> StateVector::purity() const
{
    const size_t d = dim();
    if (d < 1) {
        write_warning_block({"Warring.\n", "\t<Code Pos>StateVector StateVector::purity\n",
                             "\t<Problem>Here,size()<1 . The state vector is {}.\n",
                             "\t<Result> Returned (0,0).\n"});
        return {0.0, 0.0};
    }
    double sum = 0.0;
    for (const auto& [r, row] : data()) {
        if (r >= d) {
            break;
        }
        if (const std::complex<double>* v = row.find(0)) {
            const double modulus = std::abs(*v);
            sum += modulus * modulus;
        }
    }
    const std::complex<double> s(sum, 0.0);
    return s * s;
}

void StateVector::repair_dim()
{
    const size_t n = m_qubits.size();
    if (n >= 64) {
        return; // no dimension is too large, and none can be reached
    }
    const size_t wanted = size_t{1} << n;
    if (m_rows > wanted) {
        write_warning_block({"Warring.\n", "\t<Code Pos>StateVector StateVector::repair_dim\n",
                             "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n",
                             "\t<Result> Do nothing.\n"});
        return;
    }
    if (m_cols <= 1) {
        m_rows = wanted;
        m_cols = 1;
    }
}

CMatrix StateVector::get_matrix() const
{
    return static_cast<const CMatrix&>(*this);
}

CMatrix StateVector::get_density_matrix() const
{
    const CMatrix& psi = *this;
    CMatrix rho = psi.matrix_multply_on_left(psi.hermitian_conjugate());
    rho.set_kind(MatrixKind::Square);
    return rho;
}

} // namespace QuantumInformation
} // namespace Tavrin3
