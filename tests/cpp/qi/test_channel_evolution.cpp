// Evolution of states through channels of every representation, compared with
// sum_i L_i rho R_i^dagger computed directly.

#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/SuperOp.h"
#include "common/qi_error_text.h"
#include "qi/channel_refs.h"

using namespace Tavrin3::QuantumInformation;
using namespace channel_refs;
using qi_error_text::error_of;

namespace {

// The channel in all five representations, the Kraus form first.
std::vector<std::unique_ptr<QuantumChannel>> all_forms(const Kraus& k, bool pauli_forms = true)
{
    std::vector<std::unique_ptr<QuantumChannel>> forms;
    forms.push_back(std::make_unique<Kraus>(k));
    forms.push_back(std::make_unique<Choi>(k));
    forms.push_back(std::make_unique<SuperOp>(k));
    if (pauli_forms) {
        forms.push_back(std::make_unique<Chi>(k));
        forms.push_back(std::make_unique<PTM>(k));
    }
    return forms;
}

const char* form_name(const QuantumChannel& c)
{
    static const char* names[] = {"Kraus", "Choi", "SuperOp", "Chi", "PTM"};
    return names[static_cast<int>(c.representation())];
}

std::vector<size_t> descending(size_t n)
{
    std::vector<size_t> q;
    for (size_t i = n; i-- > 0;) {
        q.push_back(i);
    }
    return q;
}

} // namespace

TEST(ChannelEvolution, EveryFormAgreesWithTheKrausSum)
{
    struct Case {
        const char* name;
        size_t n;
        size_t count;
        bool two_lists;
    };
    for (const Case& c : {Case{"1 qubit", 1, 3, false}, Case{"2 qubits", 2, 4, false}, Case{"3 qubits", 3, 2, false},
                          Case{"1 qubit two lists", 1, 2, true}, Case{"2 qubits two lists", 2, 3, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(77 + static_cast<unsigned>(c.n * 10 + c.count));
        const Eigen::Index d = static_cast<Eigen::Index>(size_t{1} << c.n);
        const std::vector<Dense> left = random_kraus(rng, c.count, d, d);
        const std::vector<Dense> right = c.two_lists ? random_kraus(rng, c.count, d, d) : std::vector<Dense>{};
        const Kraus k(left, right);
        const Dense rho = random_density(rng, d);
        const Dense want = apply_kraus(left, right, rho);
        const DensityMatrix state(rho);
        for (const auto& form : all_forms(k)) {
            SCOPED_TRACE(form_name(*form));
            const DensityMatrix got = form->evolve(state);
            EXPECT_EQ(got.qubits(), descending(c.n));
            EXPECT_EQ(got.kind(), MatrixKind::Square);
            expect_close(got.to_eigen(), want, 1e-9);
            EXPECT_TRUE(state == DensityMatrix(rho)); // the state is not changed
        }
    }
}

TEST(ChannelEvolution, KnownSmallCases)
{
    // X on |0><0| gives |1><1|.
    const Kraus x(mat({{0, 1}, {1, 0}}));
    const Dense flipped = x.evolve(DensityMatrix()).to_eigen();
    expect_close(flipped, mat({{0, 0}, {0, 1}}));
    // diag(1, i) on the state with every entry 0.5.
    const Kraus s(mat({{1, 0}, {0, cd(0, 1)}}));
    const DensityMatrix plus(mat({{0.5, 0.5}, {0.5, 0.5}}));
    for (const auto& form : all_forms(s)) {
        SCOPED_TRACE(form_name(*form));
        expect_close(form->evolve(plus).to_eigen(), mat({{0.5, cd(0, -0.5)}, {cd(0, 0.5), 0.5}}));
    }
    // Amplitude damping (gamma = 0.36) of |1><1|: 0.36 |0><0| + 0.64 |1><1|.
    const Kraus damping(std::vector<Dense>{mat({{1, 0}, {0, 0.8}}), mat({{0, 0.6}, {0, 0}})});
    const DensityMatrix one(mat({{0, 0}, {0, 1}}));
    for (const auto& form : all_forms(damping)) {
        SCOPED_TRACE(form_name(*form));
        expect_close(form->evolve(one).to_eigen(), mat({{0.36, 0}, {0, 0.64}}));
    }
}

TEST(ChannelEvolution, StateVectorEntersAsItsDensityMatrix)
{
    std::mt19937 rng(31);
    const Kraus k(random_kraus(rng, 3, 4, 4));
    const StateVector psi(std::vector<std::complex<double>>{cd(0.5, 0.1), cd(-0.2, 0.4), cd(0.3, 0), cd(0, -0.6)});
    const DensityMatrix rho(psi);
    for (const auto& form : all_forms(k)) {
        SCOPED_TRACE(form_name(*form));
        EXPECT_TRUE(form->evolve(psi) == form->evolve(rho));
    }
    // |1> and |1><1| give the same matrix.
    const Kraus h(mat({{1 / std::sqrt(2.0), 1 / std::sqrt(2.0)}, {1 / std::sqrt(2.0), -1 / std::sqrt(2.0)}}));
    const StateVector ket1(std::vector<std::complex<double>>{0, 1});
    EXPECT_TRUE(h.evolve(ket1) == h.evolve(DensityMatrix(mat({{0, 0}, {0, 1}}))));
}

TEST(ChannelEvolution, ResultIsAProperStateThatEvolvesAgain)
{
    // CNOT after a Hadamard on the control makes a Bell state: the result equals the
    // density matrix built directly and can be evolved again.
    const double h = 1 / std::sqrt(2.0);
    const Kraus hadamard_on_control(kron(mat({{h, h}, {h, -h}}), Dense::Identity(2, 2)));
    const Kraus cnot(mat({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}));
    const Dense bell = 0.5 * mat({{1, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 1}});
    for (const auto& first : all_forms(hadamard_on_control)) {
        for (const auto& second : all_forms(cnot)) {
            SCOPED_TRACE(std::string(form_name(*first)) + " then " + form_name(*second));
            const DensityMatrix mid = first->evolve(DensityMatrix(size_t{2}));
            const DensityMatrix out = second->evolve(mid);
            EXPECT_TRUE(out == DensityMatrix(bell));
            EXPECT_TRUE(out.is_valid());
        }
    }
}

TEST(ChannelEvolution, InputAndOutputOfDifferentSizes)
{
    // rho -> rho (x) |0><0|: one qubit in, two out.
    const Kraus widen(mat({{1, 0}, {0, 0}, {0, 1}, {0, 0}}));
    const Dense rho = mat({{0.25, cd(0.1, -0.3)}, {cd(0.1, 0.3), 0.75}});
    const Dense want = kron(rho, mat({{1, 0}, {0, 0}}));
    for (const auto& form : all_forms(widen, false)) {
        SCOPED_TRACE(form_name(*form));
        const DensityMatrix got = form->evolve(DensityMatrix(rho));
        EXPECT_EQ(got.row_total(), 4u);
        EXPECT_EQ(got.qubits(), descending(2));
        expect_close(got.to_eigen(), want);
    }
    // The trace: one qubit in, nothing out (a 1 x 1 result, no qubits).
    const Kraus trace(std::vector<Dense>{mat({{1, 0}}), mat({{0, 1}})});
    for (const auto& form : all_forms(trace, false)) {
        SCOPED_TRACE(form_name(*form));
        const DensityMatrix got = form->evolve(DensityMatrix(rho));
        EXPECT_EQ(got.row_total(), 1u);
        EXPECT_EQ(got.col_total(), 1u);
        EXPECT_TRUE(got.qubits().empty());
        EXPECT_NEAR(got.at(0, 0).real(), 1.0, 1e-12);
    }
}

TEST(ChannelEvolution, QubitCountMustMatchTheInputDimension)
{
    const Kraus k(Dense(Dense::Identity(2, 2)));
    const DensityMatrix two_qubits(size_t{2});
    const StateVector three_qubits(size_t{3});
    const std::string problem = "\t<Problem> Here, they are different..\n";
    for (const auto& form : all_forms(k)) {
        const std::string name = form_name(*form);
        const std::string requirement =
            name == "Kraus"
                ? ""
                : "\t<Requestment>The count of state's qbits should be same with " + name + "'s input dim.\n";
        const std::string want = "\nError: \t<Code Pos> " + name + " " + name + "::evolve\n" + requirement + problem;
        EXPECT_EQ(error_of([&] { form->evolve(two_qubits); }), want);
        EXPECT_EQ(error_of([&] { form->evolve(three_qubits); }), want);
    }
}

namespace {

// A state of another class: it enters an evolution only through its
// get_density_matrix (empty for a unitary).
class OtherState : public State {
public:
    OtherState(size_t qubits, CMatrix rho) : m_rho(std::move(rho)) { set_qubit_total(qubits); }
    void repair_dim() override {}
    CMatrix get_matrix() const override { return m_rho; }
    CMatrix get_density_matrix() const override { return m_rho; }
    int get_state_type() const override { return kUnitaryKind; }

private:
    CMatrix m_rho;
};

// Channel data as it stands, whatever its consistency; copied into the class of
// its tag by that class's converting constructor.
class RawChannel : public QuantumChannel {
public:
    RawChannel(ChannelRepresentation tag, const Dense& m, size_t out, size_t in) : QuantumChannel(tag)
    {
        CMatrix::operator=(CMatrix(m));
        m_output_dim = out;
        m_input_dim = in;
    }
    DensityMatrix evolve(const State&) const override { return DensityMatrix(); }
};

} // namespace

TEST(ChannelEvolution, OtherStatesEnterThroughTheirDensityMatrix)
{
    std::mt19937 rng(41);
    const Kraus k(random_kraus(rng, 2, 2, 2));
    const Dense rho = random_density(rng, 2);
    const OtherState same(1, CMatrix(rho));
    // A state without a density matrix (as a unitary answers) fails in S vec(rho).
    const OtherState unitary_like(1, CMatrix());
    for (const auto& form : all_forms(k)) {
        SCOPED_TRACE(form_name(*form));
        expect_close(form->evolve(same).to_eigen(), apply_kraus({dense(k.left()[0]), dense(k.left()[1])}, {}, rho));
        EXPECT_EQ(error_of([&] { form->evolve(unitary_like); }), qi_error_text::kProductError);
    }
}

TEST(ChannelEvolution, InconsistentDataFailsWhereTheSizesMeet)
{
    const std::string fold_error = "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape > init }, "
                                   "{Problem: The input parameters are incorrect. > src_total must equal dst_total}";
    const DensityMatrix one_qubit;
    // A superoperator with 9 rows cannot fold into 2 x 2; one with 3 columns
    // cannot take vec(rho).
    const SuperOp tall(RawChannel(ChannelRepresentation::SuperOp, Dense::Identity(9, 4), 2, 2));
    EXPECT_EQ(error_of([&] { tall.evolve(one_qubit); }), fold_error);
    const SuperOp narrow(RawChannel(ChannelRepresentation::SuperOp, Dense::Identity(4, 3), 2, 2));
    EXPECT_EQ(error_of([&] { narrow.evolve(one_qubit); }), qi_error_text::kProductError);
    // A 4 x 4 PTM claiming 4 output levels: its superoperator is 4 x 4, not 16 rows.
    const PTM wide(RawChannel(ChannelRepresentation::PTM, Dense::Identity(4, 4), 4, 2));
    EXPECT_EQ(error_of([&] { wide.evolve(one_qubit); }), fold_error);
    // A PTM or Chi matrix that is not 4^n x 4^n fails in the Pauli transform's product.
    const PTM odd_ptm(RawChannel(ChannelRepresentation::PTM, Dense::Identity(4, 3), 2, 2));
    EXPECT_EQ(error_of([&] { odd_ptm.evolve(one_qubit); }), qi_error_text::kProductError);
    const Chi odd_chi(RawChannel(ChannelRepresentation::Chi, Dense::Identity(16, 16), 2, 2));
    EXPECT_EQ(error_of([&] { odd_chi.evolve(one_qubit); }), qi_error_text::kProductError);
}
