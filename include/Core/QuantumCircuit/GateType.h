// Gate codes and the two process-wide name tables.
//
// Where the codes live: the enumerators sit in the nested namespace
// Tavrin3::GateTypeCodes, and the enumeration is brought into Tavrin3 with a
// using-declaration. So inside Tavrin3 write the codes qualified by the type,
// `GateType::X`, `GateType::CNOT`, `GateType::ORACLE` (an unscoped enumeration
// may be qualified by its own name), or `GateTypeCodes::X`. The bare names X, H,
// P, RX, CNOT, ... stay free in Tavrin3 for the gate builder functions.
//
// GateType is a plain (unscoped) enumeration stored as a 32-bit signed integer:
// it converts to int implicitly, so codes compare with integers and work as
// switch labels. A code outside the named enumerators is made with
// static_cast<GateType>(n).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace Tavrin3 {

namespace GateTypeCodes {

enum GateType : std::int32_t {
    GATE_NOP = 0,
    GATE_UNDEFINED = 1,
    P0 = 2,
    P1 = 3,
    I = 4,
    X = 5,
    Y = 6,
    Z = 7,
    X1 = 8,
    Y1 = 9,
    Z1 = 10,
    H = 11,
    T = 12,
    S = 13,
    // 14 names no gate.
    P = 15,
    RX = 16,
    RY = 17,
    RZ = 18,
    RPHI = 19,
    U1 = 20,
    U2 = 21,
    U3 = 22,
    U4 = 23,
    P00 = 24,
    P11 = 25,
    CNOT = 26,
    CZ = 27,
    CU = 28,
    CP = 29,
    MS = 30,
    RYY = 31,
    RXX = 32,
    RZZ = 33,
    RZX = 34,
    ISWAP = 35,
    SQISWAP = 36,
    SWAP = 37,
    ORACLE = 38,
    TOFFOLI = 39,
    // One-control forms of one-qubit gates. They have no name in the tables and
    // no matrix; the transpiler writes them into the type of an existing gate.
    CY = 40,
    CX1 = 41,
    CY1 = 42,
    CZ1 = 43,
    CH = 44,
    CT = 45,
    CS = 46,
    // 47 names no gate.
    CRX = 48,
    CRY = 49,
    CRZ = 50,
    CRPHI = 51,
    CU1 = 52,
    CU2 = 53,
    CU3 = 54,
    BARRIER = 55,
    Measure = 56,
    ECHO = 57,
    IDLE = 58,
};

} // namespace GateTypeCodes

using GateTypeCodes::GateType;

// An ordered map whose `at` reports a missing key with the text
// "invalid map<K, T> key" (std::out_of_range), whatever the standard library.
template <class K, class V>
class GateNameMap : public std::map<K, V> {
public:
    using std::map<K, V>::map;

    const V& at(const K& key) const
    {
        auto it = this->find(key);
        if (it == this->end()) {
            throw std::out_of_range("invalid map<K, T> key");
        }
        return it->second;
    }
};

// Both are built from the names of the gate table (GateTable.h).
// Code -> name: 43 entries (0-13, 15-39, 55-58).
// Name -> code: the same 43 pairs reversed, plus "RPhi" -> RPHI (44 entries).
// Both are built once and only read afterwards. The functions build on first
// use and are safe from any initialiser; the two references are bound while the
// library loads.
const GateNameMap<GateType, std::string>& gate_type_to_name_table();
const GateNameMap<std::string, GateType>& gate_name_to_type_table();
extern const GateNameMap<GateType, std::string>& gate_type_to_name;
extern const GateNameMap<std::string, GateType>& gate_name_to_type;

// The two counts below are read from the gate table (GateTable.h).
// Number of qubits of the code's own unitary: 1, 2 or 3 (TOFFOLI); 2 for the
// one-control forms 40-54 (control and target); -1 for ORACLE (any) and for
// codes that have no unitary.
int gate_qubit_count(GateType type);

// Number of angles the code's unitary is computed from (front of the parameter
// list); 0 for codes without parameters or without a unitary.
int gate_parameter_count(GateType type);

} // namespace Tavrin3
