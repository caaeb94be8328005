// The gate descriptor table. The rows are constant data (no run-time initialisation),
// so the load-time name tables may read them in any order of initialisation.
#include "Core/QuantumCircuit/GateTable.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"

namespace Tavrin3 {

namespace {

using Params = std::vector<double>;

// A fixed matrix of the table of fixed gate matrices.
template <auto member>
Eigen::MatrixXcd fixed(const Params&)
{
    // The parameters are ignored. The member is copied out of the static fixed-matrix table and
    // converted to a dynamic-size matrix.
    return Eigen::MatrixXcd(fixed_gate_matrices().*member);
}

// A matrix generated from one angle, widened to the table's matrix type.
template <auto generator>
Eigen::MatrixXcd angle(double theta)
{
    return Eigen::MatrixXcd(generator(theta));
}

// The same matrix generated from the first parameter.
template <auto generator>
Eigen::MatrixXcd one_angle(const Params& p)
{
    // Reads p[0] unchecked. get_unitary_matrix checks the parameter count against the row before
    // it calls the row's matrix function.
    return angle<generator>(p[0]);
}

Eigen::MatrixXcd rphi(const Params& p)
{
    // The parameters go to the generator in order, p[0] then p[1]. The same holds for u2, and for
    // u3, u4 and cu with three or four values.
    return Eigen::MatrixXcd(rphi_matrix(p[0], p[1]));
}
Eigen::MatrixXcd u2(const Params& p)
{
    return Eigen::MatrixXcd(u2_matrix(p[0], p[1]));
}
Eigen::MatrixXcd u3(const Params& p)
{
    return Eigen::MatrixXcd(u3_matrix(p[0], p[1], p[2]));
}
Eigen::MatrixXcd u4(const Params& p)
{
    return Eigen::MatrixXcd(u4_matrix(p[0], p[1], p[2], p[3]));
}
Eigen::MatrixXcd cu(const Params& p)
{
    return Eigen::MatrixXcd(cu_matrix(p[0], p[1], p[2], p[3]));
}

using G = GateTypeCodes::GateType;
using F = GateForm;
// Short aliases, so that each row of the table fits on one line.
constexpr unsigned dir = gate_flags::directive;
constexpr unsigned proj = gate_flags::projector;
constexpr unsigned diag = gate_flags::diagonal;
constexpr unsigned inv = gate_flags::self_inverse;
constexpr G none = G::GATE_UNDEFINED;
using M = GateMatrixTable;

// A code that names no gate.
constexpr GateDescriptor unnamed(int code)
{
    // A nameless code has a -1 qubit count and no matrix. The name maps skip it, and
    // get_unitary_matrix refuses it as an invalid type.
    return {static_cast<G>(code), nullptr, -1, 0, false, nullptr, 0, F::none, none};
}

// A code whose matrix is generated from one angle (the first parameter).
template <auto generator>
constexpr GateDescriptor one_angle_row(G code, const char* name, int qubits, unsigned flags, F form,
                                       GateTargetOrder order = GateTargetOrder::symmetric)
{
    // Fills both the matrix slot (from a parameter vector) and angle_matrix (from one double) with
    // the same generator. A non-null angle_matrix is what marks a type as one-angle for
    // get_unitary_matrix and build_one_arg_functions.
    return {code, name, qubits, 1, true, one_angle<generator>, flags, form, none, order, angle<generator>};
}

// A one-control form of a one-qubit gate: no name, no matrix of its own.
constexpr GateDescriptor controlled(G code, G base, int parameters, unsigned flags)
{
    // A controlled row has two qubits and keeps the base gate's code in its last field. With no
    // name it is absent from the name maps, and with no matrix get_unitary_matrix refuses it.
    return {code, nullptr, 2, parameters, false, nullptr, flags, F::none, base};
}

} // namespace

namespace gate_table_detail {

// Rows are read by position, so position i must hold code i. A nameless placeholder fills each
// unused code to keep that alignment.
constexpr GateDescriptor rows[kGateCodeCount] = {
    {G::GATE_NOP, "GATE_NOP", -1, 0, false, nullptr, 0, F::none, none},
    {G::GATE_UNDEFINED, "GATE_UNDEFINED", -1, 0, false, nullptr, 0, F::none, none},
    {G::P0, "P0", 1, 0, true, fixed<&M::P0>, proj | diag, F::general, none},
    {G::P1, "P1", 1, 0, true, fixed<&M::P1>, proj | diag, F::general, none},
    {G::I, "I", 1, 0, true, fixed<&M::I>, diag | inv, F::identity, none},
    {G::X, "X", 1, 0, true, fixed<&M::X>, inv, F::pauli_x, none},
    {G::Y, "Y", 1, 0, true, fixed<&M::Y>, inv, F::pauli_y, none},
    {G::Z, "Z", 1, 0, true, fixed<&M::Z>, diag | inv, F::pauli_z, none},
    {G::X1, "X1", 1, 0, true, fixed<&M::X1>, 0, F::general, none},
    {G::Y1, "Y1", 1, 0, true, fixed<&M::Y1>, 0, F::general, none},
    {G::Z1, "Z1", 1, 0, true, fixed<&M::Z1>, diag, F::diagonal, none},
    {G::H, "H", 1, 0, true, fixed<&M::H>, inv, F::hadamard, none},
    {G::T, "T", 1, 0, true, fixed<&M::T>, diag, F::phase, none},
    {G::S, "S", 1, 0, true, fixed<&M::S>, diag, F::phase_s, none},
    unnamed(14),
    one_angle_row<p_matrix>(G::P, "P", 1, diag, F::phase),
    one_angle_row<rx_matrix>(G::RX, "RX", 1, 0, F::general),
    one_angle_row<ry_matrix>(G::RY, "RY", 1, 0, F::general),
    one_angle_row<rz_matrix>(G::RZ, "RZ", 1, diag, F::diagonal),
    {G::RPHI, "RPHI", 1, 2, true, rphi, 0, F::general, none},
    one_angle_row<u1_matrix>(G::U1, "U1", 1, diag, F::phase),
    {G::U2, "U2", 1, 2, true, u2, 0, F::general, none},
    {G::U3, "U3", 1, 3, true, u3, 0, F::general, none},
    {G::U4, "U4", 1, 4, true, u4, 0, F::general, none},
    {G::P00, "P00", 2, 0, true, fixed<&M::P00>, proj | diag, F::general, none},
    {G::P11, "P11", 2, 0, true, fixed<&M::P11>, proj | diag, F::general, none},
    {G::CNOT, "CNOT", 2, 0, true, fixed<&M::CNOT>, inv, F::controlled_x, none, GateTargetOrder::first_high},
    {G::CZ, "CZ", 2, 0, true, fixed<&M::CZ>, diag | inv, F::controlled_z, none},
    {G::CU, "CU", 2, 4, true, cu, 0, F::controlled_u, none, GateTargetOrder::first_high},
    one_angle_row<cp_matrix>(G::CP, "CP", 2, diag, F::controlled_phase),
    {G::MS, "MS", 2, 0, true, fixed<&M::MS>, 0, F::general, none},
    one_angle_row<ryy_matrix>(G::RYY, "RYY", 2, 0, F::general),
    one_angle_row<rxx_matrix>(G::RXX, "RXX", 2, 0, F::general),
    one_angle_row<rzz_matrix>(G::RZZ, "RZZ", 2, diag, F::general),
    one_angle_row<rzx_matrix>(G::RZX, "RZX", 2, 0, F::general, GateTargetOrder::first_low),
    {G::ISWAP, "ISWAP", 2, 0, true, fixed<&M::ISWAP>, 0, F::iswap, none},
    {G::SQISWAP, "SQISWAP", 2, 0, true, fixed<&M::SQISWAP>, 0, F::swap_rotation, none},
    {G::SWAP, "SWAP", 2, 0, true, fixed<&M::SWAP>, inv, F::swap, none},
    {G::ORACLE, "ORACLE", -1, 0, true, nullptr, 0, F::general, none},
    {G::TOFFOLI, "TOFFOLI", 3, 0, true, fixed<&M::TOFFOLI>, inv, F::general, none},
    controlled(G::CY, G::Y, 0, inv),
    controlled(G::CX1, G::X1, 0, 0),
    controlled(G::CY1, G::Y1, 0, 0),
    controlled(G::CZ1, G::Z1, 0, diag),
    controlled(G::CH, G::H, 0, inv),
    controlled(G::CT, G::T, 0, diag),
    controlled(G::CS, G::S, 0, diag),
    unnamed(47),
    controlled(G::CRX, G::RX, 1, 0),
    controlled(G::CRY, G::RY, 1, 0),
    controlled(G::CRZ, G::RZ, 1, diag),
    controlled(G::CRPHI, G::RPHI, 2, 0),
    controlled(G::CU1, G::U1, 1, diag),
    controlled(G::CU2, G::U2, 2, 0),
    controlled(G::CU3, G::U3, 3, 0),
    {G::BARRIER, "BARRIER", -1, 0, false, nullptr, dir, F::identity, none},
    {G::Measure, "Measure", -1, 0, false, nullptr, dir, F::none, none},
    {G::ECHO, "ECHO", -1, 0, false, nullptr, dir, F::identity, none},
    {G::IDLE, "IDLE", -1, 0, false, nullptr, dir, F::none, none},
};

constexpr int row_count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));

// Evaluated at compile time. For example, inserting a row in the middle shifts every later code
// one place and fails the static_assert below.
constexpr bool rows_in_code_order()
{
    for (int i = 0; i < row_count; ++i)
        if (static_cast<int>(rows[i].code) != i)
            return false;
    return true;
}
static_assert(row_count == 59 && rows_in_code_order(), "one row per gate code 0-58, in code order");

// These two descriptors differ only in the directive flag, which beyond_table sets and no_gate
// does not.
constexpr GateDescriptor no_gate = {G::GATE_UNDEFINED, nullptr, -1, 0, false, nullptr, 0, F::none, none};
constexpr GateDescriptor beyond_table = {G::GATE_UNDEFINED, nullptr, -1, 0, false, nullptr, dir, F::none, none};

} // namespace gate_table_detail

const std::vector<GateDescriptor>& gate_descriptors()
{
    using gate_table_detail::rows;
    // The vector is copied from the constant rows once, on the first call. Initialisation of a
    // function-local static is thread-safe.
    static const std::vector<GateDescriptor> all(rows, rows + kGateCodeCount);
    return all;
}

} // namespace Tavrin3
