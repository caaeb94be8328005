/*
 * Compares quantum channels and sizes their stored data for memory checks. is_equal_with tests the
 * dimensions, then the representation, then either both Kraus operator lists entry by entry or the
 * channel's own matrix data; held_entries adds the entry counts of that matrix and both Kraus
 * lists, and check_channel_copy turns such a count into a MemoryRefusal when operation_fits
 * refuses it.
 */
#include "QuantumInformation/QuantumChannel.h"

#include "Core/Common/SystemMemory.h"
#include "Messages.h"
#include "QuantumInformation/Errors.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

// Precondition: b has at least a.size() entries; is_equal_with compares the list sizes before
// calling this.
bool same_operators(const std::vector<CMatrix>& a, const std::vector<CMatrix>& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

double stored_entries_of(const std::vector<CMatrix>& ops)
{
    double entries = 0.0;
    for (const CMatrix& op : ops) {
        entries += op.stored_entries();
    }
    return entries;
}

double QuantumChannel::held_entries() const
{
    return stored_entries() + stored_entries_of(m_kraus_left) + stored_entries_of(m_kraus_right);
}

void check_channel_copy(size_t in, size_t out, double entries)
{
    // What is copied is held all the while: the process's resident set counts it.
    if (!operation_fits(DenseOperation::ChannelCopy, entries, 0.0, entries)) {
        throw MemoryRefusal(messages::channel_beyond_memory(in, out));
    }
}

bool QuantumChannel::is_equal_with(const QuantumChannel& other) const
{
    if (m_output_dim != other.m_output_dim || m_input_dim != other.m_input_dim) {
        return false;
    }
    if (m_representation != other.m_representation) {
        write_warning_block({messages::channel_compare_warning});
        return false;
    }
    if (m_representation == ChannelRepresentation::Kraus) {
        if (m_kraus_left.size() != other.m_kraus_left.size() || m_kraus_right.size() != other.m_kraus_right.size()) {
            return false;
        }
        return same_operators(m_kraus_left, other.m_kraus_left) && same_operators(m_kraus_right, other.m_kraus_right);
    }
    // Every representation other than Kraus is compared by the inherited CMatrix data alone.
    return static_cast<const CMatrix&>(*this) == static_cast<const CMatrix&>(other);
}

} // namespace QuantumInformation
} // namespace Tavrin3
