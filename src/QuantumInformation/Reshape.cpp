#include "QuantumInformation/Reshape.h"

#include <stdexcept>
#include <utility>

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
    // Checked before anything is replaced: a refused call keeps the shapes held.
    size_t src_total = 0, dst_total = 0;
    const bool src_ok = checked_total(src_sizes, src_total);
    const bool dst_ok = checked_total(dst_sizes, dst_total);
    if (!src_ok || !dst_ok || src_total != dst_total)
        throw std::runtime_error(messages::reshape_init_warning);
    std::vector<size_t> src_strides = row_major_strides(src_sizes);
    std::vector<size_t> dst_strides = row_major_strides(dst_sizes);
    m_src_sizes = std::move(src_sizes);
    m_dst_sizes = std::move(dst_sizes);
    m_src_strides = std::move(src_strides);
    m_dst_strides = std::move(dst_strides);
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
    // Built aside: an index outside the list is refused with out as it was.
    std::vector<size_t> inverse(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        inverse.at(order[i]) = i;
    out = std::move(inverse);
}

namespace {

// Steps 1 to 3 of the map for output position {i, j}: the merge's axes of
// {i, j}, put in the split's order, then the split's {r, c}; returned as the
// flat row-major position r * cols + c over the constructor's rows x cols.
size_t source_position(const Reshuffle& shuffle, size_t i, size_t j)
{
    const std::vector<size_t> s = shuffle.merge().get_src_idxs({i, j}, false);
    const std::vector<size_t>& order = shuffle.axis_order();
    std::vector<size_t> t(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        t[k] = s[order[k]];
    const std::vector<size_t> rc = shuffle.split().get_src_idxs(std::move(t), false);
    return rc[0] * shuffle.split().src_sizes()[1] + rc[1];
}

} // namespace

Reshuffle::Reshuffle(size_t rows, size_t cols, size_t d0, size_t d1, size_t d2, size_t d3)
    : m_split({rows, cols}, {d0, d1, d2, d3})
{
    // The split has checked that d0*d1*d2*d3 (= rows*cols) fits in size_t,
    // so the merge's products below do too.
    inverse_permutation(m_axis_order, {3, 1, 2, 0});
    m_merge.init({d3, d1, d2, d0}, {d1 * d3, d2 * d0});
    m_out_rows = d1 * d3;
    m_out_cols = d2 * d0;
}

CMatrix Reshuffle::apply(const CMatrix& input) const
{
    const size_t rows = m_split.src_sizes()[0];
    const size_t cols = m_split.src_sizes()[1];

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

    // The merge reads i alone into its first two axes and j alone into its
    // last two (m_out_cols is the product of their sizes), and the split's
    // flat position is linear in the axes: the position that (i, j) reads is
    // that of (i, 0) plus that of (0, j), each mapped once through the members.
    // (An output without rows or columns has no position to map; an axis of
    // size 0 would make a stride 0.)
    const bool positions = m_out_rows > 0 && m_out_cols > 0;
    std::vector<size_t> row_part(positions ? m_out_rows : 0);
    std::vector<size_t> col_part(positions ? m_out_cols : 0);
    for (size_t i = 0; i < row_part.size(); ++i)
        row_part[i] = source_position(*this, i, 0);
    for (size_t j = 0; j < col_part.size(); ++j)
        col_part[j] = source_position(*this, 0, j);

    Eigen::MatrixXcd out(static_cast<Eigen::Index>(m_out_rows), static_cast<Eigen::Index>(m_out_cols));
    for (size_t j = 0; j < col_part.size(); ++j) {
        const std::complex<double>* from = flat.data() + col_part[j];
        std::complex<double>* to = out.col(static_cast<Eigen::Index>(j)).data();
        for (size_t i = 0; i < row_part.size(); ++i)
            to[i] = from[row_part[i]];
    }
    CMatrix result;
    result.assign_dense(out, MatrixKind::Unset);
    return result;
}

} // namespace QuantumInformation
} // namespace Tavrin3
