#include "QuantumInformation/Reshape.h"

#include <stdexcept>

#include <Eigen/Core>

#include "Messages.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

// Product of the sizes (1 for none); false when it does not fit in size_t.
bool checked_total(const std::vector<size_t>& sizes, size_t& total)
{
    total = 1;
    for (size_t s : sizes) {
        if (__builtin_mul_overflow(total, s, &total))
            return false;
    }
    return true;
}

std::vector<size_t> row_major_strides(const std::vector<size_t>& sizes)
{
    std::vector<size_t> strides(sizes.size());
    if (sizes.empty())
        return strides;
    strides[sizes.size() - 1] = 1;
    for (size_t k = sizes.size() - 1; k-- > 0;)
        strides[k] = strides[k + 1] * sizes[k + 1];
    return strides;
}

} // namespace

namespace CSquareMatrix {

Reshape::Reshape(std::vector<size_t> src_sizes, std::vector<size_t> dst_sizes)
{
    init(std::move(src_sizes), std::move(dst_sizes));
}

void Reshape::init(std::vector<size_t> src_sizes, std::vector<size_t> dst_sizes)
{
    m_src_sizes.clear();
    m_dst_sizes.clear();
    m_src_strides.clear();
    m_dst_strides.clear();
    size_t src_total = 0, dst_total = 0;
    const bool src_ok = checked_total(src_sizes, src_total);
    const bool dst_ok = checked_total(dst_sizes, dst_total);
    if (!src_ok || !dst_ok || src_total != dst_total)
        throw std::runtime_error(messages::reshape_init_warning);
    m_src_sizes = std::move(src_sizes);
    m_dst_sizes = std::move(dst_sizes);
    m_src_strides = row_major_strides(m_src_sizes);
    m_dst_strides = row_major_strides(m_dst_sizes);
}

std::vector<size_t> Reshape::get_src_idxs(std::vector<size_t> dst_idxs, bool col_major) const
{
    if (dst_idxs.size() != m_dst_sizes.size())
        throw std::runtime_error(messages::reshape_idxs_warning);
    size_t p = 0;
    if (col_major) {
        p = flat_index(m_dst_sizes, dst_idxs);
    } else {
        for (size_t k = 0; k < dst_idxs.size(); ++k)
            p += dst_idxs[k] * m_dst_strides[k];
    }
    std::vector<size_t> result(m_src_sizes.size());
    for (size_t k = 0; k < m_src_strides.size(); ++k) {
        result[k] = p / m_src_strides[k];
        p = p % m_src_strides[k];
    }
    return result;
}

size_t Reshape::flat_index(std::vector<size_t> sizes, std::vector<size_t> indices)
{
    size_t flat = 0;
    size_t stride = 1;
    for (size_t k = 0; k < indices.size(); ++k) {
        flat += indices[k] * stride;
        if (k < sizes.size())
            stride *= sizes[k];
    }
    return flat;
}

} // namespace CSquareMatrix

void inverse_permutation(std::vector<size_t>& out, std::vector<size_t> order)
{
    out.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        out.at(order[i]) = i;
}

Reshuffle::Reshuffle(size_t rows, size_t cols, size_t d0, size_t d1, size_t d2, size_t d3)
    : m_split({rows, cols}, {d0, d1, d2, d3}), m_out_rows(d1 * d3), m_out_cols(d2 * d0)
{
}

CMatrix Reshuffle::apply(const CMatrix& input) const
{
    // Index map in closed form: output (i, j) with i = a*d1 + b, j = c*d0 + e
    // reads the input at flat f = ((e*d1 + b)*d2 + c)*d3 + a, row-major over the
    // constructor's rows x cols.
    const size_t rows = m_split.src_sizes()[0];
    const size_t cols = m_split.src_sizes()[1];
    const size_t d0 = m_split.dst_sizes()[0];
    const size_t d1 = m_split.dst_sizes()[1];
    const size_t d2 = m_split.dst_sizes()[2];
    const size_t d3 = m_split.dst_sizes()[3];

    std::vector<std::complex<double>> flat(rows * cols, std::complex<double>(0.0, 0.0));
    for (const auto& [r, row] : input.data()) {
        if (r >= rows) {
            break;
        }
        const size_t base = r * cols;
        for (const auto& [c, v] : row) {
            if (c >= cols) {
                break;
            }
            flat[base + c] = v;
        }
    }

    Eigen::MatrixXcd out(static_cast<Eigen::Index>(m_out_rows), static_cast<Eigen::Index>(m_out_cols));
    for (size_t j = 0; j < m_out_cols; ++j) {
        const size_t c = j / d0;
        const size_t e = j % d0;
        for (size_t i = 0; i < m_out_rows; ++i) {
            const size_t a = i / d1;
            const size_t b = i % d1;
            const size_t f = ((e * d1 + b) * d2 + c) * d3 + a;
            out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = flat[f];
        }
    }
    CMatrix result;
    result.assign_dense(out, MatrixKind::Unset);
    return result;
}

} // namespace QuantumInformation
} // namespace Tavrin3
