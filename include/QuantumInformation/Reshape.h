#ifndef TAVRIN3_QUANTUMINFORMATION_RESHAPE_H
#define TAVRIN3_QUANTUMINFORMATION_RESHAPE_H

// Index regrouping between tensor shapes with the same number of elements,
// and the reshuffle that turns a Choi matrix into a superoperator and back.

#include <cstddef>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace CSquareMatrix {

// Maps a multi-index over the destination shape to the multi-index of the same
// flat position over the source shape. Flat positions are row-major (last axis
// fastest) unless col_major is asked for.
class Reshape {
public:
    Reshape() = default;
    // Runs init; throws std::runtime_error when the totals differ.
    Reshape(std::vector<size_t> src_sizes, std::vector<size_t> dst_sizes);

    // Throws std::runtime_error "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape > init }, ..."
    // when the products of the two size lists differ (the object then keeps
    // what it held).
    void init(std::vector<size_t> src_sizes, std::vector<size_t> dst_sizes);

    // Source multi-index of the flat position named by dst_idxs in the
    // destination shape: row-major flattening, or first-axis-fastest when
    // col_major. Throws std::runtime_error ("... Reshape >get_src_idxs }, ...")
    // when dst_idxs.size() != dst_sizes().size().
    std::vector<size_t> get_src_idxs(std::vector<size_t> dst_idxs, bool col_major) const;

    // indices[0] + indices[1]*sizes[0] + indices[2]*sizes[0]*sizes[1] + ...
    // (first axis fastest); an empty list gives 0. Reads no member.
    static size_t flat_index(std::vector<size_t> sizes, std::vector<size_t> indices);

    const std::vector<size_t>& src_sizes() const { return m_src_sizes; }
    const std::vector<size_t>& dst_sizes() const { return m_dst_sizes; }
    const std::vector<size_t>& src_strides() const { return m_src_strides; }
    const std::vector<size_t>& dst_strides() const { return m_dst_strides; }

private:
    std::vector<size_t> m_src_sizes;
    std::vector<size_t> m_dst_sizes;
    std::vector<size_t> m_src_strides;
    std::vector<size_t> m_dst_strides;
};

} // namespace CSquareMatrix

// out resized to order.size(); out[order[i]] = i. An entry of order outside
// 0 .. order.size()-1 throws std::out_of_range (vector::at) and out keeps what it held.
void inverse_permutation(std::vector<size_t>& out, std::vector<size_t> order);

// Splits the flat (row-major, constructor's cols) index of a rows x cols matrix
// into axes {d0, d1, d2, d3} and regroups them: input entry with flat position
// ((t0*d1 + t1)*d2 + t2)*d3 + t3 lands at output row t3*d1 + t1, output column
// t2*d0 + t0. Output is (d1*d3) x (d2*d0), kind Unset, every position stored.
//
// Three members carry the map: m_split reads {r, c} over {rows, cols} as the
// four axes {d0, d1, d2, d3}; m_merge reads an output position {i, j} over
// {d1*d3, d2*d0} as the axes {d3, d1, d2, d0}; m_axis_order names, for each
// axis of the split, the axis of the merge that holds it.
class Reshuffle {
public:
    // Throws the Reshape init text when rows*cols != d0*d1*d2*d3.
    Reshuffle(size_t rows, size_t cols, size_t d0, size_t d1, size_t d2, size_t d3);

    // For output position (i, j): s = m_merge.get_src_idxs({i, j}),
    // t[k] = s[m_axis_order[k]], {r, c} = m_split.get_src_idxs(t); the result
    // holds the input's entry at (r, c), 0 when absent.
    CMatrix apply(const CMatrix& input) const;

    const CSquareMatrix::Reshape& split() const { return m_split; }
    const std::vector<size_t>& axis_order() const { return m_axis_order; }
    const CSquareMatrix::Reshape& merge() const { return m_merge; }
    size_t out_rows() const { return m_out_rows; }
    size_t out_cols() const { return m_out_cols; }

private:
    CSquareMatrix::Reshape m_split;   // {rows, cols} -> {d0, d1, d2, d3}
    std::vector<size_t> m_axis_order; // inverse_permutation of {3, 1, 2, 0}
    CSquareMatrix::Reshape m_merge;   // {d3, d1, d2, d0} -> {d1*d3, d2*d0}
    size_t m_out_rows;                // d1*d3
    size_t m_out_cols;                // d2*d0
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
