// Weyl (Cartan, KAK) decomposition of a two-qubit unitary:
//
//   U = e^(i global_phase) (K1l (x) K1r) exp(i (a XX + b YY + c ZZ)) (K2l (x) K2r)
//
// with pi/4 >= a >= b >= |c|. In a 4x4 matrix qubit 0 is the less significant
// bit of the index; in L (x) R the left factor acts on qubit 1 (the higher bit).
// K2l (x) K2r acts first, then the interaction, then K1l (x) K1r.
//
// compute() runs the general computation (compute_general), which ends with the
// coordinates folded into the Weyl chamber, then the specialisation step
// (specialize): the first of nine special classes whose point lies within
// fidelity 1 - 1e-9 moves the coordinates exactly onto that point and puts the
// local factors into the canonical form of the class; a closing correction adds
// the phase of the trace between the coordinates before and after the step.
#pragma once

#include <tuple>

#include <Eigen/Core>

namespace Tavrin3 {

// i X, i Y and i Z.
extern const Eigen::Matrix2cd i_pauli_x;
extern const Eigen::Matrix2cd i_pauli_y;
extern const Eigen::Matrix2cd i_pauli_z;

class CartanDecomposition {
public:
    double a = 0;
    double b = 0;
    double c = 0;
    double global_phase = 0;
    Eigen::MatrixXcd K1l; // qubit 1, after the interaction
    Eigen::MatrixXcd K1r; // qubit 0, after the interaction
    Eigen::MatrixXcd K2l; // qubit 1, before the interaction
    Eigen::MatrixXcd K2r; // qubit 0, before the interaction
    bool flipped = false; // set by reduce_to_swap when c <= 0; read by the closing correction
    Eigen::Matrix4cd magic_basis;
    Eigen::Matrix4cd magic_basis_inverse;

    // Magic basis set, factors empty; nothing computed yet.
    CartanDecomposition();
    // As above, then compute(U).
    explicit CartanDecomposition(const Eigen::MatrixXcd& U);

    // The full decomposition: compute_general(U), then specialize().
    // Throws std::invalid_argument "Expected a 4x4 matrix for target." for any
    // other shape, "Expected a finite matrix for target." for an entry that is
    // NaN or infinite and "Expected a unitary matrix for target." when U^H U is
    // off the identity by more than 0.1 in some entry; a target closer than that
    // but not unitary to rounding is replaced by its nearest unitary, so that its
    // error does not grow through the decomposition. std::runtime_error comes
    // from the diagonalisation or the product splits. After a failure the fields
    // must not be used.
    void compute(const Eigen::MatrixXcd& U);

    // The general computation alone, ending with the fold into the Weyl chamber
    // (coordinates, factors and phase as they stand before specialisation).
    // Same checks and errors as compute.
    void compute_general(const Eigen::MatrixXcd& U);
    // Selection of a special class (at most one reduction) and the closing phase
    // correction. Runs once, after compute_general.
    void specialize();

    // B^-1 M B when to_magic, else B M B^-1.
    Eigen::Matrix4cd change_magic_basis(const Eigen::Matrix4cd& M, bool to_magic) const;

    // Whether the interaction at (a', b', c') has average gate fidelity at least
    // 1 - 1e-9 to the one at the current coordinates. False when any value is NaN.
    bool is_near(double a_candidate, double b_candidate, double c_candidate) const;

    // The nine reductions; each sets the coordinates to its class's point and
    // rewrites the local factors and the phase so that the represented unitary
    // is unchanged when the coordinates already lie on that point.
    void reduce_to_identity();
    void reduce_to_swap();
    void reduce_to_partial_swap();
    void reduce_to_flipped_partial_swap();
    void reduce_to_controlled();
    void reduce_to_mirror_controlled();
    void reduce_to_equal_ab();
    void reduce_to_equal_bc();
    void reduce_to_opposite_bc();

private:
    void fold_into_chamber(double cs[3]);
};

// (P, D) with P real orthogonal (stored complex) and P diag(D) P^T = M for a
// complex symmetric 4x4 M: eigenvectors of a real combination cos(t) Re M +
// sin(t) Im M, for up to 100 angles t in a fixed sequence (the same input gives
// the same result); the first that reproduces M to 1e-14 (relative, Frobenius) is
// taken, else the closest of all. Throws std::runtime_error "Eigen decomposition
// failed!" when the solver fails.
std::tuple<Eigen::Matrix4cd, Eigen::Vector4cd> diagonalize_complex_symmetric(const Eigen::Matrix4cd& M);

// (L, R, phase) with U = e^(i phase) (L (x) R), det L = det R = 1, for a 4x4
// unitary that is a product of two one-qubit unitaries up to a phase. Throws
// std::runtime_error when the split fails or does not reproduce U to 1e-8.
std::tuple<Eigen::Matrix2cd, Eigen::Matrix2cd, double> decompose_two_qubit_product_gate(const Eigen::Matrix4cd& U);

// fmod(x, m) moved into [0, m) when negative.
double positive_fmod(double x, double m);

// The point (x, x, x) of the partial-swap line nearest in fidelity to (a, b, c).
double partial_swap_coordinate(double a, double b, double c);

// (theta, phi, lambda, phase) with m = e^(i phase) RZ(phi) RY(theta) RZ(lambda)
// for a 2x2 unitary m.
std::tuple<double, double, double, double> zyz_angles(const Eigen::Matrix2cd& m);

// (theta, phi, lambda, phase) with m = e^(i phase) RX(phi) RY(theta) RX(lambda)
// for a 2x2 unitary m.
std::tuple<double, double, double, double> xyx_angles(const Eigen::Matrix2cd& m);

// fmod(x + pi, 2 pi) - pi.
double wrap_angle(double x);

} // namespace Tavrin3
