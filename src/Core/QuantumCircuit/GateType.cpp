/*
 * Builds two maps from the gate descriptor table, code to name and name to code, and skips rows
 * without a name (the placeholder codes and the controlled forms). The name-to-code map also
 * accepts "RPhi" as a second spelling of RPHI. Each map is a function-local static built on first
 * use, and the global references are bound through those functions, so a load-time user in any
 * file gets a map that is already built. Qubit and parameter counts are read straight from the
 * code's descriptor.
 */
#include "Core/QuantumCircuit/GateType.h"

#include "Core/QuantumCircuit/GateTable.h"

namespace Tavrin3 {

namespace {

GateNameMap<GateType, std::string> build_type_to_name()
{
    GateNameMap<GateType, std::string> table;
    for (const GateDescriptor& row : gate_descriptors()) {
        if (row.name) {
            // emplace does not overwrite, so if two rows carried one key the earlier row would
            // win.
            table.emplace(row.code, row.name);
        }
    }
    return table;
}

GateNameMap<std::string, GateType> build_name_to_type()
{
    GateNameMap<std::string, GateType> table;
    for (const GateDescriptor& row : gate_descriptors()) {
        if (row.name) {
            table.emplace(row.name, row.code);
        }
    }
    // Added after the table rows, so "RPHI" and "RPhi" both map to RPHI, while the code-to-name
    // map gives only "RPHI".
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

// Binding through the accessor functions makes the maps exist as soon as these references are
// initialised, whatever the order of initialisation across files.
const GateNameMap<GateType, std::string>& gate_type_to_name = gate_type_to_name_table();
const GateNameMap<std::string, GateType>& gate_name_to_type = gate_name_to_type_table();

int gate_qubit_count(GateType type)
{
    return gate_descriptor(type).qubits;
}

int gate_parameter_count(GateType type)
{
    return gate_descriptor(type).parameters;
}

} // namespace Tavrin3
