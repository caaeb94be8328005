#include "Core/QuantumCircuit/GateType.h"

#include <utility>
#include <vector>

namespace Tavrin3 {

namespace {

using TypeNamePairs = std::vector<std::pair<GateType, std::string>>;

const TypeNamePairs& named_gate_types()
{
    static const TypeNamePairs pairs = {
        {GateType::GATE_NOP, "GATE_NOP"}, {GateType::GATE_UNDEFINED, "GATE_UNDEFINED"},
        {GateType::P0, "P0"},             {GateType::P1, "P1"},
        {GateType::P00, "P00"},           {GateType::P11, "P11"},
        {GateType::I, "I"},               {GateType::X, "X"},
        {GateType::Y, "Y"},               {GateType::Z, "Z"},
        {GateType::X1, "X1"},             {GateType::Y1, "Y1"},
        {GateType::Z1, "Z1"},             {GateType::H, "H"},
        {GateType::T, "T"},               {GateType::S, "S"},
        {GateType::P, "P"},               {GateType::RX, "RX"},
        {GateType::RY, "RY"},             {GateType::RZ, "RZ"},
        {GateType::RPHI, "RPHI"},         {GateType::U1, "U1"},
        {GateType::U2, "U2"},             {GateType::U3, "U3"},
        {GateType::U4, "U4"},             {GateType::CU, "CU"},
        {GateType::CNOT, "CNOT"},         {GateType::CZ, "CZ"},
        {GateType::CP, "CP"},             {GateType::MS, "MS"},
        {GateType::RYY, "RYY"},           {GateType::RXX, "RXX"},
        {GateType::RZZ, "RZZ"},           {GateType::RZX, "RZX"},
        {GateType::ISWAP, "ISWAP"},       {GateType::SQISWAP, "SQISWAP"},
        {GateType::SWAP, "SWAP"},         {GateType::ORACLE, "ORACLE"},
        {GateType::TOFFOLI, "TOFFOLI"},   {GateType::BARRIER, "BARRIER"},
        {GateType::Measure, "Measure"},   {GateType::ECHO, "ECHO"},
        {GateType::IDLE, "IDLE"},
    };
    return pairs;
}

GateNameMap<GateType, std::string> build_type_to_name()
{
    GateNameMap<GateType, std::string> table;
    for (const auto& pair : named_gate_types()) {
        table.emplace(pair.first, pair.second);
    }
    return table;
}

GateNameMap<std::string, GateType> build_name_to_type()
{
    GateNameMap<std::string, GateType> table;
    for (const auto& pair : named_gate_types()) {
        table.emplace(pair.second, pair.first);
    }
    table.emplace("RPhi", GateType::RPHI);
    return table;
}

} // namespace

const GateNameMap<GateType, std::string>& gate_type_to_name_table()
{
    static const GateNameMap<GateType, std::string> table = build_type_to_name();
    return table;
}

const GateNameMap<std::string, GateType>& gate_name_to_type_table()
{
    static const GateNameMap<std::string, GateType> table = build_name_to_type();
    return table;
}

const GateNameMap<GateType, std::string>& gate_type_to_name = gate_type_to_name_table();
const GateNameMap<std::string, GateType>& gate_name_to_type = gate_name_to_type_table();

int gate_qubit_count(GateType type)
{
    const int code = type;
    if ((code >= GateType::P0 && code <= GateType::S) || (code >= GateType::P && code <= GateType::U4)) {
        return 1;
    }
    if ((code >= GateType::P00 && code <= GateType::SWAP) || (code >= GateType::CY && code <= GateType::CU3 && code != 47)) {
        return 2;
    }
    if (code == GateType::TOFFOLI) {
        return 3;
    }
    return -1;
}

int gate_parameter_count(GateType type)
{
    switch (type) {
    case GateType::P:
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
    case GateType::U1:
    case GateType::CP:
    case GateType::RYY:
    case GateType::RXX:
    case GateType::RZZ:
    case GateType::RZX:
    case GateType::CRX:
    case GateType::CRY:
    case GateType::CRZ:
    case GateType::CU1:
        return 1;
    case GateType::RPHI:
    case GateType::U2:
    case GateType::CRPHI:
    case GateType::CU2:
        return 2;
    case GateType::U3:
    case GateType::CU3:
        return 3;
    case GateType::U4:
    case GateType::CU:
        return 4;
    default:
        return 0;
    }
}

} // namespace Tavrin3
