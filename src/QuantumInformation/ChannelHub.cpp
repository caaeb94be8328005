// Dense hub of the channel conversions and evolutions: the Pauli basis change
// by per-qubit butterflies, the Choi <-> superoperator reshuffles, the hub forms
// of every representation, the Kraus decomposition of a Choi matrix and the
// evolution of a density matrix.

#include "QuantumInformation/ChannelHub.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <new>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "Core/Common/ParallelLoop.h"
#include "Core/Common/SystemMemory.h"
#include "DenseProduct.h"
#include "Messages.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/QuantumChannel.h"
#include "QuantumInformation/Reshape.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/Tolerances.h"

namespace Tavrin3 {
namespace QuantumInformation {
namespace ChannelHub {

namespace {

using cd = std::complex<double>;
using RowMajor = Eigen::Matrix<cd, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Below this many entries a reshuffle stays on one thread.
constexpr size_t kParallelEntries = size_t{1} << 17;

[[noreturn]] void throw_not_n_qubit(const char* function)
{
    throw_error_block({messages::error_nl_space, messages::not_n_qubit_pos, function, "\n", messages::not_n_qubit});
}

// 4^n, or 0 when n is 0 or 4^n does not fit (no such channel can be held).
size_t pauli_side(size_t n)
{
    if (n == 0 || n >= 32) {
        return 0;
    }
    return size_t{1} << (2 * n);
}

// Row permutation of P_n = K Pi: the column x = r*2^n + c of P_n is the column
// y(x) of K = P_1 (x) ... (x) P_1, y interleaving the bits of r and c qubit by
// qubit: digit q of y (base 4) is 2*r_q + c_q.
std::vector<size_t> interleave_map(size_t n)
{
    const size_t d = size_t{1} << n;
    std::vector<size_t> y(d * d);
    for (size_t r = 0; r < d; ++r) {
        for (size_t c = 0; c < d; ++c) {
            size_t v = 0;
            for (size_t q = n; q-- > 0;) {
                const size_t rb = (r >> q) & 1u;
                const size_t cb = (c >> q) & 1u;
                v = v * 4 + 2 * rb + cb;
            }
            y[r * d + c] = v;
        }
    }
    return y;
}

inline cd times_i(const cd& z)
{
    return cd(-z.imag(), z.real());
}

// One-qubit factors of the basis, by where they act. P_1 has the rows I, X, Y, Z
// flattened row by row: [1,0,0,1], [0,1,1,0], [0,-i,i,0], [1,0,0,-1]. Each
// butterfly maps four entries t0..t3 (digit 0..3 of one base-4 position) to the
// four new ones; all four share t0 + t3 and t0 - t3.
enum class Factor {
    LeftP,     // rows of P_1 A:           t1 + t2,      i (t2 - t1)
    LeftPDag,  // rows of P_1^dagger A:    t1 + i t2,    t1 - i t2
    RightP,    // columns of A P_1:        t1 - i t2,    t1 + i t2
    RightPDag, // columns of A P_1^dagger: t1 + t2,      i (t1 - t2)
};

inline void butterfly(Factor f, cd& a0, cd& a1, cd& a2, cd& a3)
{
    const cd t0 = a0, t1 = a1, t2 = a2, t3 = a3;
    a0 = t0 + t3;
    a3 = t0 - t3;
    switch (f) {
    case Factor::LeftP:
        a1 = t1 + t2;
        a2 = times_i(t2 - t1);
        break;
    case Factor::RightPDag:
        a1 = t1 + t2;
        a2 = times_i(t1 - t2);
        break;
    case Factor::LeftPDag: {
        const cd it2 = times_i(t2);
        a1 = t1 + it2;
        a2 = t1 - it2;
        break;
    }
    case Factor::RightP: {
        const cd it2 = times_i(t2);
        a1 = t1 - it2;
        a2 = t1 + it2;
        break;
    }
    }
}

// A := K A or K^dagger A, K the n-fold tensor power of P_1, by butterflies
// inside each (contiguous) column.
void kron_rows(Dense& A, size_t n, Factor f)
{
    const size_t total = static_cast<size_t>(A.rows());
    for (Eigen::Index j = 0; j < A.cols(); ++j) {
        cd* col = A.col(j).data();
        for (size_t q = 0; q < n; ++q) {
            const size_t w = size_t{1} << (2 * q);
            for (size_t hi = 0; hi < total; hi += 4 * w) {
                for (size_t lo = 0; lo < w; ++lo) {
                    cd* p = col + hi + lo;
                    butterfly(f, p[0], p[w], p[2 * w], p[3 * w]);
                }
            }
        }
    }
}

// A := A K or A K^dagger, by butterflies across groups of four columns.
void kron_cols(Dense& A, size_t n, Factor f)
{
    const size_t total = static_cast<size_t>(A.cols());
    const Eigen::Index rows = A.rows();
    for (size_t q = 0; q < n; ++q) {
        const size_t w = size_t{1} << (2 * q);
        for (size_t hi = 0; hi < total; hi += 4 * w) {
            for (size_t lo = 0; lo < w; ++lo) {
                const Eigen::Index c = static_cast<Eigen::Index>(hi + lo);
                const Eigen::Index s = static_cast<Eigen::Index>(w);
                cd* c0 = A.col(c).data();
                cd* c1 = A.col(c + s).data();
                cd* c2 = A.col(c + 2 * s).data();
                cd* c3 = A.col(c + 3 * s).data();
                for (Eigen::Index r = 0; r < rows; ++r) {
                    butterfly(f, c0[r], c1[r], c2[r], c3[r]);
                }
            }
        }
    }
}

// P_n = K Pi with (Pi A)(y(x), :) = A(x, :).
// P_n A: rows scattered by y, then K.
Dense basis_left(const Dense& A, size_t n, const std::vector<size_t>& y)
{
    Dense out(A.rows(), A.cols());
    for (Eigen::Index j = 0; j < A.cols(); ++j) {
        for (size_t x = 0; x < y.size(); ++x) {
            out(static_cast<Eigen::Index>(y[x]), j) = A(static_cast<Eigen::Index>(x), j);
        }
    }
    kron_rows(out, n, Factor::LeftP);
    return out;
}

// P_n^dagger A = Pi^T K^dagger A.
Dense basis_adjoint_left(Dense A, size_t n, const std::vector<size_t>& y)
{
    kron_rows(A, n, Factor::LeftPDag);
    Dense out(A.rows(), A.cols());
    for (Eigen::Index j = 0; j < A.cols(); ++j) {
        for (size_t x = 0; x < y.size(); ++x) {
            out(static_cast<Eigen::Index>(x), j) = A(static_cast<Eigen::Index>(y[x]), j);
        }
    }
    return out;
}

// A P_n = A K Pi: K on the columns, then column x of the result is column y(x).
Dense basis_right(Dense A, size_t n, const std::vector<size_t>& y)
{
    kron_cols(A, n, Factor::RightP);
    Dense out(A.rows(), A.cols());
    for (size_t x = 0; x < y.size(); ++x) {
        out.col(static_cast<Eigen::Index>(x)) = A.col(static_cast<Eigen::Index>(y[x]));
    }
    return out;
}

// A P_n^dagger = A Pi^T K^dagger: column x goes to column y(x), then K^dagger.
Dense basis_adjoint_right(const Dense& A, size_t n, const std::vector<size_t>& y)
{
    Dense out(A.rows(), A.cols());
    for (size_t x = 0; x < y.size(); ++x) {
        out.col(static_cast<Eigen::Index>(y[x])) = A.col(static_cast<Eigen::Index>(x));
    }
    kron_cols(out, n, Factor::RightPDag);
    return out;
}

} // namespace

[[noreturn]] void throw_unsupported(const char* file, const char* function)
{
    throw_error_block({messages::error_nl_space, messages::code_pos, file, " ", function, "\n",
                       messages::unsupported_request, messages::unsupported_problem});
}

size_t qubits_of(size_t in)
{
    // floor(log2(in)): for an input dimension that is no power of two, 4^n then
    // differs from the sizes of the channel's matrices and the Pauli transforms
    // refuse it.
    size_t n = 0;
    while (n + 1 < 64 && (size_t{1} << (n + 1)) <= in) {
        ++n;
    }
    return n;
}

void check_to_pauli_sizes(size_t n, size_t rows, size_t cols)
{
    const size_t side = pauli_side(n);
    if (side == 0 || rows != side) {
        throw_not_n_qubit("to_pauli()");
    }
    if (cols != side) {
        throw_product_error();
    }
}

void check_from_pauli_sizes(size_t n, size_t rows, size_t cols)
{
    if (n == 0) {
        throw_not_n_qubit("from_pauli()");
    }
    // No matrix is 4^n x 4^n when 4^n does not fit (side 0): the product fails.
    const size_t side = pauli_side(n);
    if (side == 0 || rows != side || cols != side) {
        throw_product_error();
    }
}

Dense to_pauli_dense(size_t n, const Dense& m)
{
    check_to_pauli_sizes(n, static_cast<size_t>(m.rows()), static_cast<size_t>(m.cols()));
    const std::vector<size_t> y = interleave_map(n);
    Dense out = basis_left(basis_adjoint_right(m, n, y), n, y);
    out *= cd(1.0 / std::pow(2.0, static_cast<double>(n)), 0.0);
    return out;
}

Dense from_pauli_dense(size_t n, const Dense& m)
{
    check_from_pauli_sizes(n, static_cast<size_t>(m.rows()), static_cast<size_t>(m.cols()));
    const std::vector<size_t> y = interleave_map(n);
    Dense out = basis_adjoint_left(basis_right(m, n, y), n, y);
    out *= cd(1.0 / std::pow(2.0, static_cast<double>(n)), 0.0);
    return out;
}

Dense pauli_coefficients(size_t n, const Dense& rho)
{
    const size_t d = size_t{1} << n;
    const Dense v = Eigen::Map<const Dense>(rho.data(), static_cast<Eigen::Index>(d * d), 1);
    return basis_left(v, n, interleave_map(n));
}

Dense pauli_sum(size_t n, const Dense& y)
{
    const Eigen::Index d = static_cast<Eigen::Index>(size_t{1} << n);
    const Dense v = basis_adjoint_left(y, n, interleave_map(n));
    return Eigen::Map<const Dense>(v.data(), d, d);
}

Dense choi_to_superop(const Dense& J, size_t in, size_t out)
{
    // S(s*out + r, b*in + a) = J(a*out + r, b*out + s)
    using I = Eigen::Index;
    Dense S(static_cast<I>(out * out), static_cast<I>(in * in));
    for (size_t b = 0; b < in; ++b) {
        for (size_t a = 0; a < in; ++a) {
            const I col = static_cast<I>(b * in + a);
            for (size_t s = 0; s < out; ++s) {
                for (size_t r = 0; r < out; ++r) {
                    S(static_cast<I>(s * out + r), col) = J(static_cast<I>(a * out + r), static_cast<I>(b * out + s));
                }
            }
        }
    }
    return S;
}

Dense superop_to_choi(const Dense& S, size_t in, size_t out)
{
    using I = Eigen::Index;
    Dense J(static_cast<I>(in * out), static_cast<I>(in * out));
    for (size_t b = 0; b < in; ++b) {
        for (size_t s = 0; s < out; ++s) {
            const I col = static_cast<I>(b * out + s);
            for (size_t a = 0; a < in; ++a) {
                for (size_t r = 0; r < out; ++r) {
                    J(static_cast<I>(a * out + r), col) = S(static_cast<I>(s * out + r), static_cast<I>(b * in + a));
                }
            }
        }
    }
    return J;
}

namespace {

// The Choi / SuperOp index exchange on row-major stores: for every (r, b),
// the in x out tile J(a*out + r, b*out + s) (a, s) is the transposed tile
// S(s*out + r, b*in + a). Tiles are moved whole so that reads and writes both
// run along rows. to_superop picks the direction.
void exchange_tiles(const cd* from, cd* to, size_t in, size_t out, bool to_superop)
{
    const size_t d = in * out;
    const size_t s_cols = in * in;
    const size_t entries = d * d;
    parallel::blocks(out * in, entries >= kParallelEntries ? entries : 0, [&](size_t begin, size_t end) noexcept {
        for (size_t t = begin; t < end; ++t) {
            const size_t r = t / in, b = t % in;
            for (size_t a = 0; a < in; ++a) {
                const size_t j_row = (a * out + r) * d + b * out;
                for (size_t s = 0; s < out; ++s) {
                    const size_t s_pos = (s * out + r) * s_cols + b * in + a;
                    if (to_superop) {
                        to[s_pos] = from[j_row + s];
                    } else {
                        to[j_row + s] = from[s_pos];
                    }
                }
            }
        }
    });
}

} // namespace

bool choi_to_superop_rows(const CMatrix& J, size_t in, size_t out, std::vector<cd>& S)
{
    const size_t d = in * out;
    const cd* j = J.dense_values();
    if (!j || J.row_total() != d || J.col_total() != d) {
        return false;
    }
    S.resize(d * d);
    exchange_tiles(j, S.data(), in, out, true);
    return true;
}

bool superop_to_choi_rows(const CMatrix& S, size_t in, size_t out, std::vector<cd>& J)
{
    const size_t d = in * out;
    const cd* s_values = S.dense_values();
    if (!s_values || S.row_total() != out * out || S.col_total() != in * in) {
        return false;
    }
    J.resize(d * d);
    exchange_tiles(s_values, J.data(), in, out, false);
    return true;
}

namespace {

// Zero-padded (or cropped) rows x cols view of a working matrix: positions
// outside the source read as zero, as absent entries do.
Dense fit(Dense m, size_t rows, size_t cols)
{
    using I = Eigen::Index;
    if (static_cast<size_t>(m.rows()) == rows && static_cast<size_t>(m.cols()) == cols) {
        return m;
    }
    Dense out = Dense::Zero(static_cast<I>(rows), static_cast<I>(cols));
    const I r = std::min(static_cast<I>(rows), m.rows());
    const I c = std::min(static_cast<I>(cols), m.cols());
    out.topLeftCorner(r, c) = m.topLeftCorner(r, c);
    return out;
}

// Dense rows x cols copy of a stored matrix (absent entries 0, entries outside
// ignored).
Dense dense_of(const CMatrix& m, size_t rows, size_t cols)
{
    return fit(m.to_eigen(), rows, cols);
}

// vec(op) cut to len entries: entry (r, c) of op at index c * rows(op) + r.
Eigen::VectorXcd vec_of(const CMatrix& op, size_t len)
{
    Eigen::VectorXcd v = Eigen::VectorXcd::Zero(static_cast<Eigen::Index>(len));
    const size_t rows = op.row_total();
    for (const auto& [r, row] : op.data()) {
        if (r >= rows) {
            break;
        }
        for (const auto& [c, x] : row) {
            if (c >= op.col_total()) {
                break;
            }
            const size_t idx = c * rows + r;
            if (idx < len) {
                v(static_cast<Eigen::Index>(idx)) = x;
            }
        }
    }
    return v;
}

// The right list counts only when it pairs with the left one; otherwise each
// left operator stands in for its right partner.
bool has_right_list(const QuantumChannel& k)
{
    return k.kraus_right().size() == k.kraus_left().size();
}

// The right operator paired with left operator i.
const CMatrix& right_of(const QuantumChannel& k, size_t i)
{
    return has_right_list(k) ? k.kraus_right()[i] : k.kraus_left()[i];
}

// Dense copy of the right operator paired with left operator i, whose dense
// copy is l (taken over when the left operator stands in).
Dense dense_right(const QuantumChannel& k, size_t i, const Dense& l)
{
    return has_right_list(k) ? k.kraus_right()[i].to_eigen() : l;
}

bool operators_fit(const QuantumChannel& k)
{
    const size_t out = k.get_output_dim();
    const size_t in = k.get_input_dim();
    for (size_t i = 0; i < k.kraus_left().size(); ++i) {
        const CMatrix& l = k.kraus_left()[i];
        const CMatrix& r = right_of(k, i);
        if (l.row_total() != out || l.col_total() != in || r.row_total() != out || r.col_total() != in) {
            return false;
        }
    }
    return true;
}

Dense kraus_choi(const QuantumChannel& k)
{
    const size_t d = k.get_input_dim() * k.get_output_dim();
    const size_t count = k.kraus_left().size();
    const bool paired = has_right_list(k);
    Dense vl(static_cast<Eigen::Index>(d), static_cast<Eigen::Index>(count));
    Dense vr(static_cast<Eigen::Index>(paired ? d : 0), static_cast<Eigen::Index>(paired ? count : 0));
    for (size_t i = 0; i < count; ++i) {
        vl.col(static_cast<Eigen::Index>(i)) = vec_of(k.kraus_left()[i], d);
        if (paired) {
            vr.col(static_cast<Eigen::Index>(i)) = vec_of(k.kraus_right()[i], d);
        }
    }
    Dense J = Dense::Zero(static_cast<Eigen::Index>(d), static_cast<Eigen::Index>(d));
    if (count > 0) {
        using DenseProduct::Factor;
        DenseProduct::multiply(vl, Factor::plain, paired ? vr : vl, Factor::adjoint, J, false);
    }
    return J;
}

Dense kraus_superop(const QuantumChannel& k)
{
    using I = Eigen::Index;
    const size_t out = k.get_output_dim();
    const size_t in = k.get_input_dim();
    const I rows = static_cast<I>(out * out);
    const I cols = static_cast<I>(in * in);
    Dense S = Dense::Zero(rows, cols);
    for (size_t i = 0; i < k.kraus_left().size(); ++i) {
        const Dense l = k.kraus_left()[i].to_eigen();
        const Dense rc = dense_right(k, i, l).conjugate();
        // conj(R) (x) L: block (r1, c1) is conj(R)(r1, c1) * L, clipped to out^2 x in^2.
        for (I c1 = 0; c1 < rc.cols(); ++c1) {
            for (I r1 = 0; r1 < rc.rows(); ++r1) {
                const cd f = rc(r1, c1);
                if (f == cd(0.0, 0.0)) {
                    continue;
                }
                const I r0 = r1 * l.rows();
                const I c0 = c1 * l.cols();
                if (r0 >= rows || c0 >= cols) {
                    continue;
                }
                const I h = std::min(l.rows(), rows - r0);
                const I w = std::min(l.cols(), cols - c0);
                S.block(r0, c0, h, w) += f * l.topLeftCorner(h, w);
            }
        }
    }
    return S;
}

double noise_floor(Eigen::Index dimension, double scale)
{
    return tolerances::choi_noise * static_cast<double>(std::max<Eigen::Index>(dimension, 1)) * scale;
}

// J == J^dagger up to numerical noise.
bool is_hermitian_dense(const Dense& J)
{
    if (J.rows() != J.cols()) {
        return false;
    }
    const double floor = noise_floor(J.rows(), J.cwiseAbs().maxCoeff());
    return (J - J.adjoint()).cwiseAbs().maxCoeff() <= floor;
}

// m v as a rows x 1 column, read straight from the stored entries of m inside
// rows x cols (v has cols entries); each sum in ascending column order.
Dense stored_times(const CMatrix& m, const cd* v, size_t rows, size_t cols)
{
    Dense w = Dense::Zero(static_cast<Eigen::Index>(rows), 1);
    if (const cd* values = m.dense_values()) {
        if (m.row_total() == rows && m.col_total() == cols) {
            // Every position stored: one dense product.
            const Eigen::Map<const RowMajor> a(values, static_cast<Eigen::Index>(rows),
                                               static_cast<Eigen::Index>(cols));
            w.noalias() = a * Eigen::Map<const Eigen::VectorXcd>(v, static_cast<Eigen::Index>(cols));
            return w;
        }
    }
    const size_t present = m.stored_row_total();
    for (size_t p = 0; p < present; ++p) {
        const CMatrix::RowView row = m.stored_row(p);
        if (row.index >= rows) {
            break;
        }
        cd acc(0.0, 0.0);
        if (!row.cols) {
            const size_t n = std::min(row.count, cols);
            for (size_t k = 0; k < n; ++k) {
                acc += row.vals[k] * v[k];
            }
        } else {
            for (size_t k = 0; k < row.count && row.cols[k] < cols; ++k) {
                acc += row.vals[k] * v[row.cols[k]];
            }
        }
        w(static_cast<Eigen::Index>(row.index), 0) = acc;
    }
    return w;
}

// Operator out x in whose column-stacked entries are v.
CMatrix unvec(const Eigen::Ref<const Eigen::VectorXcd>& v, size_t out, size_t in, const cd& scale)
{
    Dense k(static_cast<Eigen::Index>(out), static_cast<Eigen::Index>(in));
    for (size_t l = 0; l < in; ++l) {
        for (size_t j = 0; j < out; ++j) {
            k(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(l)) =
                scale * v(static_cast<Eigen::Index>(j + l * out));
        }
    }
    return CMatrix(k);
}

} // namespace

Dense choi_of(const QuantumChannel& channel)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const CMatrix& m = channel.representation_matrix();
    switch (static_cast<int>(channel.representation())) {
    case TagKraus:
        return kraus_choi(channel);
    case TagChoi:
        return dense_of(m, in * out, in * out);
    case TagChi:
        return fit(from_pauli_dense(qubits_of(in), m.to_eigen()), in * out, in * out);
    case TagSuperOp:
    case TagPTM:
        return superop_to_choi(superop_of(channel), in, out);
    default:
        break;
    }
    return Dense();
}

Dense superop_of(const QuantumChannel& channel)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const CMatrix& m = channel.representation_matrix();
    switch (static_cast<int>(channel.representation())) {
    case TagKraus:
        return kraus_superop(channel);
    case TagChoi:
    case TagChi:
        return choi_to_superop(choi_of(channel), in, out);
    case TagSuperOp:
        return dense_of(m, out * out, in * in);
    case TagPTM:
        return fit(from_pauli_dense(qubits_of(in), m.to_eigen()), out * out, in * in);
    default:
        break;
    }
    return Dense();
}

namespace {

double squared(double x)
{
    return x * x;
}

// Entries of one operator of a channel from dimension in to out, and of its hub forms.
double operator_entries(size_t in, size_t out)
{
    return static_cast<double>(in) * static_cast<double>(out);
}

double hub_entries(size_t in, size_t out)
{
    return squared(operator_entries(in, out));
}

void refuse_unless(bool fits, size_t in, size_t out)
{
    if (!fits) {
        throw MemoryRefusal(messages::channel_beyond_memory(in, out));
    }
}

// One row of the table of dense operations, counted for a unit and for the second
// count the row names.
struct Term {
    DenseOperation row;
    double unit;
    double named = 0.0;
};

// Whether the terms, all held at once, fit beside `held` dense entries: each can be
// indexed (operation_fits), and so can their sum.
bool terms_fit(std::initializer_list<Term> terms, double held)
{
    double entries = 0.0;
    bool products = false;
    for (const Term& t : terms) {
        if (!operation_fits(t.row, t.unit, t.named, held)) {
            return false;
        }
        entries += operation_peak_entries(t.row, t.unit, t.named);
        products = products || dense_peak(t.row).dense_products;
    }
    return fits_in_memory(dense_operation_bytes(entries, products), sizeof(cd) * held);
}

// Entries of the operators a Kraus channel's products read: both lists when they
// pair, else the left one.
double operators_in_use(const QuantumChannel& kraus, double entries_each)
{
    const double lists = has_right_list(kraus) ? 2.0 : 1.0;
    return lists * static_cast<double>(kraus.kraus_left().size()) * entries_each;
}

// A page of memory, in dense entries: the least a write to a fresh page costs.
constexpr double kPageEntries = 4096.0 / sizeof(cd);
// glibc maps every block of 32 MiB or more afresh (its largest threshold for
// mapping blocks on 64-bit systems), and gives such a block's zero fill by the
// system's untouched pages: a dense copy of a sparse store then holds only the
// pages its entries fall on. A smaller block may reuse memory the process freed,
// which the fill then writes in full.
constexpr double kFreshMappingEntries = 32.0 * 1024 * 1024 / sizeof(cd);

// The dense entries an evolution writes when it reads the state's density matrix
// (in x in): every one for a state vector (the outer product), for a density
// matrix stored in full and for any other state (through its density matrix,
// copied once more); for a sparse store, the pages its entries fall on.
double state_read_entries(const State& state, size_t in)
{
    const double dense = squared(static_cast<double>(in));
    if (dynamic_cast<const StateVector*>(&state)) {
        return dense;
    }
    const auto* rho = dynamic_cast<const DensityMatrix*>(&state);
    if (!rho) {
        return 2.0 * dense;
    }
    if (rho->dense_values() || dense < kFreshMappingEntries) {
        return dense;
    }
    return std::min(dense, kPageEntries * static_cast<double>(rho->stored_count()));
}

// Whether the `named` entries of `row` fit beside its copies of the unit, made and
// held by now beside `held` (the row as a whole was checked before they were made:
// what the process holds now includes them, so they are counted once).
bool operators_fit_beside(DenseOperation row, double unit, double named, double held)
{
    const DensePeak& peak = dense_peak(row);
    return fits_in_memory(sizeof(cd) * peak.source_copies * named, sizeof(cd) * (peak.copies * unit + held));
}

} // namespace

bool kraus_operators_fit(const QuantumChannel& kraus)
{
    return operators_fit(kraus);
}

void check_conversion_memory(DenseOperation group, const QuantumChannel& source)
{
    const size_t in = source.get_input_dim();
    const size_t out = source.get_output_dim();
    double named = 0.0;
    if (group == DenseOperation::ChannelFromKraus) {
        named = operators_in_use(source, operator_entries(in, out)); // their vec columns
    } else if (group == DenseOperation::ChannelSuperOpFromKraus) {
        named = static_cast<double>(source.kraus_left().size()) * operator_entries(in, out);
    }
    refuse_unless(terms_fit({{group, hub_entries(in, out), named}}, source.held_entries()), in, out);
}

void check_evolution_memory(const QuantumChannel& channel, const State& state)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const double out_dense = squared(static_cast<double>(out));
    const double hub = hub_entries(in, out);
    // The concrete states keep their numbers in their Matrix base.
    const auto* numbers = dynamic_cast<const CMatrix*>(&state);
    const double held = channel.held_entries() + (numbers ? numbers->stored_entries() : 0.0);
    const Term read{DenseOperation::ChannelStateRead, state_read_entries(state, in)};
    const Term result{DenseOperation::ChannelEvolve, out_dense};
    bool fits = false;
    switch (static_cast<int>(channel.representation())) {
    case TagKraus:
        if (operators_fit(channel)) {
            // The products' buffer and a left operator in dense form (in x out
            // each), and its right partner when the lists pair; then the stored
            // result beside the result.
            const double buffers = (has_right_list(channel) ? 3.0 : 2.0) * operator_entries(in, out);
            fits = terms_fit({read, {DenseOperation::KrausEvolve, out_dense, buffers}}, held) &&
                   terms_fit({read, result}, held);
        } else {
            fits = terms_fit({read, {DenseOperation::KrausEvolveBySuperOp, hub}, result}, held);
        }
        break;
    case TagChi:
        fits = terms_fit({read, {DenseOperation::ChannelEvolveByHub, hub}}, held);
        break;
    case TagPTM:
        fits = terms_fit({read, {DenseOperation::PTMEvolve, out_dense}}, held);
        break;
    default:
        fits = terms_fit({read, result}, held);
        break;
    }
    refuse_unless(fits, in, out);
}

void choi_to_kraus(Kraus& k, const Dense& J, double source_held)
{
    const size_t out = k.get_output_dim();
    const size_t in = k.get_input_dim();
    const double hub = hub_entries(in, out);
    const Dense Jf = fit(J, in * out, in * out);
    if (Jf.size() == 0) {
        // A channel without input or output levels: nothing to decompose (the
        // solvers do not take empty matrices); its one operator is out x in.
        k.push_back(CMatrix(std::vector<std::vector<cd>>{}, out, in), 0);
        return;
    }
    if (is_hermitian_dense(J)) {
        // The Hermitian part, so that the eigenvectors are orthonormal even for
        // repeated eigenvalues.
        const Dense h = (Jf + Jf.adjoint()) * cd(0.5, 0.0);
        Eigen::SelfAdjointEigenSolver<Dense> solver(h);
        if (solver.info() != Eigen::Success) {
            throw_eigen_solver_error();
        }
        const Eigen::VectorXd& values = solver.eigenvalues(); // ascending
        const double floor = values.size() == 0 ? 0.0 : noise_floor(values.size(), values.cwiseAbs().maxCoeff());
        if (values.size() == 0 || !(values(0) < -floor)) {
            // Completely positive: one operator per eigenvalue above the
            // noise floor, largest first, made beside the forms held now.
            const double made = static_cast<double>((values.array() > floor).count());
            refuse_unless(operators_fit_beside(DenseOperation::ChannelToKraus, hub, made * operator_entries(in, out),
                                               source_held),
                          in, out);
            for (Eigen::Index i = values.size(); i-- > 0;) {
                if (values(i) > floor) {
                    k.push_back(unvec(solver.eigenvectors().col(i), out, in, cd(std::sqrt(values(i)), 0.0)), 0);
                }
            }
            if (k.left().empty()) {
                // The zero map keeps both of its dimensions.
                k.push_back(CMatrix(std::vector<std::vector<cd>>{}, out, in), 0);
            }
            return;
        }
        // Not completely positive: describe the same map by two lists.
    }
    // The singular value decomposition holds more than the eigendecomposition
    // counted before the conversion began, beside the Choi form and its fitted
    // copy made since.
    constexpr double kFormsMade = 2.0;
    refuse_unless(terms_fit({{DenseOperation::ChannelToKrausBySvd, hub}}, kFormsMade * hub + source_held), in, out);
    Eigen::BDCSVD<Dense> svd(Jf, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    for (Eigen::Index j = 0; j < sigma.size(); ++j) {
        const cd s = std::sqrt(cd(sigma(j), 0.0));
        k.left().push_back(unvec(svd.matrixU().col(j), out, in, s));
        k.right().push_back(unvec(svd.matrixV().col(j), out, in, s));
    }
}

namespace {

using I = Eigen::Index;

// E(rho) = sum_i L_i rho R_i^dagger; Kraus operators of odd shapes go through
// the superoperator of the sum instead.
Dense evolve_kraus(const QuantumChannel& channel, const Dense& rho)
{
    const I o = static_cast<I>(channel.get_output_dim());
    if (!operators_fit(channel)) {
        const Dense S = kraus_superop(channel);
        const Eigen::Map<const Eigen::VectorXcd> v(rho.data(), rho.size());
        const Eigen::VectorXcd w = S * v;
        return Eigen::Map<const Dense>(w.data(), o, o);
    }
    using DenseProduct::Factor;
    const bool paired = has_right_list(channel);
    Dense result = Dense::Zero(o, o);
    Dense half(rho.rows(), o); // rho R_i^dagger, one buffer for every operator
    for (size_t i = 0; i < channel.kraus_left().size(); ++i) {
        const Dense l = channel.kraus_left()[i].to_eigen();
        if (paired) {
            DenseProduct::multiply(rho, Factor::plain, channel.kraus_right()[i].to_eigen(), Factor::adjoint, half,
                                   false);
        } else {
            DenseProduct::multiply(rho, Factor::plain, l, Factor::adjoint, half, false);
        }
        DenseProduct::multiply(l, Factor::plain, half, Factor::plain, result, true);
    }
    return result;
}

// S vec(rho), read straight from the stored entries.
Dense evolve_superop(const QuantumChannel& channel, const Dense& rho)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const CMatrix& m = channel.representation_matrix();
    if (m.col_total() != in * in) {
        throw_product_error();
    }
    // Folding S vec(rho) back into out x out refuses any other row count.
    CSquareMatrix::Reshape fold({m.row_total()}, {out, out});
    const Dense w = stored_times(m, rho.data(), out * out, in * in);
    return Eigen::Map<const Dense>(w.data(), static_cast<I>(out), static_cast<I>(out));
}

// E(rho)(r, s) = sum_ab J(a*out + r, b*out + s) rho(a, b), from the stored entries.
Dense evolve_choi(const QuantumChannel& channel, const Dense& rho)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const CMatrix& m = channel.representation_matrix();
    Dense result = Dense::Zero(static_cast<I>(out), static_cast<I>(out));
    const size_t d = in * out;
    for (const auto& [row_index, row] : m.data()) {
        if (row_index >= d) {
            break;
        }
        const size_t a = row_index / out;
        const I r = static_cast<I>(row_index % out);
        for (const auto& [col_index, x] : row) {
            if (col_index >= d) {
                break;
            }
            const size_t b = col_index / out;
            result(r, static_cast<I>(col_index % out)) += x * rho(static_cast<I>(a), static_cast<I>(b));
        }
    }
    return result;
}

// sum_ab rho(a, b) E(|a><b|), the blocks of the Choi form.
Dense evolve_chi(const QuantumChannel& channel, const Dense& rho)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const I o = static_cast<I>(out);
    const Dense J = choi_of(channel);
    Dense result = Dense::Zero(o, o);
    for (size_t b = 0; b < in; ++b) {
        for (size_t a = 0; a < in; ++a) {
            const cd f = rho(static_cast<I>(a), static_cast<I>(b));
            if (f != cd(0.0, 0.0)) {
                result += f * J.block(static_cast<I>(a * out), static_cast<I>(b * out), o, o);
            }
        }
    }
    return result;
}

// E(rho) = 2^-n sum_L (T p)_L sigma_L with p_M = Tr(sigma_M rho).
Dense evolve_ptm(const QuantumChannel& channel, const Dense& rho)
{
    const size_t in = channel.get_input_dim();
    const size_t out = channel.get_output_dim();
    const CMatrix& m = channel.representation_matrix();
    const size_t n = qubits_of(in);
    const size_t side = pauli_side(n);
    check_from_pauli_sizes(n, m.row_total(), m.col_total());
    // The superoperator is side x side: its output folds into out x out
    // only when side = out^2.
    CSquareMatrix::Reshape fold({side}, {out, out});
    const Dense p = pauli_coefficients(n, rho);
    Dense result = pauli_sum(n, stored_times(m, p.data(), side, side));
    result *= cd(1.0 / std::pow(2.0, static_cast<double>(n)), 0.0);
    return result;
}

} // namespace

Dense evolve_dense(const QuantumChannel& channel, const Dense& rho)
{
    switch (static_cast<int>(channel.representation())) {
    case TagKraus:
        return evolve_kraus(channel, rho);
    case TagSuperOp:
        return evolve_superop(channel, rho);
    case TagChoi:
        return evolve_choi(channel, rho);
    case TagChi:
        return evolve_chi(channel, rho);
    case TagPTM:
        return evolve_ptm(channel, rho);
    default:
        return Dense();
    }
}

bool kraus_choi_rows(const QuantumChannel& k, std::vector<cd>& J)
{
    const size_t d = k.get_input_dim() * k.get_output_dim();
    const size_t count = k.kraus_left().size();
    if (count == 0 || d == 0) {
        return false;
    }
    // The conjugated vec columns of the operators: J = vl vr^dagger stored row by
    // row is J^T stored column by column, and J^T = conj(vr) conj(vl)^dagger. The
    // product writes it in place (OpenBLAS, whose buffers stay put, where Eigen's
    // own product would take packing blocks that grow with the operator count).
    Dense cl(static_cast<I>(d), static_cast<I>(count));
    Dense cr;
    const bool paired = has_right_list(k);
    for (size_t i = 0; i < count; ++i) {
        cl.col(static_cast<I>(i)) = vec_of(k.kraus_left()[i], d).conjugate();
    }
    if (paired) {
        cr.resize(static_cast<I>(d), static_cast<I>(count));
        for (size_t i = 0; i < count; ++i) {
            cr.col(static_cast<I>(i)) = vec_of(k.kraus_right()[i], d).conjugate();
        }
    }
    J.resize(d * d);
    Eigen::Map<Dense> transposed(J.data(), static_cast<I>(d), static_cast<I>(d));
    using DenseProduct::Factor;
    DenseProduct::multiply(paired ? cr : cl, Factor::plain, cl, Factor::adjoint, transposed, false);
    return true;
}

bool kraus_superop_rows(const QuantumChannel& k, std::vector<cd>& S)
{
    const size_t out = k.get_output_dim();
    const size_t in = k.get_input_dim();
    const size_t count = k.kraus_left().size();
    if (count == 0 || out == 0 || in == 0 || !operators_fit(k)) {
        return false;
    }
    // Row (s, r) of S = conj(R_i) (x) L_i, read as an in x in matrix over
    // (b, a), is sum_i conj(R_i(s, b)) L_i(r, a) = W_s L_r with
    // W_s(b, i) = conj(R_i(s, b)) and L_r(i, a) = L_i(r, a).
    std::vector<Dense> weights(out, Dense(static_cast<I>(in), static_cast<I>(count)));
    std::vector<RowMajor> lefts(out, RowMajor(static_cast<I>(count), static_cast<I>(in)));
    for (size_t i = 0; i < count; ++i) {
        const Dense l = k.kraus_left()[i].to_eigen();
        const Dense r = dense_right(k, i, l);
        for (size_t row = 0; row < out; ++row) {
            weights[row].col(static_cast<I>(i)) = r.row(static_cast<I>(row)).transpose().conjugate();
            lefts[row].row(static_cast<I>(i)) = l.row(static_cast<I>(row));
        }
    }
    const size_t s_cols = in * in;
    S.resize(out * out * s_cols);
    // A product may allocate: a failure is rethrown on the calling thread.
    parallel::blocks(out * out, S.size() >= kParallelEntries ? S.size() : 0, [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row) {
            const size_t s = row / out, r = row % out;
            Eigen::Map<RowMajor> block(S.data() + row * s_cols, static_cast<I>(in), static_cast<I>(in));
            block.noalias() = weights[s] * lefts[r];
        }
    });
    return true;
}

} // namespace ChannelHub
} // namespace QuantumInformation
} // namespace Tavrin3
