/*
 * Builds a normalised column vector of complex amplitudes on top of CMatrix and checks it. The
 * sequence and Eigen constructors go through fill_from_sequence: it sums the squared norm in fixed
 * chunks, refuses a zero, NaN or infinite norm, and divides every amplitude into a new store
 * before padding the shape to 2^n rows. The map constructor places the given entries first and
 * then normalises only the stored ones in finish_data_construction. is_valid, purity, repair_dim
 * and the matrix getters read the rows, m_rows, m_cols and m_qubits that those constructors set.
 */
#include "QuantumInformation/StateVector.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Core/Common/ParallelLoop.h"
#include "Core/Common/SystemMemory.h"
#include "Messages.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Tolerances.h"

namespace Tavrin3 {
namespace QuantumInformation {

// The DenseVectorXcd constructor relies on this, reading the vector through Eigen's data() and
// size().
static_assert(std::is_same<DenseVectorXcd, Eigen::VectorXcd>::value, "DenseVectorXcd must name Eigen::VectorXcd");

namespace {

// The squared norm is summed in chunks of this many amplitudes, each with
// independent partial sums, the chunk sums then added in order: the same
// number whatever the thread count.
constexpr size_t kNormChunk = size_t{1} << 14;
constexpr size_t kNormLanes = 4;
// Below this many amplitudes the passes stay on one thread.
constexpr size_t kParallelAmplitudes = size_t{1} << 16;

// Four running sums take amplitudes in turn, the tail goes into lane 0, and the lanes are added
// pairwise. With n = 6, lanes 0 to 3 take v0 to v3, then lane 0 also takes v4 and v5.
double chunk_squared_norm(const std::complex<double>* v, size_t n)
{
    double partial[kNormLanes] = {};
    size_t i = 0;
    for (; i + kNormLanes <= n; i += kNormLanes) {
        for (size_t lane = 0; lane < kNormLanes; ++lane) {
            partial[lane] += std::norm(v[i + lane]);
        }
    }
    for (; i < n; ++i) {
        partial[0] += std::norm(v[i]);
    }
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

double squared_norm(const std::complex<double>* v, size_t n)
{
    // Rounds up. With n = 40000 there are 3 chunks, of 16384, 16384 and 7232 amplitudes; with n =
    // 0 there are none and the sum is 0.
    const size_t chunks = (n + kNormChunk - 1) / kNormChunk;
    std::vector<double> sums(chunks);
    // The amplitude count is passed as the work size only from kParallelAmplitudes up, and 0 below
    // it. Each chunk writes only its own slot, so no two threads share a sum.
    parallel::blocks(chunks, n >= kParallelAmplitudes ? n : 0, [&](size_t begin, size_t end) noexcept {
        for (size_t c = begin; c < end; ++c) {
            const size_t first = c * kNormChunk;
            sums[c] = chunk_squared_norm(v + first, std::min(kNormChunk, n - first));
        }
    });
    // The chunk sums are added serially in index order, so the total does not depend on how the
    // chunks were split among threads.
    double sum = 0.0;
    for (double s : sums) {
        sum += s;
    }
    return sum;
}

// Each part divided by the norm, as complex-by-real division does.
inline std::complex<double> divided(const std::complex<double>& v, double norm)
{
    return std::complex<double>(v.real() / norm, v.imag() / norm);
}

std::vector<std::complex<double>> divided_copy(const std::complex<double>* src, size_t n, double norm)
{
    std::vector<std::complex<double>> dst;
    // On the parallel path the store is resized, which zero-fills it, before each block writes its
    // own index range.
    if (n < kParallelAmplitudes || omp_get_max_threads() == 1) {
        // Written once, without zeroing the store first.
        dst.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            dst.push_back(divided(src[i], norm));
        }
        return dst;
    }
    dst.resize(n);
    parallel::blocks(n, n, [&](size_t begin, size_t end) noexcept {
        for (size_t i = begin; i < end; ++i) {
            dst[i] = divided(src[i], norm);
        }
    });
    return dst;
}

void check_norm(double norm)
{
    // The negated comparison also catches NaN, which fails every comparison. An all-zero input
    // gives a norm of 0 and is refused here.
    if (!(norm > 0.0) || !std::isfinite(norm)) {
        throw std::invalid_argument(
            error_block({messages::error_nl, messages::statevector_constructor_pos, messages::statevector_no_norm}));
    }
}

} // namespace

StateVector::StateVector() : StateVector(size_t{1})
{
}

StateVector::StateVector(size_t qbit_total)
{
    // The only stored entry is amplitude 1 at row 0, the basis state with every qubit 0.
    const size_t dim = dimension_for_qubits(qbit_total, messages::statevector_constructor_pos);
    set_shape(dim, 1);
    set_kind(MatrixKind::ColumnVector);
    set(0, 0, {1.0, 0.0});
    m_qubits = descending_qubits(qbit_total);
    m_system_type = Q2Q1Q0;
}

StateVector::StateVector(std::vector<std::complex<double>> data)
{
    fill_from_sequence(data.data(), data.size());
}

StateVector::StateVector(DenseVectorXcd data)
{
    fill_from_sequence(data.data(), static_cast<size_t>(data.size()));
}

StateVector::StateVector(const std::complex<double>* data, size_t length)
{
    fill_from_sequence(data, length);
}

StateVector::StateVector(std::map<size_t, std::complex<double>> data)
{
    size_t length = 0;
    if (!data.empty()) {
        const size_t largest_key = data.rbegin()->first;
        // Guards the length computation below.
        if (largest_key == std::numeric_limits<size_t>::max()) {
            // largest_key + 1 would wrap around to 0.
            throw std::invalid_argument(
                error_block({messages::error_nl, messages::statevector_constructor_pos, messages::state_too_large}));
        }
        length = largest_key + 1;
    }
    // The shape is padded to 2^n rows. Entries are set only at the given keys, so missing indices
    // are not stored.
    const size_t n = qubits_for_length(length, messages::statevector_constructor_pos);
    set_shape(size_t{1} << n, 1);
    set_kind(MatrixKind::ColumnVector);
    for (const auto& [index, value] : data) {
        set(index, 0, value);
    }
    // Normalising after placement means the norm covers only the map's values.
    finish_data_construction(n);
}

void StateVector::fill_from_sequence(const std::complex<double>* values, size_t length)
{
    // qubits_for_length is called before any store is built, so a refused length leaves nothing
    // behind.
    const size_t n = qubits_for_length(length, messages::statevector_constructor_pos);
    const double norm = std::sqrt(squared_norm(values, length));
    check_norm(norm);
    // Every given value stored at its index (zeros too), divided by the norm
    // on the way in.
    std::vector<std::complex<double>> stored = divided_copy(values, length, norm);
    // Only `length` rows are stored; set_shape then widens the logical shape to 2^n rows without
    // storing the padding.
    assign_row_major(std::move(stored), length, 1, MatrixKind::ColumnVector);
    set_shape(size_t{1} << n, 1);
    m_qubits = descending_qubits(n);
    m_system_type = Q2Q1Q0;
}

void StateVector::finish_data_construction(size_t qubit_total)
{
    m_qubits = descending_qubits(qubit_total);
    m_system_type = Q2Q1Q0;

    // Normalise by the Euclidean norm. Only stored entries can change, so the
    // work follows the number of given amplitudes, not the padded dimension.
    const double norm = std::sqrt(squared_norm(m_values.data(), m_values.size()));
    check_norm(norm);
    // Only stored amplitudes are divided; unstored padding stays an implicit zero.
    for_each_stored([&](std::complex<double>& v) { v = divided(v, norm); });
}

bool StateVector::operator==(const StateVector& other) const
{
    // Two vectors with equal amplitudes but different qubit lists compare unequal.
    return m_qubits == other.m_qubits && static_cast<const CMatrix&>(*this) == static_cast<const CMatrix&>(other);
}

bool StateVector::is_valid() const
{
    double sum = 0.0;
    // Stops at the first stored row index at or past m_rows, so rows beyond the current shape are
    // not counted.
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
    // Valid means the Euclidean norm lies within tolerances::approx_equal of 1.
    return std::fabs(norm - 1.0) < tolerances::approx_equal;
}

std::complex<double> StateVector::purity() const
{
    const size_t d = dim();
    // With no rows, a warning is written and 0 is returned instead of a computed value.
    if (d < 1) {
        write_warning_block({messages::warning, messages::statevector_purity_pos, messages::statevector_purity_problem,
                             messages::statevector_purity_result});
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
    // The result is the squared sum of |amplitude|^2 over rows below dim(). For a normalised state
    // this is 1.
    const std::complex<double> s(sum, 0.0);
    return s * s;
}

void StateVector::repair_dim()
{
    const size_t n = m_qubits.size();
    // 1 << n would overflow a 64-bit size_t from n = 64 on.
    if (n >= 64) {
        return; // no dimension is too large, and none can be reached
    }
    const size_t wanted = size_t{1} << n;
    // A store taller than 2^n is left as it is, apart from the warning.
    if (m_rows > wanted) {
        write_warning_block({messages::warning, messages::statevector_repair_pos, messages::repair_dim_problem,
                             messages::statevector_repair_result});
        return;
    }
    // Only single-column or empty shapes are reset. For n = 3 and 5 rows, the shape becomes 8 x 1.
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
    // Checked before the product is formed, so an oversized dense result is refused before any
    // allocation.
    check_operation_fits(DenseOperation::DensityMatrixOfVector, qubits_to_index(dim()), stored_entries());
    CMatrix rho = psi.matrix_multply_on_left(psi.hermitian_conjugate());
    rho.set_kind(MatrixKind::Square);
    return rho;
}

} // namespace QuantumInformation
} // namespace Tavrin3
