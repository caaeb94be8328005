// Gate matrices: the fixed table, the angle generators, the multi-controlled
// expansion and QGate::matrix in its bare and expanded forms.
//
// References are built here by other means than the library's: rotations from
// Pauli matrices (c*I - i*s*P, Kronecker products for two qubits), U3 and U4 as
// products of RZ and RY, and controlled or multi-qubit gates embedded by acting
// on every basis state of the gate's qubits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "common/circuit_helpers.h"

using namespace Tavrin3;
using cd = std::complex<double>;
using Mat = Eigen::MatrixXcd;
using Qubits = std::vector<size_t>;

namespace {

const double kPi = 3.141592653589793;
const double kR = 1.0 / std::sqrt(2.0);
const cd kI(0, 1);

// Fills an n×n matrix row by row from the list, so rows(2, {a, b, c, d}) gives first row a, b and
// second row c, d; the list must hold at least n*n values because the iterator is not checked.
Mat rows(int n, std::initializer_list<cd> values)
{
    Mat m(n, n);
    auto it = values.begin();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m(i, j) = *it++;
        }
    }
    return m;
}

// The side length is the number of values, and the values go on the diagonal in the order given;
// every other entry is zero.
Mat diag(std::initializer_list<cd> values)
{
    Mat m = Mat::Zero(values.size(), values.size());
    int k = 0;
    for (cd v : values) {
        m(k, k) = v;
        ++k;
    }
    return m;
}

// Block (i, j) of the result is a(i, j) * b, so a row index is ia * b.rows() + ib; for two 2x2
// factors, a's index is bit 1 and b's is bit 0, and kron(PX, PZ) puts X on bit 1 and Z on bit 0.
Mat kron(const Mat& a, const Mat& b) // a on the high bit(s)
{
    Mat m(a.rows() * b.rows(), a.cols() * b.cols());
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j)
            m.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return m;
}

// Paulis in the |0>, |1> basis; each squares to the identity, which rot relies on.
const Mat I2 = Mat::Identity(2, 2);
const Mat PX = rows(2, {0, 1, 1, 0});
const Mat PY = rows(2, {0, -kI, kI, 0});
const Mat PZ = rows(2, {1, 0, 0, -1});

// cos(θ/2)·I − i·sin(θ/2)·P equals exp(−iθP/2) only when P squared is the identity; that holds for
// every Pauli, for Kronecker products of Paulis and for the RPHI axis. The identity takes its size
// from P, so the same helper serves the 4x4 two-qubit generators.
Mat rot(double theta, const Mat& pauli)
{
    return std::cos(theta / 2) * Mat::Identity(pauli.rows(), pauli.cols()) - kI * std::sin(theta / 2) * pauli;
}

// diag(1, e^{it}); the same reference stands for U1 and, with a control added, CP.
Mat ref_p(double t)
{
    return diag({1, std::polar(1.0, t)});
}
Mat ref_rx(double t)
{
    return rot(t, PX);
}
Mat ref_ry(double t)
{
    return rot(t, PY);
}
Mat ref_rz(double t)
{
    return rot(t, PZ);
}
// The axis cos(phi)X + sin(phi)Y squares to the identity because cos² + sin² = 1 and XY + YX = 0,
// so rot applies.
Mat ref_rphi(double t, double phi)
{
    return rot(t, std::cos(phi) * PX + std::sin(phi) * PY);
}
// The product RZ(phi)·RY(t)·RZ(lam) has e^{−i(phi+lam)/2}·cos(t/2) in its top-left entry; the
// leading phase cancels that, leaving cos(t/2), −e^{i lam} sin(t/2), e^{i phi} sin(t/2) and
// e^{i(phi+lam)} cos(t/2).
Mat ref_u3(double t, double phi, double lam)
{
    return std::polar(1.0, (phi + lam) / 2) * ref_rz(phi) * ref_ry(t) * ref_rz(lam);
}
// Written out directly rather than as a product; it equals ref_u3(π/2, phi, lam), since cos(π/4) =
// sin(π/4) = kR.
Mat ref_u2(double phi, double lam)
{
    return kR * rows(2, {1, -std::polar(1.0, lam), std::polar(1.0, phi), std::polar(1.0, phi + lam)});
}
// Unlike ref_u3, the first angle is a bare global phase with no half-angle correction, so
// ref_u4(a, 0, 0, 0) is e^{ia}·I.
Mat ref_u4(double a, double b, double g, double d)
{
    return std::polar(1.0, a) * ref_rz(b) * ref_ry(g) * ref_rz(d);
}

// U acts on the qubits `ubits` (bit k of U's index is ubits[k]) where every
// qubit of `controls` is 1; the result is over all those qubits, ascending.
Mat embed(const Mat& u, const Qubits& ubits, const Qubits& controls)
{
    // Result bit positions come from the sorted union of U's qubits and the controls, so qubits
    // between them that are not listed take no bit. For ubits {3} and controls {1}, all is {1, 3},
    // qubit 1 is bit 0 and qubit 3 is bit 1.
    Qubits all(ubits);
    all.insert(all.end(), controls.begin(), controls.end());
    std::sort(all.begin(), all.end());
    auto pos = [&](size_t q) { return size_t(std::find(all.begin(), all.end(), q) - all.begin()); };
    const size_t dim = size_t{1} << all.size();
    Mat m = Mat::Zero(dim, dim);
    // Each column j is one input basis state; if any control bit is 0, the state passes through
    // unchanged.
    for (size_t j = 0; j < dim; ++j) {
        bool on = true;
        for (size_t c : controls)
            on = on && ((j >> pos(c)) & 1);
        if (!on) {
            m(j, j) = 1;
            continue;
        }
        // s gathers U's own column index out of j, and base is j with U's bits cleared. Continuing
        // the example, j = 1 gives s = 0 and base = 1, so m(1,1) = u(0,0) and m(3,1) = u(1,0).
        size_t s = 0, base = j;
        for (size_t k = 0; k < ubits.size(); ++k) {
            s |= ((j >> pos(ubits[k])) & 1) << k;
            base &= ~(size_t{1} << pos(ubits[k]));
        }
        // Column s of U is scattered over the rows that agree with j on every bit outside U's
        // qubits.
        for (size_t s2 = 0; s2 < (size_t{1} << ubits.size()); ++s2) {
            size_t i = base;
            for (size_t k = 0; k < ubits.size(); ++k)
                i |= ((s2 >> k) & 1) << pos(ubits[k]);
            m(i, j) = u(s2, s);
        }
    }
    return m;
}

::testing::AssertionResult near(const Mat& got, const Mat& want, double tol = 1e-12)
{
    // Shapes are compared first because Eigen's subtraction needs equal sizes; a mismatch is
    // reported instead of being subtracted.
    if (got.rows() != want.rows() || got.cols() != want.cols()) {
        return ::testing::AssertionFailure()
               << "shape " << got.rows() << "x" << got.cols() << " vs " << want.rows() << "x" << want.cols();
    }
    // The largest absolute entry difference decides; with tol 0 the matrices must match exactly.
    const double err = (got - want).cwiseAbs().maxCoeff();
    if (err > tol) {
        return ::testing::AssertionFailure() << "max difference " << err << "\ngot\n" << got << "\nwant\n" << want;
    }
    return ::testing::AssertionSuccess();
}

// How a type's matrix acts on its targets t0, t1, ...
enum class Role {
    OneQubit,   // U on t0
    Controlled, // U on t1 where t0 is 1 (CNOT, CU, CP)
    Ordered,    // two-qubit U, bit 0 on t0 and bit 1 on t1
    Toffoli,    // X on the smallest target where the other two are 1
};

// One reference per gate type; nparams is how many leading values u reads, and the matrix u
// returns is laid out as described by role.
struct TypeRef {
    GateType type;
    Role role;
    int nparams;
    std::function<Mat(const std::vector<double>&)> u;
};

const std::vector<TypeRef>& type_refs()
{
    using P = const std::vector<double>&;
    // Built once, on the first call, and shared by both tests that walk it; every u reads only
    // p[0] to p[nparams − 1], so callers must pass at least that many values.
    static const std::vector<TypeRef> refs = {
        {GateType::P0, Role::OneQubit, 0,
         [](P) {
             return diag({1, 0});
         }},
        {GateType::P1, Role::OneQubit, 0,
         [](P) {
             return diag({0, 1});
         }},
        {GateType::I, Role::OneQubit, 0, [](P) { return I2; }},
        {GateType::X, Role::OneQubit, 0, [](P) { return PX; }},
        {GateType::Y, Role::OneQubit, 0, [](P) { return PY; }},
        {GateType::Z, Role::OneQubit, 0, [](P) { return PZ; }},
        {GateType::X1, Role::OneQubit, 0, [](P) { return ref_rx(kPi / 2); }},
        {GateType::Y1, Role::OneQubit, 0, [](P) { return ref_ry(kPi / 2); }},
        {GateType::Z1, Role::OneQubit, 0, [](P) { return ref_rz(kPi / 2); }},
        {GateType::H, Role::OneQubit, 0,
         [](P) {
             // Wrapping in Mat evaluates the scaled product; returning the bare Eigen expression
             // would leave it pointing at the temporary built by rows.
             return Mat(kR * rows(2, {1, 1, 1, -1}));
         }},
        {GateType::T, Role::OneQubit, 0,
         [](P) {
             // e^{iπ/4} written as (kR, kR).
             return diag({1, cd(kR, kR)});
         }},
        {GateType::S, Role::OneQubit, 0,
         [](P) {
             return diag({1, kI});
         }},
        {GateType::P, Role::OneQubit, 1, [](P p) { return ref_p(p[0]); }},
        {GateType::RX, Role::OneQubit, 1, [](P p) { return ref_rx(p[0]); }},
        {GateType::RY, Role::OneQubit, 1, [](P p) { return ref_ry(p[0]); }},
        {GateType::RZ, Role::OneQubit, 1, [](P p) { return ref_rz(p[0]); }},
        {GateType::RPHI, Role::OneQubit, 2, [](P p) { return ref_rphi(p[0], p[1]); }},
        {GateType::U1, Role::OneQubit, 1, [](P p) { return ref_p(p[0]); }},
        {GateType::U2, Role::OneQubit, 2, [](P p) { return ref_u2(p[0], p[1]); }},
        {GateType::U3, Role::OneQubit, 3, [](P p) { return ref_u3(p[0], p[1], p[2]); }},
        {GateType::U4, Role::OneQubit, 4, [](P p) { return ref_u4(p[0], p[1], p[2], p[3]); }},
        {GateType::P00, Role::Ordered, 0,
         [](P) {
             return diag({1, 1, 1, 0});
         }},
        {GateType::P11, Role::Ordered, 0,
         [](P) {
             return diag({0, 0, 0, 1});
         }},
        {GateType::CNOT, Role::Controlled, 0, [](P) { return PX; }},
        {GateType::CZ, Role::Ordered, 0,
         [](P) {
             return diag({1, 1, 1, -1});
         }},
        {GateType::CU, Role::Controlled, 4, [](P p) { return ref_u4(p[0], p[1], p[2], p[3]); }},
        {GateType::CP, Role::Controlled, 1, [](P p) { return ref_p(p[0]); }},
        {GateType::MS, Role::Ordered, 0, [](P) { return rot(kPi / 2, kron(PX, PX)); }},
        {GateType::RYY, Role::Ordered, 1, [](P p) { return rot(p[0], kron(PY, PY)); }},
        {GateType::RXX, Role::Ordered, 1, [](P p) { return rot(p[0], kron(PX, PX)); }},
        {GateType::RZZ, Role::Ordered, 1, [](P p) { return rot(p[0], kron(PZ, PZ)); }},
        {GateType::RZX, Role::Ordered, 1, [](P p) { return rot(p[0], kron(PX, PZ)); }}, // Z on t0, X on t1
        {GateType::ISWAP, Role::Ordered, 0,
         [](P) {
             // Exchanges |01> and |10> with a factor i and leaves |00> and |11> alone.
             return rows(4, {1, 0, 0, 0, 0, 0, kI, 0, 0, kI, 0, 0, 0, 0, 0, 1});
         }},
        {GateType::SQISWAP, Role::Ordered, 0,
         [](P) {
             // Half of the ISWAP exchange: kR on the kept amplitude and i·kR on the exchanged one;
             // TableContents checks that squaring it gives ISWAP.
             return rows(4, {1, 0, 0, 0, 0, kR, kI * kR, 0, 0, kI * kR, kR, 0, 0, 0, 0, 1});
         }},
        {GateType::SWAP, Role::Ordered, 0,
         [](P) {
             return rows(4, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1});
         }},
        {GateType::TOFFOLI, Role::Toffoli, 0, [](P) { return PX; }},
    };
    return refs;
}

// The expected matrix over the targets (ascending) of a type acting on `t`,
// with `controls` added.
Mat expected(const TypeRef& ref, const std::vector<double>& p, const Qubits& t, const Qubits& controls)
{
    // The reference is evaluated once; each role only decides which listed qubits U acts on and
    // which become extra controls.
    const Mat u = ref.u(p);
    Qubits ctl(controls);
    switch (ref.role) {
    case Role::OneQubit:
        return embed(u, {t[0]}, ctl);
    case Role::Controlled:
        // t0 joins the caller's controls, and U is placed on t1 alone.
        ctl.push_back(t[0]);
        return embed(u, {t[1]}, ctl);
    case Role::Ordered:
        return embed(u, {t[0], t[1]}, ctl);
    // A Toffoli ignores the listing order: the smallest target gets X and the other two are
    // controls, so {2, 0, 1} flips qubit 0 when qubits 1 and 2 are 1.
    case Role::Toffoli: {
        Qubits s(t);
        std::sort(s.begin(), s.end());
        ctl.push_back(s[1]);
        ctl.push_back(s[2]);
        return embed(u, {s[0]}, ctl);
    }
    }
    // Reached only for a role outside the enum; the empty matrix then fails near on shape.
    return Mat();
}

// Native order: the control of CNOT/CU/CP on b1; otherwise the first target on b0.
Mat expected_native(const TypeRef& ref, const std::vector<double>& p)
{
    // Qubits 0, 1, 2 are used in listing order, except for the controlled role, where {1, 0} puts
    // the control on bit 1; the bare CNOT is therefore the form that exchanges |10> and |11>.
    switch (ref.role) {
    case Role::OneQubit:
        return expected(ref, p, {0}, {});
    case Role::Controlled:
        return expected(ref, p, {1, 0}, {});
    case Role::Ordered:
        return expected(ref, p, {0, 1}, {});
    case Role::Toffoli:
        return expected(ref, p, {0, 1, 2}, {});
    }
    return Mat();
}

// Reversed and gapped listings such as {3, 1} and {2, 5} make the expansion sort the targets and
// drop the unused qubits between them; the Toffoli case covers all six orders of {0, 1, 2} plus a
// gapped one.
std::vector<Qubits> target_orders(Role role)
{
    switch (role) {
    case Role::OneQubit:
        return {{0}, {3}};
    case Role::Controlled:
    case Role::Ordered:
        return {{0, 1}, {1, 0}, {3, 1}, {2, 5}};
    case Role::Toffoli:
        return {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}, {4, 1, 2}};
    }
    return {};
}

// No controls; one above every target; two including a free qubit below.
std::vector<Qubits> control_sets(const Qubits& t)
{
    // top is the highest target. The third set pairs top + 2 with the lowest qubit below top that
    // no target uses, listed out of order. For {3, 1} the sets are {}, {4} and {5, 0}; for {0, 1}
    // no free qubit exists and only two sets come back.
    const size_t top = *std::max_element(t.begin(), t.end());
    std::vector<Qubits> sets = {{}, {top + 1}};
    for (size_t q = 0; q < top; ++q) {
        if (std::find(t.begin(), t.end(), q) == t.end()) {
            sets.push_back({top + 2, q});
            break;
        }
    }
    return sets;
}

// Each set has four values and is cut down to the type's nparams; zeros and multiples of π sit
// alongside generic angles.
const std::vector<std::vector<double>> kAngleSets = {
    {0.0, 0.0, 0.0, 0.0},
    {0.3, -0.7, 1.1, 2.9},
    {kPi, 0.0, kPi / 2, -kPi},
    {-1.7, 2.5, -0.4, 0.9},
};

using circuit_test::error_text;

} // namespace

TEST(GateMatrices, EveryTypeBareAndExpandedOverOrdersControlsAndDagger)
{
    int checked = 0;
    for (const TypeRef& ref : type_refs()) {
        // Parameterless types are tried with no values and with one spare value, which must not
        // change the matrix.
        const auto& angle_sets = ref.nparams == 0 ? std::vector<std::vector<double>>{{}, {0.8}} : kAngleSets;
        for (const auto& angles : angle_sets) {
            // The reference uses only the values the type reads, whatever extra the gate is given.
            std::vector<double> p(angles.begin(), angles.begin() + std::min<size_t>(ref.nparams, angles.size()));
            const Mat native = expected_native(ref, p);
            for (const Qubits& t : target_orders(ref.role)) {
                for (const Qubits& c : control_sets(t)) {
                    for (bool dagger : {false, true}) {
                        std::vector<double> params = p;
                        if (dagger)
                            params.push_back(9.75); // values beyond those read are ignored
                        QGate g(ref.type, t, c, params);
                        // Dagger is set after construction, so the check covers the flag, not a
                        // constructor argument.
                        g.set_dagger(dagger);
                        const std::string where = g.name + " targets " + std::to_string(t[0]) +
                                                  (t.size() > 1 ? "," + std::to_string(t[1]) : "") + " controls " +
                                                  std::to_string(c.size()) + " dagger " + std::to_string(dagger);
                        // The bare forms ignore targets, controls and dagger and always give the
                        // native layout.
                        EXPECT_TRUE(near(g.matrix(false), native)) << where;
                        EXPECT_TRUE(near(g.matrix_not_expanded(), native)) << where;
                        // The expanded form places the targets but still ignores controls and
                        // dagger.
                        EXPECT_TRUE(near(g.matrix_expanded(), expected(ref, p, t, {}))) << where;
                        // Only matrix(true) adds controls and takes the adjoint; taking the
                        // adjoint after embedding equals embedding the adjoint.
                        Mat full = expected(ref, p, t, c);
                        if (dagger)
                            full = full.adjoint().eval();
                        EXPECT_TRUE(near(g.matrix(true), full)) << where;
                        ++checked;
                    }
                }
            }
        }
    }
    // Guards against the loops silently running over nothing.
    EXPECT_GT(checked, 500);
}

TEST(GateMatrices, OracleBareAndExpanded)
{
    // Every real part 1 + i·n + j is different and the matrix is not Hermitian, so a moved or
    // transposed entry, or a skipped adjoint, is caught.
    auto distinct = [](int n) {
        Mat m(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                m(i, j) = cd(1 + i * n + j, 0.5 * (i - j));
        return m;
    };
    struct Case {
        Mat m;
        Qubits targets;
        Qubits ubits; // bit k of the stored matrix's index belongs to ubits[k]
    };
    const Mat m2 = distinct(2), m4 = distinct(4), m8 = distinct(8);
    // With one or two targets, bit 0 of the stored matrix is the first listed qubit; for {5, 2},
    // bit 0 belongs to qubit 5, which is the high bit of the ascending result.
    const std::vector<Case> cases = {
        {m2, {3}, {3}},
        {m4, {2, 5}, {2, 5}},
        {m4, {5, 2}, {5, 2}},
        {m4, {0, 1}, {0, 1}},
        {m4, {1, 0}, {1, 0}},
        // Three or more targets: taken as given in ascending order, whatever the listing.
        {m8, {0, 1, 2}, {0, 1, 2}},
        {m8, {2, 0, 1}, {0, 1, 2}},
        {m8, {4, 1, 3}, {1, 3, 4}},
    };
    for (const auto& c : cases) {
        for (const Qubits& controls : std::vector<Qubits>{{}, {6}, {7, 0}}) {
            // Control 0 would coincide with target 0, so that pairing is skipped.
            if (std::find(c.targets.begin(), c.targets.end(), 0) != c.targets.end() && controls.size() == 2)
                continue;
            QGate g(c.m, c.targets);
            g.apply_control(controls);
            // The bare form returns the stored matrix exactly, with controls ignored.
            EXPECT_EQ(g.matrix(false), c.m);
            EXPECT_TRUE(near(g.matrix_expanded(), embed(c.m, c.ubits, {}))) << c.targets[0];
            EXPECT_TRUE(near(g.matrix(true), embed(c.m, c.ubits, controls))) << c.targets[0];
            // apply_dagger on a controlled oracle must give the adjoint of the whole controlled
            // matrix.
            g.apply_dagger();
            EXPECT_TRUE(near(g.matrix(true), embed(c.m, c.ubits, controls).adjoint())) << c.targets[0];
        }
    }
}

TEST(GateMatrices, LiteralAnchors)
{
    // Builds a 0/1 matrix with ones at the listed (row, column) places.
    auto ones = [](int n, std::vector<std::pair<int, int>> at) {
        Mat m = Mat::Zero(n, n);
        for (auto& p : at)
            m(p.first, p.second) = 1;
        return m;
    };
    // cnot_low has the control on bit 0 and exchanges |01> and |11> (indices 1 and 3); cnot_high
    // has the control on bit 1 and exchanges indices 2 and 3.
    const Mat cnot_low = ones(4, {{0, 0}, {1, 3}, {2, 2}, {3, 1}});
    const Mat cnot_high = ones(4, {{0, 0}, {1, 1}, {2, 3}, {3, 2}});
    // The first CNOT target is the control, so {0, 1} controls from the low bit; an X on qubit 3
    // controlled by qubit 1 reduces to qubits {1, 3}, where the control is again the low bit.
    EXPECT_EQ(QGate(GateType::CNOT, {0, 1}, {}).matrix(true), cnot_low);
    EXPECT_EQ(QGate(GateType::CNOT, {1, 0}, {}).matrix(true), cnot_high);
    EXPECT_EQ(QGate(GateType::CNOT, {0, 1}, {}).matrix(false), cnot_high);
    EXPECT_EQ(QGate(GateType::X, {3}, {1}, {}).matrix(true), cnot_low);
    EXPECT_EQ(QGate(GateType::X, {0}, {1}, {}).matrix(true), cnot_high);

    QGate s(GateType::S, {0}, {});
    s.set_dagger(true);
    // Dagger leaves the bare matrix untouched; only the expanded form conjugates S to diag(1, −i).
    EXPECT_EQ(s.matrix(false), diag({1, kI}));
    EXPECT_EQ(s.matrix(true), diag({1, -kI}));

    const double th = 0.6, c = std::cos(th / 2), sn = std::sin(th / 2);
    Mat rzx01 = Mat::Zero(4, 4), rzx10 = Mat::Zero(4, 4);
    for (int k = 0; k < 4; ++k)
        rzx01(k, k) = rzx10(k, k) = c;
    // Targets {0, 1}: X on bit 1 couples k with k + 2, and Z on bit 0 gives −i·sin to the pairs
    // with bit 0 clear and +i·sin to the others; tolerance 0 demands these exact entries.
    rzx01(0, 2) = rzx01(2, 0) = cd(0, -sn);
    rzx01(1, 3) = rzx01(3, 1) = cd(0, sn);
    // Reversed targets move X to bit 0, coupling k with k + 1, and the sign now follows bit 1.
    rzx10(0, 1) = rzx10(1, 0) = cd(0, -sn);
    rzx10(2, 3) = rzx10(3, 2) = cd(0, sn);
    EXPECT_TRUE(near(QGate(GateType::RZX, {0, 1}, {th}).matrix_expanded(), rzx01, 0));
    EXPECT_TRUE(near(QGate(GateType::RZX, {1, 0}, {th}).matrix_expanded(), rzx10, 0));

    const std::vector<double> cu = {0.1, 0.2, 0.3, 0.4};
    const Mat u = u4_matrix(0.1, 0.2, 0.3, 0.4);
    const Mat cu10 = QGate(GateType::CU, {1, 0}, cu).matrix_expanded();
    const Mat cu01 = QGate(GateType::CU, {0, 1}, cu).matrix_expanded();
    // With the control on qubit 1 (the high bit), U fills the lower-right block, which is exactly
    // the layout cu_matrix builds.
    EXPECT_EQ(cu10, Mat(cu_matrix(0.1, 0.2, 0.3, 0.4)));
    EXPECT_EQ(cu10.block(2, 2, 2, 2), u);
    // With the control on qubit 0, U acts on indices 1 and 3, while indices 0 and 2 (control
    // clear) stay fixed.
    EXPECT_EQ(cu01(1, 1), u(0, 0));
    EXPECT_EQ(cu01(1, 3), u(0, 1));
    EXPECT_EQ(cu01(3, 1), u(1, 0));
    EXPECT_EQ(cu01(3, 3), u(1, 1));
    EXPECT_EQ(cu01(0, 0), cd(1));
    EXPECT_EQ(cu01(2, 2), cd(1));

    // TOFFOLI flips qubit 0 when qubits 1 and 2 are 1, for every listing.
    const Mat toffoli = ones(8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 6}});
    for (const Qubits& t : std::vector<Qubits>{{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
        EXPECT_EQ(QGate(GateType::TOFFOLI, t, {}).matrix(true), toffoli);
    }
    // U3 with four parameters reads three; MS ignores parameters.
    EXPECT_EQ(QGate(GateType::U3, {0}, {0.1, 0.2, 0.3, 0.4}).matrix(false), Mat(u3_matrix(0.1, 0.2, 0.3)));
    EXPECT_EQ(QGate(GateType::MS, {0, 1}, {1.0}).matrix(true), Mat(fixed_gate_matrices().MS));
}

TEST(FixedGateMatrices, TableContents)
{
    const GateMatrixTable& t = fixed_gate_matrices();
    // The same table object comes back on every call.
    EXPECT_EQ(&t, &fixed_gate_matrices());
    EXPECT_EQ(Mat(t.P00), diag({1, 1, 1, 0}));
    EXPECT_EQ(Mat(t.P11), diag({0, 0, 0, 1}));
    EXPECT_EQ(t.TOFFOLI.rows(), 8);
    // Identity on the first six states; only |110> and |111> (indices 6 and 7) are exchanged, so
    // the two high bits are the controls.
    EXPECT_EQ(t.TOFFOLI.block(0, 0, 6, 6), Mat::Identity(6, 6));
    EXPECT_EQ(t.TOFFOLI(6, 7), cd(1));
    EXPECT_EQ(t.TOFFOLI(7, 6), cd(1));
    EXPECT_EQ(t.TOFFOLI(6, 6), cd(0));
    EXPECT_EQ(t.TOFFOLI(7, 7), cd(0));
    EXPECT_EQ(t.TOFFOLI.block(0, 6, 6, 2), Mat::Zero(6, 2));

    // The constant is the double nearest 1/sqrt(2), stored as written.
    EXPECT_EQ(kInvSqrt2, 0.7071067811865476);
    EXPECT_EQ(t.H(0, 0), cd(0.7071067811865476, 0));
    EXPECT_EQ(t.H(1, 1), cd(-0.7071067811865476, 0));
    EXPECT_EQ(t.X1(0, 1), cd(0, -0.7071067811865476));
    EXPECT_EQ(t.Z1(0, 0), cd(0.7071067811865476, -0.7071067811865476));
    EXPECT_EQ(t.SQISWAP(1, 2), cd(0, 0.7071067811865476));
    EXPECT_EQ(t.MS(3, 0), cd(0, -0.7071067811865476));
    // T's phase comes from the math library at pi/4.
    EXPECT_EQ(t.T(1, 1), cd(std::cos(0.7853981633974483), std::sin(0.7853981633974483)));

    // The returned pointer is stable across calls; its first four entries exchange indices 1 and
    // 2, which swaps the two bits of a 4-state index.
    const int* perm = qubit_order_permutations();
    EXPECT_EQ(perm, qubit_order_permutations());
    EXPECT_EQ(std::vector<int>(perm, perm + 4), std::vector<int>({0, 2, 1, 3}));
    // Swapping the qubits of the low-control X gives the table's CNOT, so the stored CNOT has its
    // control on the high bit.
    EXPECT_EQ(swap_two_qubits(Mat(controlled_low(t.X))), Mat(t.CNOT));
    // SQISWAP squared is ISWAP.
    EXPECT_TRUE(near(Mat(t.SQISWAP * t.SQISWAP), Mat(t.ISWAP), 1e-15));
}

TEST(FixedGateMatrices, GeneratorIdentities)
{
    const Mat I4 = Mat::Identity(4, 4);
    // A zero angle gives the exact identity, not merely one within tolerance.
    EXPECT_EQ(Mat(rx_matrix(0)), I2);
    EXPECT_EQ(Mat(ry_matrix(0)), I2);
    EXPECT_EQ(Mat(rz_matrix(0)), I2);
    EXPECT_TRUE(near(Mat(rz_matrix(2 * kPi)), -I2, 1e-15));
    EXPECT_TRUE(near(Mat(p_matrix(kPi)), PZ, 1e-15));
    EXPECT_TRUE(near(Mat(u2_matrix(0, kPi)), Mat(fixed_gate_matrices().H), 1e-15));
    EXPECT_TRUE(near(Mat(u3_matrix(kPi, 0, kPi)), PX, 1e-15));
    EXPECT_TRUE(near(Mat(u4_matrix(0.7, 0, 0, 0)), std::polar(1.0, 0.7) * I2, 1e-15));
    EXPECT_TRUE(near(Mat(cp_matrix(0.9)), diag({1, 1, 1, std::polar(1.0, 0.9)}), 1e-15));
    EXPECT_EQ(Mat(cu_matrix(0, 0, 0, 0)), I4);
    EXPECT_TRUE(near(Mat(rxx_matrix(kPi / 2)), Mat(fixed_gate_matrices().MS), 1e-15));
    EXPECT_EQ(Mat(u1_matrix(1.3)), Mat(p_matrix(1.3)));
    // controlled_high / controlled_low place a distinct 2x2 block.
    const Eigen::Matrix2cd u = (Eigen::Matrix2cd() << cd(1, 1), cd(2, 0), cd(3, 0), cd(4, -1)).finished();
    // controlled_high puts U on bit 0, controlled by bit 1; controlled_low puts U on bit 1,
    // controlled by bit 0.
    EXPECT_EQ(Mat(controlled_high(u)), embed(u, {0}, {1}));
    EXPECT_EQ(Mat(controlled_low(u)), embed(u, {1}, {0}));
    // Non-finite angles give non-finite entries without an exception.
    EXPECT_TRUE(std::isnan(rx_matrix(NAN)(0, 0).real()));
}

TEST(MultiControlled, WorkedExamples)
{
    using GateUnitaryMatrixUtils::get_multi_controlled_unitary;
    const Mat x = PX;
    const Mat toffoli = Mat(fixed_gate_matrices().TOFFOLI);
    // Arguments are U, controls, targets; the order in which the controls are listed does not
    // change the result.
    EXPECT_EQ(get_multi_controlled_unitary(x, {1, 2}, {0}), toffoli);
    EXPECT_EQ(get_multi_controlled_unitary(x, {2, 1}, {0}), toffoli);
    // Controls {0, 1}, target {2}: X exchanges 3 and 7.
    Mat high = Mat::Identity(8, 8);
    high(3, 3) = high(7, 7) = 0;
    high(3, 7) = high(7, 3) = 1;
    EXPECT_EQ(get_multi_controlled_unitary(x, {0, 1}, {2}), high);

    const Mat u = QGate(GateType::RZX, {0, 1}, {0.4}).matrix(false); // no symmetry
    // The order of the targets is ignored: bit 0 of U goes to the lower target, qubit 0, and bit 1
    // to qubit 2.
    const Mat e = get_multi_controlled_unitary(u, {1}, {0, 2});
    EXPECT_EQ(e, get_multi_controlled_unitary(u, {1}, {2, 0}));
    EXPECT_EQ(e, embed(u, {0, 2}, {1}));
    // Indices 0, 1, 4 and 5 have bit 1 (qubit 1, the control) clear, so both their rows and their
    // columns are those of the identity.
    for (int k : {0, 1, 4, 5}) {
        EXPECT_EQ(e.row(k), Mat::Identity(8, 8).row(k));
        EXPECT_EQ(e.col(k), Mat::Identity(8, 8).col(k));
    }
    // With no controls, U comes back unchanged even for gapped target labels.
    EXPECT_EQ(get_multi_controlled_unitary(u, {}, {3, 9}), u);
    // Only the relative order of control and target matters, not the qubit numbers.
    EXPECT_EQ(get_multi_controlled_unitary(x, {3}, {1}), Mat(controlled_high(PX)));
    EXPECT_EQ(get_multi_controlled_unitary(x, {0}, {5}), Mat(controlled_low(PX)));
}

TEST(MultiControlled, ExpandControlPatterns)
{
    using GateUnitaryMatrixUtils::expand_control_patterns;
    // As the cases show, each '0' may be either digit while each '1' stays fixed, and the results
    // come out in ascending binary order; k zeros give 2^k strings, and the empty pattern gives
    // one empty string.
    EXPECT_EQ(expand_control_patterns("010"), std::vector<std::string>({"010", "011", "110", "111"}));
    EXPECT_EQ(expand_control_patterns("110"), std::vector<std::string>({"110", "111"}));
    EXPECT_EQ(expand_control_patterns("11"), std::vector<std::string>({"11"}));
    EXPECT_EQ(expand_control_patterns(""), std::vector<std::string>({""}));
    EXPECT_EQ(expand_control_patterns("000").size(), 8u);
}

TEST(MultiControlled, RefusesMisshapenU)
{
    using GateUnitaryMatrixUtils::get_multi_controlled_unitary;
    // The library writes a diagnostic line to stderr before it throws; the captured text must
    // match exactly.
    testing::internal::CaptureStderr();
    EXPECT_EQ(error_text<std::runtime_error>([] { get_multi_controlled_unitary(Mat::Zero(2, 3), {1}, {0}); }),
              "matrix U not square");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GateUnitaryMatrixUtils.cpp 71 Tavrin3::GateUnitaryMatrixUtils::get_multi_controlled_unitary matrix U "
              "not square\n");
    // Square but not 2^t: refused before anything is read out of range.
    for (const auto& c : std::vector<std::pair<int, Qubits>>{{2, {0, 1}}, {4, {0}}, {3, {0}}, {0, {}}}) {
        // Sides that are not 2^(number of targets) are refused, among them 0x0 with no targets,
        // because 2^0 is 1.
        testing::internal::CaptureStderr();
        const std::string text = error_text<std::runtime_error>(
            [&] { get_multi_controlled_unitary(Mat::Identity(c.first, c.first), {5}, c.second); });
        EXPECT_NE(text.find("matrix U does not fit the target qubits"), std::string::npos) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      " 74 Tavrin3::GateUnitaryMatrixUtils::get_multi_controlled_unitary"),
                  std::string::npos);
    }
}

TEST(GateMatrixErrors, CodesWithoutAMatrix)
{
    for (int code : {0, 1, 14, 40, 47, 54, 55, 56, 57, 58, 59, -5}) {
        // A valid X gate is built first and only its type is overwritten, so each code reaches the
        // three matrix paths, which report different messages.
        QGate g(GateType::X, {0}, {});
        g.type = static_cast<GateType>(code);
        const std::string c = std::to_string(code);
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text<std::runtime_error>([&] { g.matrix(false); }),
                  "QGate::matrix() error gate identifier : " + c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "QGate.cpp 193 Tavrin3::QGate::matrix_not_expanded QGate::matrix() error gate identifier : " + c +
                      "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text<std::runtime_error>([&] { g.matrix(true); }), "QGate::matrix() error gate identifier.");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "QGate.cpp 267 Tavrin3::QGate::matrix_expanded QGate::matrix() error gate identifier.\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text<std::runtime_error>([&] { get_unitary_matrix_order(g, {}); }), "invalid gate type : " + c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "GateUnitaryMatrix.cpp 406 Tavrin3::get_unitary_matrix_order invalid gate type : " + c + "\n");
    }
    // Direct lookup by type refuses these codes as well, with four parameters given.
    for (int code : {0, 1, 14, 38, 40, 56, -2}) {
        const std::string c = std::to_string(code);
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text<std::runtime_error>([&] {
                      get_unitary_matrix(static_cast<GateType>(code), {1, 2, 3, 4});
                  }),
                  "invalid gate type : " + c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "GateUnitaryMatrix.cpp 491 Tavrin3::get_unitary_matrix invalid gate type : " + c + "\n");
    }
    // The default gate has no matrix either.
    testing::internal::CaptureStderr();
    EXPECT_THROW(QGate().matrix(false), std::runtime_error);
    // Ends the capture; the text is discarded.
    testing::internal::GetCapturedStderr();
}

TEST(GateMatrixErrors, MissingParametersOrTargets)
{
    struct Case {
        QGate gate;
        const char* expect; // part of the message
        // Per case, whether the bare form throws as well as the expanded one.
        bool bare_refuses;  // false: only the expanded form, which places the targets, refuses
    };
    QGate bad_oracle(Mat::Identity(4, 4), {0, 1});
    // The stored matrix is replaced after construction, so the constructor cannot reject the
    // mismatch.
    bad_oracle.oracle_matrix = Mat::Identity(3, 3);
    const std::vector<Case> cases = {
        {QGate(GateType::RX, {0}, {}), "Gate RX needs 1 parameter(s), but 0 were given.", true},
        {QGate(GateType::U3, {0}, {0.1, 0.2}), "Gate U3 needs 3 parameter(s), but 2 were given.", true},
        {QGate(GateType::CU, {0, 1}, {0.1, 0.2, 0.3}), "Gate CU needs 4 parameter(s)", true},
        {QGate(GateType::RPHI, {0}, {0.1}), "Gate RPHI needs 2 parameter(s)", true},
        {QGate(GateType::RZX, {0, 1}, {}), "Gate RZX needs 1 parameter(s)", true},
        {QGate(GateType::CNOT, {0}, {}), "Gate CNOT needs 2 target qubit(s), but 1 were given.", false},
        {QGate(GateType::RZX, {1}, {0.3}), "Gate RZX needs 2 target qubit(s)", false},
        {QGate(GateType::X, {0, 1}, {}), "Gate X needs 1 target qubit(s), but 2 were given.", false},
        {QGate(GateType::TOFFOLI, {0, 1}, {}), "Gate TOFFOLI needs 3 target qubit(s)", false},
        {bad_oracle, "Gate ORACLE holds a 3x3 matrix for 2 target qubit(s).", false},
    };
    for (const auto& c : cases) {
        for (bool expanded : {false, true}) {
            testing::internal::CaptureStderr();
            const std::string text = error_text<std::runtime_error>([&] { c.gate.matrix(expanded); });
            // error_text yields "<no exception of the expected class>" when nothing is thrown,
            // which is how the bare forms that accept the gate are checked.
            if (expanded || c.bare_refuses)
                EXPECT_NE(text.find(c.expect), std::string::npos) << text << " / " << expanded;
            else
                EXPECT_EQ(text, "<no exception of the expected class>") << c.expect;
            // Unlike bad type codes, these refusals write nothing to stderr.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
    }
    // Short parameter lists are refused by the direct lookup too, not only through QGate.
    EXPECT_THROW(get_unitary_matrix(GateType::U4, {1, 2, 3}), std::runtime_error);
    EXPECT_THROW(get_unitary_matrix(GateType::P, {}), std::runtime_error);
    // A CP gate with an empty second argument is refused.
    EXPECT_THROW(get_unitary_matrix_order(QGate(GateType::CP, {0, 1}, {0.5}), {}), std::runtime_error);
    // Without any target the expanded form, which places the targets, is refused.
    const QGate cu_without_targets(GateType::CU, {}, {0, 0, 0, 0});
    const std::string text = error_text<std::runtime_error>([&] { cu_without_targets.matrix(true); });
    EXPECT_NE(text.find("Gate CU needs 2 target qubit(s), but 0 were given."), std::string::npos) << text;
}

// A gate without targets still has its bare matrix, which does not read the
// targets (whoever applies the gate reports that it has none); a parameter list
// too short for the type is refused all the same.
TEST(GateMatrixErrors, BareMatrixOfAGateWithoutTargets)
{
    const std::vector<double> angles = {0.3, -0.7, 1.1, 2.9};
    for (const TypeRef& ref : type_refs()) {
        // Each type gets exactly the values it reads, taken from the start of the fixed list.
        const std::vector<double> p(angles.begin(), angles.begin() + ref.nparams);
        const QGate none(ref.type, {}, p);
        EXPECT_TRUE(near(none.matrix(false), expected_native(ref, p))) << none.name;
        // A control on qubit 4 also leaves the bare form at the native matrix.
        EXPECT_TRUE(near(QGate(ref.type, {}, {4}, p).matrix(false), expected_native(ref, p))) << none.name;
        if (ref.nparams > 0) {
            // Dropping the last value must be refused, even though no target is there to be
            // placed.
            const std::string text = error_text<std::runtime_error>(
                [&] { QGate(ref.type, {}, std::vector<double>(p.begin(), p.end() - 1)).matrix(false); });
            EXPECT_NE(text.find("Gate " + none.name + " needs " + std::to_string(ref.nparams) + " parameter(s)"),
                      std::string::npos)
                << text;
        }
    }
    // ORACLE: the stored matrix, whose side fits no target (1x1).
    QGate oracle(Mat::Identity(1, 1), {});
    // The bare form returns the stored 1x1 matrix without checking it against the targets.
    EXPECT_EQ(oracle.matrix(false), Mat::Identity(1, 1));
}
