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
// Chi and PTM forms exist only for n >= 1 qubits with equal input and output
// dimensions; any other channel fails with the "Not an n-qubit channel." block.

#include <Eigen/Core>

#include "QuantumInformation/ChannelHub.h"
#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/SuperOp.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

bool known_tag(const QuantumChannel& c)
{
    const int tag = static_cast<int>(c.representation());
    return tag >= ChannelHub::TagKraus && tag <= ChannelHub::TagPTM;
}

} // namespace

Choi::Choi(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Choi)
{
    if (!known_tag(other)) {
        ChannelHub::throw_unsupported("Choi", "Choi::Choi");
    }
    m_input_dim = other.get_input_dim();
    m_output_dim = other.get_output_dim();
    if (other.representation() == ChannelRepresentation::Choi) {
        CMatrix::operator=(other.representation_matrix());
        return;
    }
    assign_dense(ChannelHub::choi_of(other), MatrixKind::Unset);
}

SuperOp::SuperOp(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::SuperOp)
{
    if (!known_tag(other)) {
        ChannelHub::throw_unsupported("SuperOp", "SuperOp::SuperOp");
    }
    m_input_dim = other.get_input_dim();
    m_output_dim = other.get_output_dim();
    if (other.representation() == ChannelRepresentation::SuperOp) {
        CMatrix::operator=(other.representation_matrix());
        return;
    }
    assign_dense(ChannelHub::superop_of(other), MatrixKind::Unset);
}

Chi::Chi(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Chi)
{
    if (!known_tag(other)) {
        ChannelHub::throw_unsupported("Chi", "Chi::Chi");
    }
    m_input_dim = other.get_input_dim();
    m_output_dim = other.get_output_dim();
    if (other.representation() == ChannelRepresentation::Chi) {
        CMatrix::operator=(other.representation_matrix());
        return;
    }
    const size_t n = ChannelHub::qubits_of(m_input_dim);
    assign_dense(ChannelHub::to_pauli_dense(n, ChannelHub::choi_of(other)), MatrixKind::Unset);
}

PTM::PTM(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::PTM)
{
    if (!known_tag(other)) {
        ChannelHub::throw_unsupported("PTM", "PTM::PTM");
    }
    m_input_dim = other.get_input_dim();
    m_output_dim = other.get_output_dim();
    if (other.representation() == ChannelRepresentation::PTM) {
        CMatrix::operator=(other.representation_matrix());
        return;
    }
    const size_t n = ChannelHub::qubits_of(m_input_dim);
    assign_dense(ChannelHub::to_pauli_dense(n, ChannelHub::superop_of(other)), MatrixKind::Unset);
}

Kraus::Kraus(const QuantumChannel& other) : QuantumChannel(ChannelRepresentation::Kraus)
{
    if (!known_tag(other)) {
        ChannelHub::throw_unsupported("Kraus", "Kraus::Kraus");
    }
    m_input_dim = other.get_input_dim();
    m_output_dim = other.get_output_dim();
    if (other.representation() == ChannelRepresentation::Kraus) {
        // Both operator lists; the representation matrix stays empty.
        if (&other != this) {
            m_kraus_left = other.kraus_left();
            m_kraus_right = other.kraus_right();
        }
        return;
    }
    ChannelHub::choi_to_kraus(*this, ChannelHub::choi_of(other));
}

} // namespace QuantumInformation
} // namespace Tavrin3
