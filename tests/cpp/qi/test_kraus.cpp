#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"

using namespace Tavrin3::QuantumInformation;
using cd = std::complex<double>;
using Dense = Eigen::MatrixXcd;

namespace {

const std::string kDimensionText = "\nError: \t<Code Pos> Kraus Kraus::push_back\n"
                                   "\t<Requestment> Dim of input should be same with existing Kraus.\n"
                                   "\t<Problem> Dim of input is different from existing Kraus.\n";

const std::string kKindWarning =
    "Warrning: QuantumChannel | is_equal_with | This function is just for compare inner data of same "
    "type QuantumChannel. Returned false.\n";

template <typename F>
void expect_dimension_error(F&& f)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), kDimensionText);
    }
}

Dense dense(Eigen::Index rows, Eigen::Index cols, double seed)
{
    Dense m(rows, cols);
    for (Eigen::Index i = 0; i < rows; ++i) {
        for (Eigen::Index j = 0; j < cols; ++j) {
            m(i, j) = cd(seed + static_cast<double>(i), static_cast<double>(j) - seed);
        }
    }
    return m;
}

CMatrix sparse(Eigen::Index rows, Eigen::Index cols, double seed)
{
    return CMatrix(dense(rows, cols, seed));
}

// A channel of another representation, holding only a representation matrix.
class MatrixChannel : public QuantumChannel {
public:
    MatrixChannel(ChannelRepresentation tag, size_t out, size_t in, const CMatrix& m) : QuantumChannel(tag)
    {
        static_cast<CMatrix&>(*this) = m;
        m_output_dim = out;
        m_input_dim = in;
    }
    DensityMatrix evolve(const State&) const override { return DensityMatrix(); }
};

} // namespace

TEST(Kraus, Constructors)
{
    const Kraus empty;
    EXPECT_EQ(empty.representation(), ChannelRepresentation::Kraus);
    EXPECT_EQ(empty.get_output_dim(), 0u);
    EXPECT_EQ(empty.get_input_dim(), 0u);
    EXPECT_TRUE(empty.left().empty());
    EXPECT_TRUE(empty.right().empty());
    EXPECT_EQ(empty.row_total(), 0u);
    EXPECT_EQ(empty.kind(), MatrixKind::Unset);

    // One operator: output dimension = rows, input dimension = columns.
    const Kraus single(dense(2, 3, 1.0));
    EXPECT_EQ(single.get_output_dim(), 2u);
    EXPECT_EQ(single.get_input_dim(), 3u);
    ASSERT_EQ(single.left().size(), 1u);
    EXPECT_TRUE(single.left()[0] == sparse(2, 3, 1.0));
    EXPECT_TRUE(single == Kraus(sparse(2, 3, 1.0)));

    // Lists keep their order; dense and sparse forms agree.
    const std::vector<Dense> ops = {dense(2, 2, 1.0), dense(2, 2, 2.0), dense(2, 2, 3.0)};
    const Kraus three(ops);
    EXPECT_EQ(three.get_output_dim(), 2u);
    EXPECT_EQ(three.get_input_dim(), 2u);
    ASSERT_EQ(three.left().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(three.left()[i] == sparse(2, 2, 1.0 + static_cast<double>(i)));
    }
    EXPECT_TRUE(three.right().empty());
    EXPECT_TRUE(three == Kraus(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0), sparse(2, 2, 3.0)}));

    // An empty list gives an empty channel, whatever the right list holds.
    EXPECT_TRUE(Kraus(std::vector<Dense>{}) == empty);
    const Kraus no_left(std::vector<CMatrix>{}, std::vector<CMatrix>{sparse(2, 2, 1.0)});
    EXPECT_TRUE(no_left.left().empty());
    EXPECT_TRUE(no_left.right().empty());
    EXPECT_EQ(no_left.get_output_dim(), 0u);
}

TEST(Kraus, TwoListConstructors)
{
    const std::vector<Dense> left = {dense(2, 2, 1.0), dense(2, 2, 2.0)};
    const std::vector<Dense> right = {dense(2, 2, 5.0), dense(2, 2, 6.0)};
    const Kraus both(left, right);
    ASSERT_EQ(both.left().size(), 2u);
    ASSERT_EQ(both.right().size(), 2u);
    EXPECT_TRUE(both.right()[1] == sparse(2, 2, 6.0));
    EXPECT_TRUE(both == Kraus(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0)},
                              std::vector<CMatrix>{sparse(2, 2, 5.0), sparse(2, 2, 6.0)}));

    // A right list of another length is ignored: the left operators stand in.
    const Kraus three_two(std::vector<Dense>{dense(2, 2, 1.0), dense(2, 2, 2.0), dense(2, 2, 3.0)}, right);
    EXPECT_EQ(three_two.left().size(), 3u);
    EXPECT_TRUE(three_two.right().empty());
    EXPECT_EQ(three_two.get_output_dim(), 2u);
}

TEST(Kraus, ListConstructorsRefuseMixedShapes)
{
    // Each of these used to end as a silently emptied channel.
    expect_dimension_error([] { Kraus k(std::vector<Dense>{dense(2, 2, 1.0), dense(4, 4, 1.0)}); });
    expect_dimension_error([] { Kraus k(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 3, 1.0)}); });
    expect_dimension_error([] {
        Kraus k(std::vector<Dense>{dense(2, 2, 1.0), dense(2, 2, 2.0)},
                std::vector<Dense>{dense(2, 2, 1.0), dense(3, 2, 2.0)});
    });
    expect_dimension_error(
        [] { Kraus k(std::vector<CMatrix>{sparse(2, 2, 1.0)}, std::vector<CMatrix>{sparse(4, 4, 1.0)}); });
}

TEST(Kraus, PushBack)
{
    Kraus k(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0)});

    // Wrong shape on either side: error, nothing changes.
    const Kraus before = k;
    expect_dimension_error([&] { k.push_back(sparse(2, 3, 1.0), 0); });
    // An empty right list does not let another shape in while left operators exist.
    expect_dimension_error([&] { k.push_back(sparse(4, 4, 1.0), 1); });
    EXPECT_TRUE(k == before);
    EXPECT_EQ(k.get_output_dim(), 2u);
    EXPECT_EQ(k.get_input_dim(), 2u);

    // Matching shapes go to the chosen side, in order; any side other than 0
    // is the right list.
    EXPECT_TRUE(k.push_back(sparse(2, 2, 3.0), 0));
    EXPECT_TRUE(k.push_back(sparse(2, 2, 7.0), 1));
    EXPECT_TRUE(k.push_back(sparse(2, 2, 8.0), 5));
    ASSERT_EQ(k.left().size(), 3u);
    ASSERT_EQ(k.right().size(), 2u);
    EXPECT_TRUE(k.left()[2] == sparse(2, 2, 3.0));
    EXPECT_TRUE(k.right()[0] == sparse(2, 2, 7.0));
    EXPECT_TRUE(k.right()[1] == sparse(2, 2, 8.0));

    // The first operator of an empty channel sets the dimensions.
    Kraus fresh;
    EXPECT_TRUE(fresh.push_back(sparse(4, 2, 1.0), 1));
    EXPECT_EQ(fresh.get_output_dim(), 4u);
    EXPECT_EQ(fresh.get_input_dim(), 2u);
    EXPECT_TRUE(fresh.left().empty());
    EXPECT_TRUE(fresh.push_back(sparse(4, 2, 2.0), 0));
    expect_dimension_error([&] { fresh.push_back(sparse(2, 4, 1.0), 0); });
}

TEST(Kraus, ClearAndAppend)
{
    Kraus k(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0)});
    k.clear();
    EXPECT_EQ(k.get_output_dim(), 0u);
    EXPECT_EQ(k.get_input_dim(), 0u);
    EXPECT_TRUE(k.left().empty());
    EXPECT_TRUE(k == Kraus());
    // After clear any shape is adopted.
    k.push_back(sparse(3, 1, 1.0), 0);
    EXPECT_EQ(k.get_output_dim(), 3u);
    EXPECT_EQ(k.get_input_dim(), 1u);

    // Dimensions must agree; a default object accepts only another empty one.
    Kraus empty;
    const Kraus two(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0)});
    expect_dimension_error([&] { empty.append(two); });
    EXPECT_TRUE(empty == Kraus());
    EXPECT_TRUE(empty.append(Kraus()));

    // Appending to itself doubles the lists.
    Kraus doubled = two;
    EXPECT_TRUE(doubled.append(doubled));
    ASSERT_EQ(doubled.left().size(), 4u);
    EXPECT_TRUE(doubled.left()[2] == two.left()[0]);
    EXPECT_TRUE(doubled.left()[3] == two.left()[1]);

    // Left operators join the left list, right operators the right list.
    Kraus target(std::vector<CMatrix>{sparse(2, 2, 1.0)}, std::vector<CMatrix>{sparse(2, 2, 4.0)});
    const Kraus source(std::vector<CMatrix>{sparse(2, 2, 2.0)}, std::vector<CMatrix>{sparse(2, 2, 5.0)});
    EXPECT_TRUE(target.append(source));
    EXPECT_TRUE(target == Kraus(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0)},
                                std::vector<CMatrix>{sparse(2, 2, 4.0), sparse(2, 2, 5.0)}));
}

TEST(Kraus, TextForm)
{
    const std::string empty_text = Kraus().to_string(false);
    EXPECT_EQ(empty_text, "[Kraus:[Kraus_left:][Kraus_right:]]");
    EXPECT_EQ(empty_text.size(), 35u);
    EXPECT_EQ(Kraus().to_string(true), "[Kraus:\n[Kraus_left:\n]\n[Kraus_right:\n]\n]\n");

    const CMatrix a = sparse(2, 2, 1.0);
    const CMatrix b1 = sparse(2, 2, 2.0);
    const CMatrix b2 = sparse(2, 2, 3.0);
    const std::string A = a.to_string(true);

    // One left operator, newline true: seven lines.
    EXPECT_EQ(Kraus(a).to_string(true), "[Kraus:\n[Kraus_left:\n" + A + "\n]\n[Kraus_right:\n]\n]\n");

    // Right operators carry one extra blank between them.
    const Kraus k(std::vector<CMatrix>{a, a}, std::vector<CMatrix>{b1, b2});
    const std::string B1 = b1.to_string(true), B2 = b2.to_string(true);
    EXPECT_EQ(k.to_string(true),
              "[Kraus:\n[Kraus_left:\n" + A + "\n" + A + "\n]\n[Kraus_right:\n" + B1 + " \n" + B2 + "\n]\n]\n");
    const std::string a0 = a.to_string(false), c1 = b1.to_string(false), c2 = b2.to_string(false);
    EXPECT_EQ(k.to_string(false), "[Kraus:[Kraus_left:" + a0 + " " + a0 + " ][Kraus_right:" + c1 + "  " + c2 + " ]]");
}

TEST(QuantumChannel, KrausEquality)
{
    EXPECT_TRUE(Kraus() == Kraus());

    const Kraus ab(std::vector<CMatrix>{sparse(2, 2, 1.0), sparse(2, 2, 2.0)});
    const Kraus ba(std::vector<CMatrix>{sparse(2, 2, 2.0), sparse(2, 2, 1.0)});
    EXPECT_FALSE(ab == ba);
    EXPECT_TRUE(ab != ba);
    const Kraus copy(ab);
    EXPECT_TRUE(copy == ab);
    EXPECT_TRUE(copy.is_equal_with(ab));

    // Same channel, different data: an empty right list versus a copy of the left one.
    const Kraus explicit_right(ab.left(), ab.left());
    EXPECT_FALSE(ab == explicit_right);

    // Entries within 1e-4 compare equal.
    Dense near = dense(2, 2, 1.0);
    near(1, 0) += cd(5e-5, -5e-5);
    Dense far = dense(2, 2, 1.0);
    far(1, 0) += cd(0, 2e-4);
    EXPECT_TRUE(Kraus(dense(2, 2, 1.0)) == Kraus(near));
    EXPECT_FALSE(Kraus(dense(2, 2, 1.0)) == Kraus(far));

    // Shape kinds count: identity-like versus square with the same entries.
    Dense id = Dense::Identity(2, 2);
    CMatrix id_nonsquare_kind(std::vector<std::vector<cd>>{{1.0, 0.0}, {0.0, 1.0}}, 2, 2);
    EXPECT_FALSE(Kraus(id) == Kraus(id_nonsquare_kind));
}

TEST(QuantumChannel, ComparingRepresentations)
{
    const CMatrix m = sparse(4, 4, 1.0);
    const MatrixChannel choi(ChannelRepresentation::Choi, 2, 2, m);
    const MatrixChannel superop(ChannelRepresentation::SuperOp, 2, 2, m);
    const MatrixChannel wide_superop(ChannelRepresentation::SuperOp, 4, 2, m);

    // Different dimensions: false, silently.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(choi == wide_superop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Same dimensions, different kinds: false with one warning line.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(choi.is_equal_with(superop));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kKindWarning);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Kraus() == MatrixChannel(ChannelRepresentation::PTM, 0, 0, CMatrix()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kKindWarning);

    // Same kind: the representation matrices decide, within 1e-4.
    Dense near = dense(4, 4, 1.0);
    near(3, 2) += 5e-5;
    Dense far = dense(4, 4, 1.0);
    far(3, 2) += 2e-4;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(choi == MatrixChannel(ChannelRepresentation::Choi, 2, 2, CMatrix(near)));
    EXPECT_FALSE(choi == MatrixChannel(ChannelRepresentation::Choi, 2, 2, CMatrix(far)));
    EXPECT_TRUE(choi == MatrixChannel(choi));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Kraus([full((2, 2), nan)]) converted to Choi and back gave eight finite
// operators of size 1e-155. Operators with a NaN or an infinite entry are
// refused by every constructor and by push_back, which leaves the object as
// it was.
TEST(Kraus, NonFiniteOperatorsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Dense eye = Dense::Identity(2, 2);
    Dense all_nan = Dense::Constant(2, 2, cd(nan, 0.0));
    Dense inf_imag = eye;
    inf_imag(1, 0) = cd(0.0, inf);
    for (const Dense& bad : {all_nan, inf_imag}) {
        EXPECT_THROW(Kraus{bad}, std::invalid_argument);
        EXPECT_THROW(Kraus{CMatrix(bad)}, std::invalid_argument);
        EXPECT_THROW(Kraus(std::vector<Dense>{eye, bad}), std::invalid_argument);
        EXPECT_THROW(Kraus(std::vector<Dense>{eye}, std::vector<Dense>{bad}), std::invalid_argument);
        Kraus k(eye);
        EXPECT_THROW(k.push_back(CMatrix(bad), 0), std::invalid_argument);
        EXPECT_THROW(k.push_back(CMatrix(bad), 1), std::invalid_argument);
        EXPECT_EQ(k.left().size(), 1u);
        EXPECT_TRUE(k.right().empty());
    }
}
