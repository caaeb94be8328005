// Conversions between the five channel representations, checked against
// matrices derived by hand and against the definitions of channel_refs.h.

#include <complex>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "QuantumInformation/ChannelConversions.h"
#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/PauliTransform.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/SuperOp.h"
#include "common/qi_error_text.h"
#include "qi/channel_refs.h"

using namespace Tavrin3::QuantumInformation;
using namespace channel_refs;
using qi_error_text::error_of;

namespace {

enum class Rep { Kraus, Choi, SuperOp, Chi, PTM };
const Rep kReps[] = {Rep::Kraus, Rep::Choi, Rep::SuperOp, Rep::Chi, Rep::PTM};
const char* rep_name(Rep r)
{
    static const char* names[] = {"Kraus", "Choi", "SuperOp", "Chi", "PTM"};
    return names[static_cast<int>(r)];
}

std::unique_ptr<QuantumChannel> convert(Rep to, const QuantumChannel& from)
{
    switch (to) {
    case Rep::Kraus:
        return std::make_unique<Kraus>(from);
    case Rep::Choi:
        return std::make_unique<Choi>(from);
    case Rep::SuperOp:
        return std::make_unique<SuperOp>(from);
    case Rep::Chi:
        return std::make_unique<Chi>(from);
    default:
        return std::make_unique<PTM>(from);
    }
}

const std::string kNotNQubit =
    "\nError: \t<Code Pos> : QuantumChannel to_pauli()\n\t<Problem>:Not an n-qubit channel.\n";

Dense sparse_literal(Eigen::Index rows, Eigen::Index cols, std::initializer_list<std::tuple<int, int, cd>> entries)
{
    Dense m = Dense::Zero(rows, cols);
    for (const auto& [r, c, v] : entries) {
        m(r, c) = v;
    }
    return m;
}

struct Known {
    const char* name;
    std::vector<Dense> ops;
    Dense choi, superop, chi, ptm; // empty when not derived by hand
};

// Hand-derived matrices (derivations in the comments):
std::vector<Known> known_channels()
{
    const cd i(0, 1);
    std::vector<Known> k;
    // Identity: J = vec(I) vec(I)^dagger, S = PTM = 1, Chi = d |I><I|.
    k.push_back({"identity",
                 {Dense::Identity(2, 2)},
                 sparse_literal(4, 4, {{0, 0, 1}, {0, 3, 1}, {3, 0, 1}, {3, 3, 1}}),
                 Dense::Identity(4, 4),
                 sparse_literal(4, 4, {{0, 0, 2}}),
                 Dense::Identity(4, 4)});
    // Amplitude damping, gamma = 0.36, s = sqrt(1 - gamma) = 0.8:
    // E(|0><0|) = |0><0|, E(|0><1|) = s|0><1|, E(|1><1|) = gamma|0><0| + (1-gamma)|1><1|;
    // E(I) = I + gamma Z, E(X) = sX, E(Y) = sY, E(Z) = (1-gamma)Z;
    // K0 = (1+s)/2 I + (1-s)/2 Z, K1 = sqrt(gamma)(X + iY)/2, Chi = 2 sum_k c_k c_k^dagger.
    k.push_back({"amplitude damping",
                 {mat({{1, 0}, {0, 0.8}}), mat({{0, 0.6}, {0, 0}})},
                 mat({{1, 0, 0, 0.8}, {0, 0, 0, 0}, {0, 0, 0.36, 0}, {0.8, 0, 0, 0.64}}),
                 mat({{1, 0, 0, 0.36}, {0, 0.8, 0, 0}, {0, 0, 0.8, 0}, {0, 0, 0, 0.64}}),
                 mat({{1.62, 0, 0, 0.18}, {0, 0.18, -0.18 * i, 0}, {0, 0.18 * i, 0.18, 0}, {0.18, 0, 0, 0.02}}),
                 mat({{1, 0, 0, 0}, {0, 0.8, 0, 0}, {0, 0, 0.8, 0}, {0.36, 0, 0, 0.64}})});
    // Depolarising, p = 0.4: E(rho) = (1-p) rho + p I/2; Kraus sqrt(1-3p/4) I, sqrt(p/4) X, Y, Z.
    // J = (1-p) vec(I)vec(I)^dagger + p/2 1, S = (1-p) 1 + p/2 vec(I)vec(I)^T,
    // PTM = diag(1, 1-p, 1-p, 1-p), Chi = 2 diag(1-3p/4, p/4, p/4, p/4).
    k.push_back({"depolarising",
                 {std::sqrt(0.7) * pauli1(0), std::sqrt(0.1) * pauli1(1), std::sqrt(0.1) * pauli1(2),
                  std::sqrt(0.1) * pauli1(3)},
                 mat({{0.8, 0, 0, 0.6}, {0, 0.2, 0, 0}, {0, 0, 0.2, 0}, {0.6, 0, 0, 0.8}}),
                 mat({{0.8, 0, 0, 0.2}, {0, 0.6, 0, 0}, {0, 0, 0.6, 0}, {0.2, 0, 0, 0.8}}),
                 sparse_literal(4, 4, {{0, 0, 1.4}, {1, 1, 0.2}, {2, 2, 0.2}, {3, 3, 0.2}}),
                 sparse_literal(4, 4, {{0, 0, 1}, {1, 1, 0.6}, {2, 2, 0.6}, {3, 3, 0.6}})});
    // Hadamard: vec(H) = (1, 1, 1, -1)/sqrt2, S = conj(H) (x) H, HXH = Z, HYH = -Y, HZH = X,
    // H = (X + Z)/sqrt2 so Chi = 2 c c^dagger with c = (0, 1, 0, 1)/sqrt2.
    const double h = 1 / std::sqrt(2.0);
    k.push_back({"hadamard",
                 {mat({{h, h}, {h, -h}})},
                 0.5 * mat({{1, 1, 1, -1}, {1, 1, 1, -1}, {1, 1, 1, -1}, {-1, -1, -1, 1}}),
                 0.5 * mat({{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}}),
                 sparse_literal(4, 4, {{1, 1, 1}, {1, 3, 1}, {3, 1, 1}, {3, 3, 1}}),
                 mat({{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, -1, 0}, {0, 1, 0, 0}})});
    // CNOT with the left factor (qubit 1) as control; its PTM is checked entry by entry below.
    k.push_back({"cnot", {mat({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}})}, {}, {}, {}, {}});
    // Non-square (in 2, out 4): rho -> rho (x) |0><0|, K(2a, a) = 1. vec(K) = e0 + e6, so J has
    // ones at (0,0), (0,6), (6,0), (6,6); S column b*2+a holds 1 at row (2b)*4 + 2a.
    k.push_back({"append ancilla",
                 {mat({{1, 0}, {0, 0}, {0, 1}, {0, 0}})},
                 sparse_literal(8, 8, {{0, 0, 1}, {0, 6, 1}, {6, 0, 1}, {6, 6, 1}}),
                 sparse_literal(16, 4, {{0, 0, 1}, {2, 1, 1}, {8, 2, 1}, {10, 3, 1}}),
                 {},
                 {}});
    return k;
}

size_t qubits(size_t d)
{
    size_t n = 0;
    while ((size_t{1} << n) < d) {
        ++n;
    }
    return n;
}

} // namespace

TEST(ChannelConversions, KnownChannelsMatchHandDerivedMatricesAndDefinitions)
{
    for (const Known& c : known_channels()) {
        SCOPED_TRACE(c.name);
        const Kraus k(c.ops);
        const size_t in = static_cast<size_t>(c.ops[0].cols());
        const size_t out = static_cast<size_t>(c.ops[0].rows());
        const Map E = kraus_map(c.ops);
        const Choi choi(k);
        const SuperOp superop(k);
        EXPECT_EQ(choi.get_input_dim(), in);
        EXPECT_EQ(choi.get_output_dim(), out);
        EXPECT_EQ(choi.kind(), MatrixKind::Unset);
        EXPECT_EQ(superop.kind(), MatrixKind::Unset);
        expect_close(dense(choi), choi_ref(E, in, out));
        expect_close(dense(superop), superop_ref(E, in, out));
        if (c.choi.size() > 0) {
            expect_close(dense(choi), c.choi);
            expect_close(dense(superop), c.superop);
        }
        if (in != out) {
            continue;
        }
        const size_t n = qubits(in);
        const Chi chi(k);
        const PTM ptm(k);
        expect_close(dense(chi), chi_ref(choi_ref(E, in, out), n));
        expect_close(dense(ptm), ptm_ref(E, n));
        if (c.chi.size() > 0) {
            expect_close(dense(chi), c.chi);
            expect_close(dense(ptm), c.ptm);
        }
    }
}

TEST(ChannelConversions, CnotPtmIsTheConjugationOfPaulis)
{
    const Kraus k(known_channels()[4].ops);
    const Dense t = dense(PTM(k));
    // Label 4*l1 + l2, l1 on the control (left factor). CNOT maps XI -> XX, IX -> IX,
    // ZI -> ZI, IZ -> ZZ, and YI = i XZ (x) I -> i (XX)(ZI) = YX, IY -> ZY, YY -> -XZ.
    const int I = 0, X = 1, Y = 2, Z = 3;
    const std::vector<std::tuple<int, int, double>> images = {
        {4 * X + I, 4 * X + X, 1}, {4 * I + X, 4 * I + X, 1}, {4 * Z + I, 4 * Z + I, 1},  {4 * I + Z, 4 * Z + Z, 1},
        {4 * Y + I, 4 * Y + X, 1}, {4 * I + Y, 4 * Z + Y, 1}, {4 * Y + Y, 4 * X + Z, -1}, {4 * I + I, 4 * I + I, 1}};
    for (const auto& [from, to, sign] : images) {
        EXPECT_NEAR(t(to, from).real(), sign, 1e-12) << from << " -> " << to;
    }
    // A signed permutation: one entry of modulus 1 in every column.
    for (Eigen::Index c = 0; c < 16; ++c) {
        EXPECT_NEAR(t.col(c).cwiseAbs().sum(), 1.0, 1e-12);
    }
}

TEST(ChannelConversions, EveryPairRoundTripsForRandomChannels)
{
    struct Case {
        const char* name;
        size_t n;
        bool two_lists;
    };
    for (const Case& c : {Case{"one qubit", 1, false}, Case{"two qubits", 2, false},
                          Case{"one qubit two lists", 1, true}, Case{"two qubits two lists", 2, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(1234 + static_cast<unsigned>(c.n) * 7 + (c.two_lists ? 1 : 0));
        const Eigen::Index d = static_cast<Eigen::Index>(size_t{1} << c.n);
        const std::vector<Dense> left = random_kraus(rng, 3, d, d);
        const std::vector<Dense> right = c.two_lists ? random_kraus(rng, 3, d, d) : std::vector<Dense>{};
        const Kraus base(left, right);
        const Map E = kraus_map(left, right);
        const Dense J = choi_ref(E, static_cast<size_t>(d), static_cast<size_t>(d));
        const Dense want[] = {J, J, superop_ref(E, static_cast<size_t>(d), static_cast<size_t>(d)), chi_ref(J, c.n),
                              ptm_ref(E, c.n)};
        for (Rep from : kReps) {
            const std::unique_ptr<QuantumChannel> source = convert(from, base);
            for (Rep to : kReps) {
                SCOPED_TRACE(std::string(rep_name(from)) + " -> " + rep_name(to));
                const std::unique_ptr<QuantumChannel> target = convert(to, *source);
                EXPECT_EQ(target->get_input_dim(), static_cast<size_t>(d));
                EXPECT_EQ(target->get_output_dim(), static_cast<size_t>(d));
                EXPECT_EQ(static_cast<int>(target->representation()), static_cast<int>(to));
                // A Kraus is compared through the Choi matrix of its operators.
                const Dense got = to == Rep::Kraus ? dense(Choi(*target)) : dense(*target);
                expect_close(got, want[static_cast<int>(to)], 1e-9);
            }
        }
    }
}

TEST(ChannelConversions, NonSquareChannelThroughChoiSuperOpAndKraus)
{
    std::mt19937 rng(99);
    const std::vector<Dense> ops = random_kraus(rng, 2, 4, 2);
    const Kraus base(ops);
    const Dense J = choi_ref(kraus_map(ops), 2, 4);
    const Dense S = superop_ref(kraus_map(ops), 2, 4);
    for (Rep from : {Rep::Kraus, Rep::Choi, Rep::SuperOp}) {
        const auto source = convert(from, base);
        for (Rep to : {Rep::Kraus, Rep::Choi, Rep::SuperOp}) {
            SCOPED_TRACE(std::string(rep_name(from)) + " -> " + rep_name(to));
            const auto target = convert(to, *source);
            EXPECT_EQ(target->get_input_dim(), 2u);
            EXPECT_EQ(target->get_output_dim(), 4u);
            if (to == Rep::SuperOp) {
                expect_close(dense(*target), S);
            } else {
                expect_close(to == Rep::Kraus ? dense(Choi(*target)) : dense(*target), J);
            }
        }
    }
}

TEST(ChannelConversions, ThreeQubitPauliFormsAgreeWithTheLayersPauliTransforms)
{
    std::mt19937 rng(7);
    const std::vector<Dense> ops = random_kraus(rng, 2, 8, 8);
    const Kraus k(ops);
    const Choi choi(k);
    const SuperOp superop(k);
    const Chi chi(k);
    const PTM ptm(k);
    // The basis-product route of to_pauli / from_pauli as a second algorithm.
    expect_close(dense(chi), dense(to_pauli(3, choi)), 1e-9);
    expect_close(dense(ptm), dense(to_pauli(3, superop)), 1e-9);
    expect_close(dense(Choi(chi)), dense(from_pauli(3, chi)), 1e-9);
    expect_close(dense(SuperOp(ptm)), dense(from_pauli(3, ptm)), 1e-9);
    expect_close(dense(Choi(ptm)), dense(choi), 1e-9);
    expect_close(dense(PTM(chi)), dense(ptm), 1e-9);
    expect_close(dense(Choi(Kraus(ptm))), dense(choi), 1e-9);
}

TEST(ChannelConversions, TwoListKrausHasOneMeaningInEveryForm)
{
    // rho -> sum L rho R^dagger everywhere: the Choi of the Kraus equals the Choi of its
    // superoperator, and the superoperator is sum conj(R) (x) L.
    std::mt19937 rng(42);
    const std::vector<Dense> left = random_kraus(rng, 2, 2, 2);
    const std::vector<Dense> right = {random_unitary(rng, 2), random_unitary(rng, 2)};
    const Kraus k(left, right);
    ASSERT_EQ(k.right().size(), 2u);
    const SuperOp s(k);
    expect_close(dense(s), kron(right[0].conjugate(), left[0]) + kron(right[1].conjugate(), left[1]));
    expect_close(dense(Choi(s)), dense(Choi(k)));
    expect_close(dense(PTM(k)), dense(PTM(Choi(k))));
    expect_close(dense(PTM(k)), ptm_ref(kraus_map(left, right), 1));
}

TEST(ChannelConversions, RightListOfAnotherLengthStandsAside)
{
    std::mt19937 rng(5);
    const std::vector<Dense> ops = random_kraus(rng, 2, 2, 2);
    Kraus uneven(ops);
    uneven.push_back(CMatrix(Dense(random_unitary(rng, 2))), 1);
    ASSERT_EQ(uneven.right().size(), 1u);
    const Kraus plain(ops);
    EXPECT_TRUE(Choi(uneven) == Choi(plain));
    EXPECT_TRUE(SuperOp(uneven) == SuperOp(plain));
    EXPECT_TRUE(PTM(uneven) == PTM(plain));
}

TEST(ChannelConversions, CopiesKeepTheMatrixAndItsKind)
{
    std::mt19937 rng(11);
    const Kraus k(random_kraus(rng, 2, 2, 2));
    const Choi choi(k);
    const Choi again(static_cast<const QuantumChannel&>(choi));
    EXPECT_TRUE(again == choi);
    EXPECT_EQ(again.kind(), MatrixKind::Unset);
    const PTM ptm(k);
    EXPECT_TRUE(PTM(static_cast<const QuantumChannel&>(ptm)) == ptm);
    // A Kraus from a Kraus takes both lists and leaves its matrix empty.
    const Kraus copy(static_cast<const QuantumChannel&>(k));
    EXPECT_TRUE(copy == k);
    EXPECT_EQ(copy.row_total(), 0u);
    EXPECT_EQ(copy.stored_count(), 0u);
    // A Kraus rebuilt from another form keeps no matrix either.
    const Kraus rebuilt(ptm);
    EXPECT_EQ(rebuilt.row_total(), 0u);
    EXPECT_EQ(rebuilt.col_total(), 0u);
}

// ---- Kraus operators from a Choi matrix ----

TEST(ChoiToKraus, IdentityGivesOneUnitaryOperator)
{
    const Kraus k(Choi(Kraus(Dense(Dense::Identity(2, 2)))));
    ASSERT_EQ(k.left().size(), 1u);
    EXPECT_TRUE(k.right().empty());
    EXPECT_EQ(k.get_input_dim(), 2u);
    EXPECT_EQ(k.get_output_dim(), 2u);
    const Dense op = dense(k.left()[0]);
    expect_close(op * op.adjoint(), Dense::Identity(2, 2));
    // Proportional to the identity: the off-diagonal entries vanish.
    EXPECT_LT(std::abs(op(0, 1)) + std::abs(op(1, 0)), 1e-12);
}

TEST(ChoiToKraus, RepeatedEigenvaluesGiveOrthogonalOperators)
{
    // Depolarising between two random unitaries: three equal Choi eigenvalues.
    std::mt19937 rng(2024);
    const Dense u = random_unitary(rng, 2);
    const Dense v = random_unitary(rng, 2);
    std::vector<Dense> ops;
    const double w[] = {std::sqrt(0.7), std::sqrt(0.1), std::sqrt(0.1), std::sqrt(0.1)};
    for (int p = 0; p < 4; ++p) {
        ops.push_back(w[p] * u * pauli1(p) * v);
    }
    const Choi choi{Kraus(ops)};
    const Kraus rebuilt(choi);
    ASSERT_EQ(rebuilt.left().size(), 4u);
    EXPECT_TRUE(rebuilt.right().empty());
    Dense completeness = Dense::Zero(2, 2);
    for (size_t i = 0; i < 4; ++i) {
        const Dense a = dense(rebuilt.left()[i]);
        completeness += a.adjoint() * a;
        for (size_t j = 0; j < i; ++j) {
            EXPECT_LT(std::abs((a.adjoint() * dense(rebuilt.left()[j])).trace()), 1e-10) << i << "," << j;
        }
    }
    expect_close(completeness, Dense::Identity(2, 2));
    expect_close(dense(Choi(rebuilt)), dense(choi));
    // The rebuilt operators act like the original ones.
    const Dense rho = random_density(rng, 2);
    expect_close(apply_kraus({dense(rebuilt.left()[0]), dense(rebuilt.left()[1]), dense(rebuilt.left()[2]),
                              dense(rebuilt.left()[3])},
                             {}, rho),
                 apply_kraus(ops, {}, rho));
}

TEST(ChoiToKraus, HermitianButNotCompletelyPositiveKeepsTheMap)
{
    // The transpose map: J = sum_ab |a><b| (x) |b><a| = SWAP, eigenvalues 1, 1, 1, -1.
    const Dense swap = mat({{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}});
    const Choi transpose{Kraus(
        std::vector<Dense>{mat({{1, 0}, {0, 0}}), mat({{0, 0}, {1, 0}}), mat({{0, 1}, {0, 0}}), mat({{0, 0}, {0, 1}})},
        std::vector<Dense>{mat({{1, 0}, {0, 0}}), mat({{0, 1}, {0, 0}}), mat({{0, 0}, {1, 0}}),
                           mat({{0, 0}, {0, 1}})})};
    expect_close(dense(transpose), swap);
    const Kraus k(transpose);
    EXPECT_EQ(k.get_output_dim(), 2u);
    EXPECT_EQ(k.get_input_dim(), 2u);
    EXPECT_FALSE(k.right().empty());
    EXPECT_EQ(k.left().size(), k.right().size());
    expect_close(dense(Choi(k)), swap);
    const Dense rho = mat({{0.5, cd(0.1, 0.2)}, {cd(0.1, -0.2), 0.5}});
    expect_close(dense(k.evolve(DensityMatrix(rho))), rho.transpose());
}

TEST(ChoiToKraus, ZeroChoiKeepsBothDimensions)
{
    for (const auto& [out, in] : {std::pair<Eigen::Index, Eigen::Index>{2, 2}, {4, 2}}) {
        const Choi zero{Kraus(Dense(Dense::Zero(out, in)))};
        const Kraus k(zero);
        ASSERT_EQ(k.left().size(), 1u);
        EXPECT_TRUE(k.right().empty());
        EXPECT_EQ(k.get_output_dim(), static_cast<size_t>(out));
        EXPECT_EQ(k.get_input_dim(), static_cast<size_t>(in));
        EXPECT_EQ(k.left()[0].row_total(), static_cast<size_t>(out));
        EXPECT_EQ(k.left()[0].col_total(), static_cast<size_t>(in));
        EXPECT_LT(dense(k.left()[0]).cwiseAbs().maxCoeff(), 1e-300);
    }
}

TEST(ChoiToKraus, ChannelsWithoutLevelsComeBackWithoutDecomposition)
{
    // An empty Kraus and one whose operator has no rows have an empty Choi
    // matrix; converting back gives one operator of the channel's shape.
    for (const auto& [out, in] : {std::pair<Eigen::Index, Eigen::Index>{0, 0}, {0, 2}}) {
        const Kraus source = out == 0 && in == 0 ? Kraus() : Kraus(Dense(Dense::Zero(out, in)));
        for (Rep via : {Rep::Choi, Rep::SuperOp}) {
            SCOPED_TRACE(rep_name(via));
            const Kraus back(*convert(via, source));
            ASSERT_EQ(back.left().size(), 1u);
            EXPECT_TRUE(back.right().empty());
            EXPECT_EQ(back.get_output_dim(), static_cast<size_t>(out));
            EXPECT_EQ(back.get_input_dim(), static_cast<size_t>(in));
            EXPECT_EQ(back.left()[0].row_total(), static_cast<size_t>(out));
            EXPECT_EQ(back.left()[0].col_total(), static_cast<size_t>(in));
        }
    }
}

TEST(ChoiToKraus, NonHermitianChoiGivesTwoListsOfEveryOperator)
{
    std::mt19937 rng(3);
    const std::vector<Dense> left = random_kraus(rng, 2, 2, 2);
    const std::vector<Dense> right = random_kraus(rng, 2, 2, 2);
    const Choi choi{Kraus(left, right)};
    ASSERT_FALSE(choi.is_hermitian());
    const Kraus k(choi);
    EXPECT_EQ(k.left().size(), 4u);
    EXPECT_EQ(k.right().size(), 4u);
    expect_close(dense(Choi(k)), dense(choi));
}

TEST(ChoiToKraus, NonSquareChannelIsRebuilt)
{
    std::mt19937 rng(8);
    const std::vector<Dense> ops = random_kraus(rng, 3, 4, 2);
    const Kraus k{SuperOp(Kraus(ops))};
    EXPECT_EQ(k.get_output_dim(), 4u);
    EXPECT_EQ(k.get_input_dim(), 2u);
    EXPECT_EQ(k.left().size(), 3u);
    expect_close(dense(Choi(k)), choi_ref(kraus_map(ops), 2, 4));
}

// Small but real parts of a channel: a bit flip with p = 4.9e-5 or 1e-9, a
// Choi matrix that is not Hermitian, or not completely positive, by 2e-5.
// Realistic noise rates are 1e-5 to 1e-3, so only numerical noise may be
// dropped: every conversion back reproduces the channel to rounding.
TEST(ChoiToKraus, SmallButRealPartsOfTheChannelAreKept)
{
    const Dense id = Dense::Identity(2, 2);
    const Dense x = pauli1(1);
    // unvec of the singlet (0, 1, -1, 0)/sqrt2, orthogonal to vec(I).
    const Dense singlet = mat({{0, -1}, {1, 0}}) / std::sqrt(2.0);
    struct Case {
        const char* name;
        std::vector<Dense> left, right;
        size_t operators; // left operators of the decomposition
    };
    const double p = 4.9e-5, q = 2e-5;
    const std::vector<Case> cases = {
        {"bit flip 4.9e-5", {std::sqrt(1 - p) * id, std::sqrt(p) * x}, {}, 2},
        {"bit flip 1e-9", {std::sqrt(1 - 1e-9) * id, std::sqrt(1e-9) * x}, {}, 2},
        // J = vec(I) vec(I + qX)^dagger.
        {"not Hermitian by 2e-5", {id}, {id + q * x}, 4},
        // J = vec(I) vec(I)^dagger - q |singlet><singlet|: eigenvalue -q.
        {"not completely positive by 2e-5", {id, std::sqrt(q) * singlet}, {id, -std::sqrt(q) * singlet}, 4},
    };
    std::mt19937 rng(49);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Choi choi{Kraus(c.left, c.right)};
        const Kraus k(choi);
        EXPECT_EQ(k.left().size(), c.operators);
        expect_close(dense(Choi(k)), choi_ref(kraus_map(c.left, c.right), 2, 2), 1e-14);
        for (const Dense& rho : {Dense(mat({{1, 0}, {0, 0}})), random_density(rng, 2)}) {
            expect_close(dense(k.evolve(DensityMatrix(rho))), apply_kraus(c.left, c.right, rho), 1e-14);
        }
    }
}

// ---- errors ----

namespace {
class UnknownChannel : public QuantumChannel {
public:
    UnknownChannel() : QuantumChannel(static_cast<ChannelRepresentation>(7))
    {
        m_input_dim = 2;
        m_output_dim = 2;
    }
    DensityMatrix evolve(const State&) const override { return DensityMatrix(); }
};
} // namespace

TEST(ChannelConversions, UnknownRepresentationIsRefusedByEveryClass)
{
    const UnknownChannel unknown;
    const std::string tail =
        "\t<Requestment>Supported QuantumChannel representation are Choi, Kraus, Chi, SuperOp, PTM.\n"
        "\t<Problem> The input other is not in these.\n";
    for (Rep to : kReps) {
        const std::string name = rep_name(to);
        EXPECT_EQ(error_of([&] { convert(to, unknown); }),
                  "\nError: \t<Code Pos> " + name + " " + name + "::" + name + "\n" + tail);
    }
}

// A 9-qubit channel has a Choi matrix of 2^36 entries: every conversion is
// refused before it allocates (a 7-qubit one climbed to 16 GB before).
TEST(ChannelConversions, FormsThatCannotBeHeldAreRefusedBeforeAllocating)
{
    const Kraus large(Dense(Dense::Identity(512, 512)));
    for (Rep to : kReps) {
        if (to == Rep::Kraus) {
            continue; // a copy
        }
        EXPECT_THROW(convert(to, large), std::bad_alloc) << rep_name(to);
    }
    // So is an evolution through a form it builds densely: a 20-qubit Chi.
    struct WideChi : Chi {
        WideChi() : Chi(Kraus(Dense(Dense::Identity(2, 2))))
        {
            m_input_dim = size_t{1} << 20;
            m_output_dim = size_t{1} << 20;
        }
    };
    EXPECT_THROW(WideChi().evolve(StateVector(20)), std::bad_alloc);
    // The Kraus form evolves it without dense channel forms.
    const DensityMatrix evolved = large.evolve(StateVector(9));
    EXPECT_EQ(evolved.at(0, 0), cd(1.0, 0.0));
}

TEST(ChannelConversions, PauliFormsNeedAnNQubitChannel)
{
    // Output 4 / input 2, and input 1 (a state preparation), from every source form.
    const Kraus widening(mat({{1, 0}, {0, 0}, {0, 1}, {0, 0}}));
    const Kraus preparation(mat({{1}, {0}}));
    for (const Kraus* k : {&widening, &preparation}) {
        for (Rep from : {Rep::Kraus, Rep::Choi, Rep::SuperOp}) {
            const auto source = convert(from, *k);
            EXPECT_EQ(error_of([&] { Chi chi(*source); }), kNotNQubit) << rep_name(from);
            EXPECT_EQ(error_of([&] { PTM ptm(*source); }), kNotNQubit) << rep_name(from);
        }
    }
}

// The named conversions called on their own, against the definitions.
TEST(NamedConversions, EachMatchesTheDefinitionsOfItsForm)
{
    for (const bool two_lists : {false, true}) {
        SCOPED_TRACE(two_lists ? "two lists" : "one list");
        std::mt19937 rng(2024 + (two_lists ? 1 : 0));
        const size_t n = 2, d = 4;
        const std::vector<Dense> left = random_kraus(rng, 3, 4, 4);
        // A second isometry's blocks: L rho R^dagger is then no completely
        // positive map, and the decomposition needs two lists as well.
        const std::vector<Dense> right = two_lists ? random_kraus(rng, 3, 4, 4) : std::vector<Dense>{};
        const Kraus k(left, right);
        const Map E = kraus_map(left, right);
        const Dense J = choi_ref(E, d, d);
        const Dense S = superop_ref(E, d, d);
        const Dense X = chi_ref(J, n);
        const Dense T = ptm_ref(E, n);

        const Chi chi(k);
        const PTM ptm(k);
        const Chi chi_before = chi;
        const PTM ptm_before = ptm;
        const struct {
            const char* name;
            CMatrix got;
            const Dense& want;
        } forms[] = {{"kraus_to_choi", kraus_to_choi(k), J}, {"kraus_to_superop", kraus_to_superop(k), S},
                     {"kraus_to_chi", kraus_to_chi(k), X},   {"kraus_to_ptm", kraus_to_ptm(k), T},
                     {"chi_to_ptm", chi_to_ptm(chi), T},     {"ptm_to_chi", ptm_to_chi(ptm), X}};
        for (const auto& form : forms) {
            SCOPED_TRACE(form.name);
            EXPECT_EQ(form.got.kind(), MatrixKind::Unset);
            EXPECT_EQ(form.got.stored_count(), static_cast<size_t>(form.want.size()));
            expect_close(dense(form.got), form.want);
        }

        const Kraus rebuilt = ptm_to_kraus(ptm);
        EXPECT_EQ(rebuilt.representation(), ChannelRepresentation::Kraus);
        EXPECT_EQ(rebuilt.get_input_dim(), d);
        EXPECT_EQ(rebuilt.get_output_dim(), d);
        EXPECT_EQ(rebuilt.row_total(), 0u); // its representation matrix stays empty
        EXPECT_EQ(rebuilt.stored_count(), 0u);
        EXPECT_EQ(rebuilt.right().empty(), !two_lists);
        std::vector<Dense> l, r;
        for (const CMatrix& op : rebuilt.left())
            l.push_back(dense(op));
        for (const CMatrix& op : rebuilt.right())
            r.push_back(dense(op));
        for (int trial = 0; trial < 3; ++trial) {
            const Dense rho = random_density(rng, 4);
            expect_close(apply_kraus(l, r, rho), E(rho));
        }
        // The sources are only read.
        EXPECT_TRUE(chi == chi_before);
        EXPECT_TRUE(ptm == ptm_before);
    }
}

TEST(NamedConversions, KrausFormsOfOddShapesAndOfNoOperators)
{
    // Output 4, input 2: Choi and superoperator exist.
    std::mt19937 rng(31);
    const std::vector<Dense> ops = random_kraus(rng, 2, 4, 2);
    const Kraus widening(ops);
    expect_close(dense(kraus_to_choi(widening)), choi_ref(kraus_map(ops), 2, 4));
    expect_close(dense(kraus_to_superop(widening)), superop_ref(kraus_map(ops), 2, 4));

    // Dimensions 2 and 2 without operators: the zero matrix of each form's size.
    Kraus empty(Dense(Dense::Identity(2, 2)));
    empty.left().clear();
    for (const CMatrix& m : {kraus_to_choi(empty), kraus_to_superop(empty), kraus_to_chi(empty), kraus_to_ptm(empty)}) {
        EXPECT_EQ(m.row_total(), 4u);
        EXPECT_EQ(m.col_total(), 4u);
        EXPECT_EQ(dense(m), Dense::Zero(4, 4));
    }
}

TEST(NamedConversions, WrongSourcesAndSizesAreRefused)
{
    const Kraus k(Dense(Dense::Identity(2, 2)));
    const Choi choi(k);
    const Chi chi(k);
    const PTM ptm(k);
    const struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { kraus_to_choi(choi); }, "kraus_to_choi: the source channel must hold the Kraus representation"},
        {[&] { kraus_to_superop(ptm); }, "kraus_to_superop: the source channel must hold the Kraus representation"},
        {[&] { kraus_to_chi(chi); }, "kraus_to_chi: the source channel must hold the Kraus representation"},
        {[&] { kraus_to_ptm(choi); }, "kraus_to_ptm: the source channel must hold the Kraus representation"},
        {[&] { chi_to_ptm(ptm); }, "chi_to_ptm: the source channel must hold the Chi representation"},
        {[&] { ptm_to_chi(k); }, "ptm_to_chi: the source channel must hold the PTM representation"},
        {[&] { ptm_to_kraus(chi); }, "ptm_to_kraus: the source channel must hold the PTM representation"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error: " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }

    // The Pauli forms of a channel that is not on n qubits, and forms too large to hold.
    const Kraus widening(mat({{1, 0}, {0, 0}, {0, 1}, {0, 0}}));
    EXPECT_EQ(error_of([&] { kraus_to_chi(widening); }), kNotNQubit);
    EXPECT_EQ(error_of([&] { kraus_to_ptm(widening); }), kNotNQubit);
    const Kraus large(Dense(Dense::Identity(512, 512)));
    EXPECT_THROW(kraus_to_choi(large), std::bad_alloc);
    EXPECT_THROW(kraus_to_ptm(large), std::bad_alloc);
}
