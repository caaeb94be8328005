// Converting constructors of the channel representations. Every conversion
// goes through one of the two dense hub forms (Choi or superoperator, see
// ChannelHub.h):
//   Choi    <- Choi form of the source
//   SuperOp <- superoperator of the source
//   Chi     <- to_pauli(n, Choi form)          (Chi = 2^-n P J P^dagger)
//   PTM     <- to_pauli(n, superoperator)      (PTM = 2^-n P S P^dagger)
//   Kraus   <- decomposition of the Choi form
// with 2^n the input dimension. A source of the class being built is copied as
// it stands (shape kind included); every computed matrix has the kind Unset.
// Before any dense form is built, a conversion whose working forms cannot be
// held is refused with std::bad_alloc.
// Chi and PTM forms exist only for n >= 1 qubits with equal input and output
// dimensions; any other channel fails with the "Not an n-qubit channel." block.
// The conversions from a Kraus source, Chi <-> PTM and PTM -> Kraus are the
// named functions of ChannelConversions.h, which the constructors call.

#include <complex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Messages.h"
#include "QuantumInformation/ChannelConversions.h"
#include "QuantumInformation/ChannelHub.h"
#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/SuperOp.h"

namespace Tavrin3 {
namespace QuantumInformation {

bool QuantumChannel::begin_conversion(const QuantumChannel& other, const char* file, const char* function)
{
    const int tag = static_cast<int>(other.representation());
    if (tag < ChannelHub::TagKraus || tag > ChannelHub::TagPTM) {
        ChannelHub::throw_unsupported(file, function);
    }
    m_input_dim = other.get_input_dim();
    m_output_dim = other.get_output_dim();
    if (other.representation() != m_representation) {
        return false;
    }
    if (&other != this) {
        check_channel_copy(other.get_input_dim(), other.get_output_dim(), other.held_entries());
        if (m_representation == ChannelRepresentation::Kraus) {
            // Both operator lists; the representation matrix stays empty.
            m_kraus_left = other.kraus_left();
            m_kraus_right = other.kraus_right();
        } else {
            CMatrix::operator=(other.representation_matrix());
        }
    }
    return true;
}

namespace {

using cd = std::complex<double>;

using Group = DenseOperation;

// Refuses a source of another representation than the function converts from,
// then one whose peak on the path `group` this machine cannot hold.
void check_source(const QuantumChannel& source, ChannelRepresentation representation, const char* function,
                  const char* name, Group group)
{
    if (source.representation() != representation) {
        throw std::invalid_argument(messages::conversion_source(function, name));
    }
    ChannelHub::check_conversion_memory(group, source);
}

// Whether the source's matrix is stored with every position (the row-wise exchange
// between the Choi and superoperator forms reads it in place).
bool stored_in_full(const QuantumChannel& source)
{
    return source.representation_matrix().dense_values() != nullptr;
}

// The path group of a conversion to Choi from a Choi-less source, or to SuperOp.
Group hub_group(const QuantumChannel& source, ChannelRepresentation exchange_source)
{
    const ChannelRepresentation r = source.representation();
    if (r == ChannelRepresentation::Chi || r == ChannelRepresentation::PTM) {
        return Group::ChannelFromPauli;
    }
    return r == exchange_source && stored_in_full(source) ? Group::ChannelExchange : Group::ChannelByHub;
}

// A matrix stored in full from a dense working form.
CMatrix stored(const ChannelHub::Dense& form)
{
    CMatrix m;
    m.assign_dense(form, MatrixKind::Unset);
    return m;
}

// The Pauli form (Chi of a Choi form, PTM of a superoperator) of a channel on
// the qubits of its input.
CMatrix pauli_form(const QuantumChannel& channel, const ChannelHub::Dense& form)
{
    return stored(ChannelHub::to_pauli_dense(ChannelHub::qubits_of(channel.get_input_dim()), form));
}

} // namespace

CMatrix kraus_to_choi(const QuantumChannel& kraus)
{
    check_source(kraus, ChannelRepresentation::Kraus, "kraus_to_choi", "Kraus", Group::ChannelFromKraus);
    std::vector<cd> values;
    if (!ChannelHub::kraus_choi_rows(kraus, values)) {
        return stored(ChannelHub::choi_of(kraus));
    }
    const size_t d = kraus.get_input_dim() * kraus.get_output_dim();
    CMatrix J;
    J.assign_row_major(std::move(values), d, d, MatrixKind::Unset);
    return J;
}

CMatrix kraus_to_superop(const QuantumChannel& kraus)
{
    check_source(kraus, ChannelRepresentation::Kraus, "kraus_to_superop", "Kraus",
                 ChannelHub::kraus_operators_fit(kraus) ? Group::ChannelSuperOpFromKraus : Group::ChannelByHub);
    std::vector<cd> values;
    if (!ChannelHub::kraus_superop_rows(kraus, values)) {
        return stored(ChannelHub::superop_of(kraus));
    }
    const size_t out = kraus.get_output_dim();
    const size_t in = kraus.get_input_dim();
    CMatrix S;
    S.assign_row_major(std::move(values), out * out, in * in, MatrixKind::Unset);
    return S;
}

CMatrix kraus_to_chi(const QuantumChannel& kraus)
{
    check_source(kraus, ChannelRepresentation::Kraus, "kraus_to_chi", "Kraus", Group::ChannelKrausToPauli);
    // The Choi form is made first, beside the operators' column-stacked copies.
    ChannelHub::check_conversion_memory(Group::ChannelFromKraus, kraus);
    return pauli_form(kraus, ChannelHub::choi_of(kraus));
}

CMatrix kraus_to_ptm(const QuantumChannel& kraus)
{
    check_source(kraus, ChannelRepresentation::Kraus, "kraus_to_ptm", "Kraus", Group::ChannelKrausToPauli);
    return pauli_form(kraus, ChannelHub::superop_of(kraus));
}

CMatrix chi_to_ptm(const QuantumChannel& chi)
{
    check_source(chi, ChannelRepresentation::Chi, "chi_to_ptm", "Chi", Group::ChannelFromPauli);
    return pauli_form(chi, ChannelHub::superop_of(chi));
}

CMatrix ptm_to_chi(const QuantumChannel& ptm)
{
    check_source(ptm, ChannelRepresentation::PTM, "ptm_to_chi", "PTM", Group::ChannelFromPauli);
    return pauli_form(ptm, ChannelHub::choi_of(ptm));
}

Kraus ptm_to_kraus(const QuantumChannel& ptm)
{
    check_source(ptm, ChannelRepresentation::PTM, "ptm_to_kraus", "PTM", Group::ChannelToKraus);
    Kraus kraus;
    kraus.m_output_dim = ptm.get_output_dim();
    kraus.m_input_dim = ptm.get_input_dim();
    ChannelHub::choi_to_kraus(kraus, ChannelHub::choi_of(ptm), ptm.held_entries());
    return kraus;
}

Choi::Choi(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Choi)
{
    if (begin_conversion(other, "Choi", "Choi::Choi")) {
        return;
    }
    if (other.representation() == ChannelRepresentation::Kraus) {
        CMatrix::operator=(kraus_to_choi(other));
        return;
    }
    ChannelHub::check_conversion_memory(hub_group(other, ChannelRepresentation::SuperOp), other);
    std::vector<cd> values;
    const size_t d = m_input_dim * m_output_dim;
    if (other.representation() == ChannelRepresentation::SuperOp &&
        ChannelHub::superop_to_choi_rows(other.representation_matrix(), m_input_dim, m_output_dim, values)) {
        assign_row_major(std::move(values), d, d, MatrixKind::Unset);
    } else {
        assign_dense(ChannelHub::choi_of(other), MatrixKind::Unset);
    }
}

SuperOp::SuperOp(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::SuperOp)
{
    if (begin_conversion(other, "SuperOp", "SuperOp::SuperOp")) {
        return;
    }
    if (other.representation() == ChannelRepresentation::Kraus) {
        CMatrix::operator=(kraus_to_superop(other));
        return;
    }
    ChannelHub::check_conversion_memory(hub_group(other, ChannelRepresentation::Choi), other);
    std::vector<cd> values;
    if (other.representation() == ChannelRepresentation::Choi &&
        ChannelHub::choi_to_superop_rows(other.representation_matrix(), m_input_dim, m_output_dim, values)) {
        assign_row_major(std::move(values), m_output_dim * m_output_dim, m_input_dim * m_input_dim, MatrixKind::Unset);
    } else {
        assign_dense(ChannelHub::superop_of(other), MatrixKind::Unset);
    }
}

Chi::Chi(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Chi)
{
    if (begin_conversion(other, "Chi", "Chi::Chi")) {
        return;
    }
    switch (other.representation()) {
    case ChannelRepresentation::Kraus:
        CMatrix::operator=(kraus_to_chi(other));
        return;
    case ChannelRepresentation::PTM:
        CMatrix::operator=(ptm_to_chi(other));
        return;
    default:
        break;
    }
    // Choi and SuperOp sources: the Pauli form of the Choi form.
    ChannelHub::check_conversion_memory(Group::ChannelToPauli, other);
    CMatrix::operator=(pauli_form(other, ChannelHub::choi_of(other)));
}

PTM::PTM(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::PTM)
{
    if (begin_conversion(other, "PTM", "PTM::PTM")) {
        return;
    }
    switch (other.representation()) {
    case ChannelRepresentation::Kraus:
        CMatrix::operator=(kraus_to_ptm(other));
        return;
    case ChannelRepresentation::Chi:
        CMatrix::operator=(chi_to_ptm(other));
        return;
    default:
        break;
    }
    // Choi and SuperOp sources: the Pauli form of the superoperator.
    ChannelHub::check_conversion_memory(Group::ChannelToPauli, other);
    CMatrix::operator=(pauli_form(other, ChannelHub::superop_of(other)));
}

Kraus::Kraus(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Kraus)
{
    if (begin_conversion(other, "Kraus", "Kraus::Kraus")) {
        return;
    }
    if (other.representation() == ChannelRepresentation::PTM) {
        Kraus built = ptm_to_kraus(other);
        m_kraus_left = std::move(built.m_kraus_left);
        m_kraus_right = std::move(built.m_kraus_right);
        m_output_dim = built.m_output_dim;
        m_input_dim = built.m_input_dim;
        return;
    }
    // Choi, SuperOp and Chi sources: the decomposition of the Choi form.
    ChannelHub::check_conversion_memory(Group::ChannelToKraus, other);
    ChannelHub::choi_to_kraus(*this, ChannelHub::choi_of(other), other.held_entries());
}

} // namespace QuantumInformation
} // namespace Tavrin3
