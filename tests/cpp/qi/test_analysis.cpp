// Hellinger distance/fidelity and Kullback-Leibler divergence.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "QuantumInformation/Analysis.h"
#include "common/qi_error_text.h"

using namespace Tavrin3::QuantumInformation;
using IntDist = std::unordered_map<long long, double>;
using StrDist = std::unordered_map<std::string, double>;

using qi_error_text::error_of;

namespace {

// The expected texts must match byte for byte. Blocks 1 and 3 open with "\nError: ", block 2 with
// "Error:\n" and block 4 with "\nError:\n".
const std::string kHellPos = "\t<Code Pos> Analysis hellinger_distance\n";
const std::string kBlock1 = "\nError: " + kHellPos + "\t<Requestment>Probability vals should be no negative.\n" +
                            "\t<Problem> Here be negative numbers in the first input probability distribution.\n";
const std::string kBlock2 = "Error:\n" + kHellPos + "\t<Request> Probability values'sum should be 1\n" +
                            "\t<Problem> Here, the probability values'sum of p is not 1 using +- 1e-6 as tolerance \n";
const std::string kBlock3 = "\nError: " + kHellPos + "\t<Requestment>Probability vals should be no negative.\n" +
                            "\t<Problem> Here be negative numbers in the second input probability distribution.\n";
const std::string kBlock4 = "\nError:\n" + kHellPos + "\t<Request> Probability values'sum should be 1\n" +
                            "\t<Problem> Here, the probability values'sum of q is not 1 using +- 1e-6 as tolerance \n";
// Prefixes only: each KL test appends the Problem line it expects.
const std::string kKlNeg =
    "Error:\n\t<Code Pos> Analysis KL_divergence\n\t<Request> Probability values should not be negative\n";
const std::string kKlSum =
    "Error:\n\t<Code Pos> Analysis KL_divergence\n\t<Request> Probability values'sum should be 1\n";

} // namespace

TEST(Hellinger, EqualAndDisjointDistributions)
{
    // Identical distributions give distance 0 and fidelity 1. The supports {0, 1} and {2, 3} share
    // no key, which gives distance 1 and fidelity 0.
    IntDist p{{0, 0.25}, {1, 0.75}};
    EXPECT_DOUBLE_EQ(hellinger_distance(p, p), 0.0);
    EXPECT_DOUBLE_EQ(hellinger_fidelity(p, p), 1.0);
    IntDist q{{2, 0.5}, {3, 0.5}};
    EXPECT_DOUBLE_EQ(hellinger_distance(p, q), 1.0);
    EXPECT_DOUBLE_EQ(hellinger_fidelity(p, q), 0.0);
    StrDist a{{"00", 1.0}}, b{{"11", 1.0}};
    EXPECT_DOUBLE_EQ(hellinger_distance(a, b), 1.0);
}

TEST(Hellinger, PartialOverlap)
{
    // Key 1 is absent from q: it contributes its whole probability.
    const double expected = std::sqrt(std::pow(std::sqrt(0.5) - 1.0, 2) + 0.5) / std::sqrt(2.0); // ~0.5412
    // Sum over the union of keys: key 0 gives (0.7071 - 1)^2 = 0.0858 and key 1 gives 0.5, for a
    // total of 0.5858. Its root is 0.7654, and dividing by sqrt2 gives 0.5412. The fidelity is (1
    // - 0.2929)^2 = 0.5.
    IntDist p{{0, 0.5}, {1, 0.5}}, q{{0, 1.0}};
    EXPECT_NEAR(hellinger_distance(p, q), expected, 1e-15);
    EXPECT_NEAR(hellinger_distance(q, p), expected, 1e-15);
    EXPECT_NEAR(hellinger_fidelity(p, q), std::pow(1 - expected * expected, 2), 1e-15);
    StrDist sp{{"0", 0.5}, {"1", 0.5}}, sq{{"0", 1.0}};
    EXPECT_NEAR(hellinger_distance(sp, sq), expected, 1e-15);
    EXPECT_NEAR(expected, 0.5412, 1e-4);
}

TEST(Hellinger, SumToleranceAndNormalisation)
{
    // Sum 1 + 5e-7 is accepted and divided by its sum: scaled copies compare as equal.
    IntDist p{{0, 0.5 * (1 + 5e-7)}, {1, 0.5 * (1 + 5e-7)}}, q{{0, 0.5}, {1, 0.5}};
    EXPECT_NEAR(hellinger_distance(p, q), 0.0, 1e-12);
    // A sum of 1 + 2e-6 lies outside the 1e-6 tolerance. Placed first it is reported as p (block
    // 2), placed second as q (block 4).
    IntDist bad{{0, 0.5 + 1e-6}, {1, 0.5 + 1e-6}};
    EXPECT_EQ(error_of([&] { hellinger_distance(bad, q); }), kBlock2);
    EXPECT_EQ(error_of([&] { hellinger_distance(q, bad); }), kBlock4);
    // The fidelity raises the same text, whose code position names hellinger_distance.
    EXPECT_EQ(error_of([&] { hellinger_fidelity(q, bad); }), kBlock4);
    // An empty map sums to 0 and fails the sum check on p.
    EXPECT_EQ(error_of([] { hellinger_distance(IntDist{}, IntDist{{0, 1.0}}); }), kBlock2);
}

TEST(Hellinger, NegativeValues)
{
    // neg sums to 1, so only the sign check can fail.
    IntDist neg{{0, -0.5}, {1, 1.5}}, ok{{0, 1.0}};
    EXPECT_EQ(error_of([&] { hellinger_distance(neg, neg); }), kBlock1); // p reported first
    // The first argument passes, so the negative second one is reported through block 3.
    EXPECT_EQ(error_of([&] { hellinger_distance(ok, neg); }), kBlock3);
    StrDist sneg{{"a", -0.1}, {"b", 1.1}}, sok{{"a", 1.0}};
    EXPECT_EQ(error_of([&] { hellinger_fidelity(sneg, sok); }), kBlock1);
}

TEST(KLDivergence, DiscreteValues)
{
    EXPECT_DOUBLE_EQ(KL_divergence({0.5, 0.5}, {0.5, 0.5}), 0.0);
    // Natural logarithm: 0.25 ln 0.5 + 0.75 ln 1.5 = -0.1733 + 0.3041 = 0.1308.
    EXPECT_NEAR(KL_divergence({0.25, 0.75}, {0.5, 0.5}), 0.25 * std::log(0.5) + 0.75 * std::log(1.5), 1e-15);
    EXPECT_NEAR(KL_divergence({0.25, 0.75}, {0.5, 0.5}), 0.1308, 1e-4);
    // An entry that is zero in both p and q contributes nothing.
    EXPECT_DOUBLE_EQ(KL_divergence({1.0, 0.0}, {1.0, 0.0}), 0.0);
    // q with probability where p has none: the sums run over all entries, so this is ln 2.
    EXPECT_NEAR(KL_divergence({1.0, 0.0}, {0.5, 0.5}), std::log(2.0), 1e-15);
    // p with probability where q has none: infinite, never a negative value.
    EXPECT_EQ(KL_divergence({0.5, 0.5}, {1.0, 0.0}), std::numeric_limits<double>::infinity());
    // One entry with p > 0 and q = 0 makes the whole result infinite, whatever the other terms
    // are.
    EXPECT_EQ(KL_divergence({0.5, 0.5, 0.0}, {0.0, 0.5, 0.5}), std::numeric_limits<double>::infinity());
}

TEST(KLDivergence, DiscreteErrors)
{
    // The message counts from zero: entry 2 is reported as the "2th" value.
    EXPECT_EQ(error_of([] {
                  KL_divergence({0.5, 0.5, -0.1}, {0.3, 0.3, 0.4});
              }),
              kKlNeg + "\t<Problem> Here, the 2th probability value of p is negative\n");
    // q is checked only after p passes; 1.1 is accepted alone and -0.1 is entry 1.
    EXPECT_EQ(error_of([] {
                  KL_divergence({0.5, 0.5}, {1.1, -0.1});
              }),
              kKlNeg + "\t<Problem> Here, the 1th probability value of q is negative\n");
    // p sums to 1.1.
    EXPECT_EQ(error_of([] {
                  KL_divergence({0.5, 0.6}, {0.5, 0.6});
              }),
              kKlSum + "\t<Problem> Here, the probability values'sum of p is not 1 using +- 1e-6 as tolerance \n");
    // p passes and q sums to 0.9.
    EXPECT_EQ(error_of([] {
                  KL_divergence({0.5, 0.5}, {0.5, 0.4});
              }),
              kKlSum + "\t<Problem> Here, the probability values'sum of q is not 1 using +- 1e-6 as tolerance \n");
    // Different lengths, either way round, are refused instead of read past the end.
    EXPECT_THROW(KL_divergence({0.5, 0.5}, {1.0}), std::invalid_argument);
    EXPECT_THROW(KL_divergence({1.0}, {0.5, 0.5}), std::invalid_argument);
    // No entries: the sums are 0.
    EXPECT_EQ(error_of([] { KL_divergence(std::vector<double>{}, std::vector<double>{}); }),
              kKlSum + "\t<Problem> Here, the probability values'sum of p is not 1 using +- 1e-6 as tolerance \n");
}

TEST(KLDivergence, Densities)
{
    int calls = 0;
    auto one = [&](double) {
        ++calls;
        return 1.0;
    };
    // An interval with x_start equal to or above x_end gives 0 without evaluating either density,
    // as the zero call count confirms.
    EXPECT_EQ(KL_divergence(one, one, 1.0, 1.0, 1e-4), 0.0);
    EXPECT_EQ(KL_divergence(one, one, 2.0, 1.0, 1e-4), 0.0);
    EXPECT_EQ(calls, 0);
    // Step 1e-4 on [0, 1] gives about 10^4 points with two evaluations each. The bound 19990
    // leaves room for a point lost to rounding.
    EXPECT_EQ(KL_divergence(one, one, 0.0, 1.0, 1e-4), 0.0);
    EXPECT_GT(calls, 19990);

    // Left-point sum of 2x ln(2x) dx on [0, 1]; the integral is ln 2 - 1/2.
    auto linear = [](double x) { return 2 * x; };
    auto flat = [](double) { return 1.0; };
    // The left-point error is of order dx, well within the tolerance of 1e-3 on ln 2 - 0.5 =
    // 0.1931.
    const double value = KL_divergence(linear, flat, 0.0, 1.0, 1e-4);
    EXPECT_NEAR(value, std::log(2.0) - 0.5, 1e-3);
    // The default step is 1e-4.
    EXPECT_EQ(KL_divergence(linear, flat, 0.0, 1.0), value);
}

TEST(KLDivergence, DensityErrors)
{
    int q_calls = 0;
    auto negative = [](double) { return -1.0; };
    auto counted = [&](double) {
        ++q_calls;
        return 1.0;
    };
    EXPECT_EQ(error_of([&] { KL_divergence(negative, counted, 0.0, 1.0, 0.1); }),
              kKlNeg + "\t<Problem> Here, generate a negative probability value by probability density function p \n");
    // At the first point p is evaluated and refused before q is called.
    EXPECT_EQ(q_calls, 0);
    // Here p passes at the first point and q's negative value is reported.
    EXPECT_EQ(error_of([&] { KL_divergence(counted, negative, 0.0, 1.0, 0.1); }),
              kKlNeg + "\t<Problem> Here, generate a negative probability value by probability density function q \n");

    // Steps that would never end the loop are refused.
    const double bad_steps[] = {0.0, -0.1, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()};
    for (double dx : bad_steps) {
        EXPECT_THROW(KL_divergence(counted, counted, 0.0, 1.0, dx), std::invalid_argument) << dx;
    }
    // Near 1e20, adding 1.0 leaves x unchanged in double precision, so x could never reach x_end.
    EXPECT_THROW(KL_divergence(counted, counted, 1e20, 2e20, 1.0), std::invalid_argument);
    // So are intervals without an end: the loop would run for ever with x advancing.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(KL_divergence(counted, counted, 0.0, inf, 1.0), std::invalid_argument);
    EXPECT_THROW(KL_divergence(counted, counted, -inf, 0.0, 1.0), std::invalid_argument);

    // An empty density fails at its first evaluation.
    std::function<double(double)> empty;
    // The exception from calling an empty std::function passes through unchanged; it is not turned
    // into invalid_argument.
    try {
        KL_divergence(empty, counted, 0.0, 1.0, 0.1);
        FAIL() << "no error";
    } catch (const std::bad_function_call& e) {
        EXPECT_STREQ(e.what(), "bad function call");
    }
    // p is evaluated first and succeeds, and then the empty q throws.
    EXPECT_THROW(KL_divergence(counted, empty, 0.0, 1.0, 0.1), std::bad_function_call);
}

// Every comparison with NaN is false, so a NaN passed the sign, sum and bound
// checks and came out as a finite answer (0.6931, 0.0) or as NaN. Non-finite
// probabilities, bounds, steps and density values are refused, naming the value.
TEST(Analysis, NonFiniteInputsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto one = [](double) { return 1.0; };
    auto nan_density = [&](double) { return nan; };
    struct Case {
        const char* name;
        std::function<void()> call;
        // Only this substring of what() is checked.
        const char* named; // part of the message naming the bad value
    };
    const Case cases[] = {
        {"KL list, nan in p",
         [&] {
             KL_divergence({nan, 1.0}, {0.5, 0.5});
         },
         "p[0] is nan"},
        {"KL list, nan in both", [&] { KL_divergence({nan}, {nan}); }, "p[0] is nan"},
        {"KL list, inf in q",
         [&] {
             KL_divergence({0.5, 0.5}, {0.5, inf});
         },
         "q[1] is inf"},
        {"KL densities, nan x_end", [&] { KL_divergence(one, one, 0.0, nan, 0.1); }, "x_end is nan"},
        {"KL densities, nan x_start", [&] { KL_divergence(one, one, nan, 1.0, 0.1); }, "x_start is nan"},
        {"KL densities, nan step", [&] { KL_divergence(one, one, 0.0, 1.0, nan); }, "dx is nan"},
        {"KL densities, p returns nan", [&] { KL_divergence(nan_density, one, 0.0, 1.0, 0.1); }, "p_pdf(0) is nan"},
        {"KL densities, q returns nan", [&] { KL_divergence(one, nan_density, 0.0, 1.0, 0.1); }, "q_pdf(0) is nan"},
        {"Hellinger, nan in p",
         [&] {
             hellinger_distance(IntDist{{0, nan}}, IntDist{{0, 1.0}});
         },
         "key 0 in p is nan"},
        {"Hellinger, nan in q",
         [&] {
             hellinger_fidelity(StrDist{{"0", 1.0}}, StrDist{{"0", nan}});
         },
         "key '0' in q is nan"},
        {"Hellinger, -inf in p",
         [&] {
             // Integer keys appear bare in the message, while string keys are quoted.
             hellinger_distance(IntDist{{3, -inf}}, IntDist{{0, 1.0}});
         },
         "key 3 in p is -inf"},
    };
    // SCOPED_TRACE labels failures with the case name. ADD_FAILURE lets the loop go on, but an
    // exception other than invalid_argument ends the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

// A grid of 10^16 points (or of 1e-300 steps) would run for ever: it is
// refused before any density is called.
TEST(KLDivergence, GridBeyondTheStepLimitIsRefused)
{
    int calls = 0;
    auto counted = [&](double) {
        ++calls;
        return 1.0;
    };
    // 1e12 / 1e-4 = 1e16 points, 1 / 1e-300 = 1e300 points, and a span of 2e308 at step 1: each is
    // far above 10^9.
    const double grids[][3] = {{0.0, 1e12, 1e-4}, {0.0, 1.0, 1e-300}, {-1e308, 1e308, 1.0}};
    for (const auto& g : grids) {
        try {
            KL_divergence(counted, counted, g[0], g[1], g[2]);
            ADD_FAILURE() << "no error for dx " << g[2];
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("more than the limit of 1000000000"), std::string::npos) << e.what();
        }
    }
    // None of the refused grids evaluated a density.
    EXPECT_EQ(calls, 0);
    // A grid within the limit runs: 10^6 points of p(x) = 1, q(x) = 1.
    EXPECT_EQ(KL_divergence(counted, counted, 0.0, 1.0, 1e-6), 0.0);
    // 10^6 points times two densities. GE allows an extra point from rounding of the end.
    EXPECT_GE(calls, 2 * 1000000);
}
