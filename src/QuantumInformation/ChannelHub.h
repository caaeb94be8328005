#ifndef TAVRIN3_QUANTUMINFORMATION_CHANNELHUB_H
#define TAVRIN3_QUANTUMINFORMATION_CHANNELHUB_H

// Dense working forms shared by the channel conversions and evolutions (private
// to the library).
//
// Every representation is brought to one of two hub forms and every conversion
// or evolution starts from there:
//   Choi     J = sum_i vec(L_i) vec(R_i)^dagger, (in*out) x (in*out); entry
//            (a*out + r, b*out + s) = E(|a><b|)(r, s): the input index is the
//            left (most significant) factor;
//   SuperOp  S = sum_i conj(R_i) (x) L_i, out^2 x in^2, vec(E(rho)) = S vec(rho);
//            entry (s*out + r, b*in + a) = E(|a><b|)(r, s).
// vec stacks columns (entry (r, c) of an m-row matrix at index c*m + r), and a
// Kraus channel with left list L and right list R is rho -> sum_i L_i rho R_i^dagger
// (R_i = L_i when the two lists differ in length).
// Chi = 2^-n P J P^dagger and PTM = 2^-n P S P^dagger with P(L, r*2^n + c) =
// sigma_L(r, c), Pauli labels in base 4 (I, X, Y, Z), the most significant digit
// the leftmost tensor factor (highest qubit).

#include <complex>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "QuantumInformation/MatrixInterface.h"

namespace Tavrin3 {
namespace QuantumInformation {

class QuantumChannel;
class Kraus;
class State;
class DensityMatrix;

namespace ChannelHub {

using Dense = Eigen::MatrixXcd;

// Representation tags.
enum Tag : int { TagKraus = 0, TagChoi = 1, TagSuperOp = 2, TagChi = 3, TagPTM = 4 };

// The unsupported-representation block of a converting constructor whose
// position line is "\t<Code Pos> <file> <function>\n".
[[noreturn]] void throw_unsupported(const char* file, const char* function);

// Number of qubits n of an input dimension (2^n == in); in that is not a power
// of two gives the largest n with 2^n < in, which fails the size tests of the
// Pauli transforms as it should; in == 0 or 1 gives 0.
size_t qubits_of(size_t in);

// Size checks of to_pauli / from_pauli on a rows x cols matrix: n == 0 gives
// the "Not an n-qubit channel." block; in to_pauli so does a row count other
// than 4^n (or a 4^n beyond size_t); any other size mismatch is the product
// error of Matrix::matrix_multply_on_left.
void check_to_pauli_sizes(size_t n, size_t rows, size_t cols);
void check_from_pauli_sizes(size_t n, size_t rows, size_t cols);

// Change to and from the Pauli basis, with the checks and error blocks of
// to_pauli / from_pauli, computed by per-qubit butterflies.
Dense to_pauli_dense(size_t n, const Dense& m);
Dense from_pauli_dense(size_t n, const Dense& m);
// Labels -> Pauli coefficients of an in x in matrix and back:
// pauli_coefficients(rho)(L) = Tr(sigma_L rho); pauli_sum(y) = sum_L y_L sigma_L.
Dense pauli_coefficients(size_t n, const Dense& rho);
Dense pauli_sum(size_t n, const Dense& y);

// Index reshuffles between the two hub forms.
Dense choi_to_superop(const Dense& J, size_t in, size_t out);
Dense superop_to_choi(const Dense& S, size_t in, size_t out);

// The same reshuffles between stored representation matrices, row-major to
// row-major; false (and nothing written) unless the source stores exactly the
// positions of a full matrix of the hub form's size.
bool choi_to_superop_rows(const CMatrix& J, size_t in, size_t out, std::vector<std::complex<double>>& S);
bool superop_to_choi_rows(const CMatrix& S, size_t in, size_t out, std::vector<std::complex<double>>& J);

// The hub forms of a Kraus channel, row-major; false (nothing written) for no
// operators, and for the superoperator when an operator is not out x in.
bool kraus_choi_rows(const QuantumChannel& k, std::vector<std::complex<double>>& J);
bool kraus_superop_rows(const QuantumChannel& k, std::vector<std::complex<double>>& S);

// Hub forms of any channel (tag 0 to 4; other tags are rejected by callers).
Dense choi_of(const QuantumChannel& channel);
Dense superop_of(const QuantumChannel& channel);

// Refuse, before anything is allocated, a conversion or an evolution whose peak
// cannot be held in this machine's memory beside the source and the state as they
// are stored, or cannot be indexed at all: MemoryRefusal (a std::bad_alloc) "a
// channel of n qubits does not fit in the memory of this machine", or "a channel
// from dimension i to dimension o ..." when it does not map n qubits to n. A
// conversion counts the row of its path in the table of dense operations in hub
// forms of (in*out)^2 entries (and, from Kraus operators, the copies of them the
// row names); an evolution counts the density matrix it reads and its path's rows
// (in density matrices of out^2 entries, or hub forms where it builds one).
// choi_to_kraus checks again for what comes once the decomposition begins.
void check_conversion_memory(DenseOperation group, const QuantumChannel& source);
void check_evolution_memory(const QuantumChannel& channel, const State& state);

// Whether every Kraus operator is out x in (the superoperator is then built row by
// row; otherwise through the dense hub form).
bool kraus_operators_fit(const QuantumChannel& kraus);

// Fills the empty operator lists of k (whose dimensions are set) from the Choi
// matrix J, made from a source holding `source_held` dense entries. Refuses
// (MemoryRefusal, k unchanged) the operators once the eigenvalues say how many,
// when they do not fit beside the forms then held (ChannelToKraus), and the
// singular value decomposition of a form that is not completely positive
// (ChannelToKrausBySvd).
void choi_to_kraus(Kraus& k, const Dense& J, double source_held);

// E(rho) for a channel of any tag, rho being in x in; the result is out x out.
Dense evolve_dense(const QuantumChannel& channel, const Dense& rho);

// The evolve of every representation: checks that the state has log2(in)
// qubits (else the block "\nError: \t<Code Pos> <file> <function>\n"
// + requirement + "\t<Problem> Here, they are different..\n"; requirement may
// be empty), then returns E(rho) as an out x out DensityMatrix with the qubit
// list log2(out)-1 ... 0.
DensityMatrix evolve_state(const QuantumChannel& channel, const State& state, const char* file, const char* function,
                           const char* requirement);

} // namespace ChannelHub
} // namespace QuantumInformation
} // namespace Tavrin3

#endif
