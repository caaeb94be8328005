#ifndef TAVRIN3_QUANTUMINFORMATION_KRAUS_H
#define TAVRIN3_QUANTUMINFORMATION_KRAUS_H

// Operator-list representation of a quantum channel: left operators L_i and
// right operators R_i, each output_dim x input_dim, standing for
// rho -> sum_i L_i rho R_i^dagger (L_i stands in for R_i when the two lists
// differ in length, in particular when the right list is empty).

#include <string>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/QuantumChannel.h"

namespace Tavrin3 {
namespace QuantumInformation {

// Every constructor and push_back refuses an operator holding a NaN or an
// infinite entry with std::invalid_argument (nothing changes then).
class Kraus : public QuantumChannel {
public:
    // No operators, both dimensions 0.
    Kraus();
    // One left operator; the dimensions are its row (output) and column
    // (input) counts.
    Kraus(const DenseMatrixXcd& op);
    Kraus(const CMatrix& op);
    // Left list from ops, right list empty. The first operator sets the
    // dimensions; every further one must have the same shape, else
    // std::runtime_error (the push_back block) and no object. An empty list
    // gives an empty channel.
    Kraus(const std::vector<DenseMatrixXcd>& ops);
    Kraus(const std::vector<CMatrix>& ops);
    // Left list from `left` as above; the right list is taken only when it
    // has the same, non-zero, length as `left`, and each of its operators must
    // have the dimensions too (else the push_back block).
    Kraus(const std::vector<DenseMatrixXcd>& left, const std::vector<DenseMatrixXcd>& right);
    Kraus(const std::vector<CMatrix>& left, const std::vector<CMatrix>& right);
    // Conversion from any representation; defined with the channel
    // conversions.
    Kraus(const QuantumChannel& other);
    Kraus(const Kraus& other) = default;
    Kraus& operator=(const Kraus& other) = default;

    // Appends a copy of op to the left list (side 0) or the right list (any
    // other side). A channel without any operator adopts op's shape as its
    // dimensions; otherwise op must be output_dim x input_dim, else
    // std::runtime_error "\nError: \t<Code Pos> Kraus Kraus::push_back\n
    // \t<Requestment> Dim of input should be same with existing Kraus.\n
    // \t<Problem> Dim of input is different from existing Kraus.\n" and
    // nothing changes. A copy that does not fit in this machine's memory is
    // refused before it is made (check_channel_copy). Returns true.
    bool push_back(const CMatrix& op, int side);
    // Appends copies of other's left, then right, operators (other may be
    // this object). The dimensions must be equal, else the push_back block.
    // An operator of other that push_back would refuse at its turn refuses the
    // whole call with push_back's error; copies that do not fit in this
    // machine's memory are refused before any is made (check_channel_copy). A
    // refused call changes nothing. Returns true.
    bool append(const Kraus& other);
    // Both dimensions 0, both lists empty.
    void clear();

    std::vector<CMatrix>& left() { return m_kraus_left; }
    std::vector<CMatrix>& right() { return m_kraus_right; }
    const std::vector<CMatrix>& left() const { return m_kraus_left; }
    const std::vector<CMatrix>& right() const { return m_kraus_right; }

    // "[Kraus:" nl "[Kraus_left:" nl ... "]" nl "[Kraus_right:" nl ... "]" nl "]" nl,
    // each operator written by Matrix::to_string(newline).
    std::string to_string(bool newline) const;

    // Defined with the channel evolution.
    DensityMatrix evolve(const State& state) const override;

private:
    // push_back, with the memory check only when `check_memory` (the constructors
    // check the copies of all their operators at once).
    void add_operator(const CMatrix& op, int side, bool check_memory);
    // Builds its result from an empty Kraus given the source's dimensions.
    friend Kraus ptm_to_kraus(const QuantumChannel& ptm);
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
