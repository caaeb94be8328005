#ifndef TAVRIN3_QUANTUMINFORMATION_QUANTUMCHANNEL_H
#define TAVRIN3_QUANTUMINFORMATION_QUANTUMCHANNEL_H

// Abstract base of the five representations of a quantum channel (Kraus, Choi,
// SuperOp, Chi, PTM). The Matrix base is the representation matrix (empty in a
// Kraus); the operator lists are filled only in a Kraus.

#include <cstddef>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"

namespace Tavrin3 {
namespace QuantumInformation {

class State;
class DensityMatrix;

// Which representation a channel object holds. Converting constructors treat
// any other stored value as an unsupported representation.
enum class ChannelRepresentation : int {
    Kraus = 0,
    Choi = 1,
    SuperOp = 2,
    Chi = 3,
    PTM = 4,
};

class QuantumChannel : public CMatrix {
public:
    QuantumChannel(const QuantumChannel& other) = default;
    QuantumChannel& operator=(const QuantumChannel& other) = default;
    virtual ~QuantumChannel() = default;

    // The state after the channel, as a new density matrix; the state and the
    // channel are unchanged. Every representation implements it.
    virtual DensityMatrix evolve(const State& state) const = 0;

    size_t get_output_dim() const { return m_output_dim; }
    size_t get_input_dim() const { return m_input_dim; }
    ChannelRepresentation representation() const { return m_representation; }

    // The representation matrix (the Matrix base).
    const CMatrix& representation_matrix() const { return *this; }
    // Left and right Kraus operators (empty outside a Kraus).
    const std::vector<CMatrix>& kraus_left() const { return m_kraus_left; }
    const std::vector<CMatrix>& kraus_right() const { return m_kraus_right; }

    // What the channel holds as it is stored, in dense entries of 16 bytes: its
    // operators (both lists) and its representation matrix.
    double held_entries() const;

    // Compares the stored data: dimensions (silently false when they differ),
    // then the representation tag (one warning line on std::cerr and false
    // when they differ), then the operator lists of two Kraus objects in order,
    // or the representation matrices of any other kind.
    bool is_equal_with(const QuantumChannel& other) const;
    bool operator==(const QuantumChannel& other) const { return is_equal_with(other); }
    bool operator!=(const QuantumChannel& other) const { return !is_equal_with(other); }

protected:
    // Empty channel: 0 x 0 representation matrix of kind Unset, no operators,
    // both dimensions 0, with the given representation tag (Kraus for the
    // default constructor; a derived constructor sets its own).
    QuantumChannel() = default;
    explicit QuantumChannel(ChannelRepresentation representation) : m_representation(representation) {}

    // First steps of every converting constructor: refuses an unknown tag of
    // other (the "\nError: \t<Code Pos> <file> <function>\n..." block), takes
    // other's dimensions and, when other holds this object's representation,
    // copies its data (operator lists for a Kraus, else the representation
    // matrix as it stands; a copy that does not fit is refused first,
    // check_channel_copy) and returns true; otherwise returns false and the
    // caller converts.
    bool begin_conversion(const QuantumChannel& other, const char* file, const char* function);

    std::vector<CMatrix> m_kraus_left;
    std::vector<CMatrix> m_kraus_right;
    size_t m_output_dim = 0;
    size_t m_input_dim = 0;
    ChannelRepresentation m_representation = ChannelRepresentation::Kraus;
};

// What the operators hold as they are stored, in dense entries of 16 bytes.
double stored_entries_of(const std::vector<CMatrix>& ops);

// Refuses, before anything is allocated, a copy of `entries` dense entries (16
// bytes each, as they are stored) of a channel from dimension `in` to dimension
// `out` (its data, some of its operators, an operator given to it) when it does not
// fit in the memory of this machine beside what the process holds: MemoryRefusal
// (a std::bad_alloc) "a channel of n qubits does not fit in the memory of this
// machine", or "a channel from dimension i to dimension o ..." when it does not map
// n qubits to n.
void check_channel_copy(size_t in, size_t out, double entries);

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
