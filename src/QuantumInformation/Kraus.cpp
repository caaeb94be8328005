#include "QuantumInformation/Kraus.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

#include "Messages.h"
#include "QuantumInformation/Errors.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

[[noreturn]] void throw_dimension_mismatch()
{
    throw_error_block({messages::error_nl_space, messages::kraus_push_back_pos, messages::kraus_push_back_request,
                       messages::kraus_push_back_problem});
}

// A NaN or an infinite entry makes every form of the channel, and every state
// evolved through it, meaningless: such operators are refused.
void require_finite_entries(const CMatrix& op)
{
    for (const auto& [r, row] : op.data()) {
        for (const auto& [c, v] : row) {
            if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
                throw std::invalid_argument(messages::kraus_entry_not_finite(r, c));
            }
        }
    }
}

std::vector<CMatrix> to_sparse(const std::vector<DenseMatrixXcd>& ops)
{
    std::vector<CMatrix> result;
    result.reserve(ops.size());
    for (const auto& op : ops) {
        result.emplace_back(op);
    }
    return result;
}

// The dimensions the operator lists hold after op is added to them, or the
// refusal of push_back: a non-finite entry, else a shape other than the
// dimensions when the lists already hold an operator.
void check_operator(const CMatrix& op, bool first, size_t& output_dim, size_t& input_dim)
{
    require_finite_entries(op);
    if (first) {
        input_dim = op.col_total();
        output_dim = op.row_total();
    } else if (op.col_total() != input_dim || op.row_total() != output_dim) {
        throw_dimension_mismatch();
    }
}

} // namespace

Kraus::Kraus() : QuantumChannel(ChannelRepresentation::Kraus)
{
}

Kraus::Kraus(const DenseMatrixXcd& op) : Kraus(CMatrix(op))
{
}

Kraus::Kraus(const CMatrix& op) : QuantumChannel(ChannelRepresentation::Kraus)
{
    require_finite_entries(op);
    m_output_dim = op.row_total();
    m_input_dim = op.col_total();
    m_kraus_left.push_back(op);
}

Kraus::Kraus(const std::vector<DenseMatrixXcd>& ops) : Kraus(to_sparse(ops))
{
}

Kraus::Kraus(const std::vector<CMatrix>& ops) : Kraus(ops, std::vector<CMatrix>{})
{
}

Kraus::Kraus(const std::vector<DenseMatrixXcd>& left, const std::vector<DenseMatrixXcd>& right)
    : Kraus(to_sparse(left), right.size() == left.size() ? to_sparse(right) : std::vector<CMatrix>{})
{
}

Kraus::Kraus(const std::vector<CMatrix>& left, const std::vector<CMatrix>& right)
    : QuantumChannel(ChannelRepresentation::Kraus)
{
    // The copies of every operator taken, refused at once when they do not fit.
    const bool take_right = !left.empty() && right.size() == left.size();
    if (!left.empty()) {
        check_channel_copy(left.front().col_total(), left.front().row_total(),
                           stored_entries_of(left) + (take_right ? stored_entries_of(right) : 0.0));
    }
    // The first operator sets the dimensions; push_back refuses any later
    // operator of another shape, on either side.
    for (const auto& op : left) {
        add_operator(op, 0, false);
    }
    // The right list counts only when it pairs with the left one; otherwise
    // the left operators stand in for it.
    if (take_right) {
        for (const auto& op : right) {
            add_operator(op, 1, false);
        }
    }
}

bool Kraus::push_back(const CMatrix& op, int side)
{
    add_operator(op, side, true);
    return true;
}

void Kraus::add_operator(const CMatrix& op, int side, bool check_memory)
{
    size_t output_dim = m_output_dim, input_dim = m_input_dim;
    check_operator(op, m_kraus_left.empty() && m_kraus_right.empty(), output_dim, input_dim);
    if (check_memory)
        check_channel_copy(input_dim, output_dim, op.stored_entries());
    std::vector<CMatrix>& target = side == 0 ? m_kraus_left : m_kraus_right;
    target.push_back(op);
    m_output_dim = output_dim;
    m_input_dim = input_dim;
}

bool Kraus::append(const Kraus& other)
{
    if (other.m_output_dim != m_output_dim || other.m_input_dim != m_input_dim) {
        throw_dimension_mismatch();
    }
    // Every operator is checked, in the order they are added, before any is
    // added: a refused operator leaves both lists as they were. The copies come
    // first since other may be this object.
    bool first = m_kraus_left.empty() && m_kraus_right.empty();
    size_t output_dim = m_output_dim, input_dim = m_input_dim;
    for (const auto* ops : {&other.m_kraus_left, &other.m_kraus_right}) {
        for (const auto& op : *ops) {
            check_operator(op, first, output_dim, input_dim);
            first = false;
        }
    }
    check_channel_copy(input_dim, output_dim, other.held_entries());
    std::vector<CMatrix> left_ops = other.m_kraus_left;
    std::vector<CMatrix> right_ops = other.m_kraus_right;
    m_kraus_left.reserve(m_kraus_left.size() + left_ops.size());
    m_kraus_right.reserve(m_kraus_right.size() + right_ops.size());
    std::move(left_ops.begin(), left_ops.end(), std::back_inserter(m_kraus_left));
    std::move(right_ops.begin(), right_ops.end(), std::back_inserter(m_kraus_right));
    m_output_dim = output_dim;
    m_input_dim = input_dim;
    return true;
}

void Kraus::clear()
{
    m_output_dim = 0;
    m_input_dim = 0;
    m_kraus_left.clear();
    m_kraus_right.clear();
}

std::string Kraus::to_string(bool newline) const
{
    const char* sep = newline ? "\n" : " ";
    const char* nl = newline ? "\n" : "";
    // One text, reserved at its longest (pages never written stay unused), so that
    // it is never copied as it grows: "[Kraus:" around the bracketed lists.
    double longest = 64.0;
    for (const auto* list : {&m_kraus_left, &m_kraus_right})
        for (const CMatrix& op : *list)
            longest += op.text_length(false) + 2.0;
    std::string out;
    if (longest < static_cast<double>(out.max_size()))
        out.reserve(static_cast<size_t>(longest));
    out.append("[Kraus:").append(nl).append("[Kraus_left:").append(nl);
    for (const auto& op : m_kraus_left) {
        out += op.to_string(newline);
        out += sep;
    }
    out.append("]").append(nl).append("[Kraus_right:").append(nl);
    for (size_t i = 0; i < m_kraus_right.size(); ++i) {
        out += m_kraus_right[i].to_string(newline);
        if (i + 1 != m_kraus_right.size()) {
            out += " ";
        }
        out += sep;
    }
    out.append("]").append(nl).append("]").append(nl);
    return out;
}

} // namespace QuantumInformation
} // namespace Tavrin3
