#ifndef TAVRIN3_QUANTUMINFORMATION_CHANNELCONVERSIONS_H
#define TAVRIN3_QUANTUMINFORMATION_CHANNELCONVERSIONS_H

// The conversions between channel representations that the converting
// constructors run for these sources (the constructors call them; they can be
// called on their own). For a channel with output dimension out and input
// dimension in, Kraus operators L_i, R_i standing for rho -> sum_i L_i rho R_i^dagger
// (L_i stands in for R_i when the two lists differ in length) and vec stacking
// columns:
//   kraus_to_choi     J = sum_i vec(L_i) vec(R_i)^dagger, (in*out) x (in*out)
//   kraus_to_superop  S = sum_i conj(R_i) (x) L_i, out^2 x in^2, S vec(rho) = vec(E(rho))
//   kraus_to_chi      the Chi matrix 2^-n P J P^dagger, 4^n x 4^n (2^n = in = out)
//   kraus_to_ptm      the Pauli transfer matrix 2^-n P S P^dagger, 4^n x 4^n
//   chi_to_ptm        the PTM of a Chi source (through its Choi and superoperator)
//   ptm_to_chi        the Chi matrix of a PTM source (through the same forms)
//   ptm_to_kraus      a Kraus of a PTM source: the decomposition of its Choi matrix
// with P(L, r*2^n + c) = sigma_L(r, c) (see PauliTransform.h). Every matrix
// returned is stored in full, kind Unset; a Kraus source without operators
// gives the zero matrix of the form's size.
//
// Errors: a source holding another representation than the one named first
// throws std::invalid_argument; the Chi and PTM forms of a channel that is not
// on n >= 1 qubits with in = out throw the blocks of to_pauli / from_pauli; a
// conversion whose working forms cannot be held in this machine's memory is
// refused with MemoryRefusal (a std::bad_alloc naming the channel's qubits or
// dimensions) before they are allocated. The source is only
// read.

#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/QuantumChannel.h"

namespace Tavrin3 {
namespace QuantumInformation {

CMatrix kraus_to_choi(const QuantumChannel& kraus);
CMatrix kraus_to_superop(const QuantumChannel& kraus);
CMatrix kraus_to_chi(const QuantumChannel& kraus);
CMatrix kraus_to_ptm(const QuantumChannel& kraus);
CMatrix chi_to_ptm(const QuantumChannel& chi);
CMatrix ptm_to_chi(const QuantumChannel& ptm);
// The Kraus has ptm's dimensions and the operators of the decomposition (see
// Kraus(const QuantumChannel&)); its representation matrix is empty.
Kraus ptm_to_kraus(const QuantumChannel& ptm);

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
