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

#include <complex>
#include <utility>
#include <vector>

#include <Eigen/Core>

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

Choi::Choi(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Choi)
{
    if (!begin_conversion(other, "Choi", "Choi::Choi")) {
        ChannelHub::check_conversion_memory(m_input_dim, m_output_dim);
        std::vector<std::complex<double>> values;
        const size_t d = m_input_dim * m_output_dim;
        const bool direct =
            (other.representation() == ChannelRepresentation::SuperOp &&
             ChannelHub::superop_to_choi_rows(other.representation_matrix(), m_input_dim, m_output_dim, values)) ||
            (other.representation() == ChannelRepresentation::Kraus && ChannelHub::kraus_choi_rows(other, values));
        if (direct) {
            assign_row_major(std::move(values), d, d, MatrixKind::Unset);
        } else {
            assign_dense(ChannelHub::choi_of(other), MatrixKind::Unset);
        }
    }
}

SuperOp::SuperOp(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::SuperOp)
{
    if (!begin_conversion(other, "SuperOp", "SuperOp::SuperOp")) {
        ChannelHub::check_conversion_memory(m_input_dim, m_output_dim);
        std::vector<std::complex<double>> values;
        const bool direct =
            (other.representation() == ChannelRepresentation::Choi &&
             ChannelHub::choi_to_superop_rows(other.representation_matrix(), m_input_dim, m_output_dim, values)) ||
            (other.representation() == ChannelRepresentation::Kraus && ChannelHub::kraus_superop_rows(other, values));
        if (direct) {
            assign_row_major(std::move(values), m_output_dim * m_output_dim, m_input_dim * m_input_dim,
                             MatrixKind::Unset);
        } else {
            assign_dense(ChannelHub::superop_of(other), MatrixKind::Unset);
        }
    }
}

Chi::Chi(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Chi)
{
    if (!begin_conversion(other, "Chi", "Chi::Chi")) {
        ChannelHub::check_conversion_memory(m_input_dim, m_output_dim);
        const size_t n = ChannelHub::qubits_of(m_input_dim);
        assign_dense(ChannelHub::to_pauli_dense(n, ChannelHub::choi_of(other)), MatrixKind::Unset);
    }
}

PTM::PTM(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::PTM)
{
    if (!begin_conversion(other, "PTM", "PTM::PTM")) {
        ChannelHub::check_conversion_memory(m_input_dim, m_output_dim);
        const size_t n = ChannelHub::qubits_of(m_input_dim);
        assign_dense(ChannelHub::to_pauli_dense(n, ChannelHub::superop_of(other)), MatrixKind::Unset);
    }
}

Kraus::Kraus(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Kraus)
{
    if (!begin_conversion(other, "Kraus", "Kraus::Kraus")) {
        ChannelHub::check_conversion_memory(m_input_dim, m_output_dim);
        ChannelHub::choi_to_kraus(*this, ChannelHub::choi_of(other));
    }
}

} // namespace QuantumInformation
} // namespace Tavrin3
