// Gate codes and name tables; the diagnostic line; default names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateType.h"
#include "common/circuit_helpers.h"

using namespace Tavrin3;

namespace {

// Pairs a gate code with the name it is expected to have. This gives a reference list that is kept
// apart from the library's own tables.
struct CodeName {
    int code;
    const char* name;
};

// Every named code, written out independently of the library's own list.
const std::vector<CodeName> kNamedCodes = {
    {0, "GATE_NOP"}, {1, "GATE_UNDEFINED"},
    {2, "P0"},       {3, "P1"},
    {4, "I"},        {5, "X"},
    {6, "Y"},        {7, "Z"},
    {8, "X1"},       {9, "Y1"},
    {10, "Z1"},      {11, "H"},
    {12, "T"},       {13, "S"},
    {15, "P"},       {16, "RX"},
    {17, "RY"},      {18, "RZ"},
    {19, "RPHI"},    {20, "U1"},
    {21, "U2"},      {22, "U3"},
    {23, "U4"},      {24, "P00"},
    {25, "P11"},     {26, "CNOT"},
    {27, "CZ"},      {28, "CU"},
    {29, "CP"},      {30, "MS"},
    {31, "RYY"},     {32, "RXX"},
    {33, "RZZ"},     {34, "RZX"},
    {35, "ISWAP"},   {36, "SQISWAP"},
    {37, "SWAP"},    {38, "ORACLE"},
    {39, "TOFFOLI"}, {55, "BARRIER"},
    {56, "Measure"}, {57, "ECHO"},
    {58, "IDLE"},
};

template <class F>
std::string out_of_range_text(F&& f)
{
    // Runs f and returns the text of the std::out_of_range it throws, so tests can pin the exact
    // message of a failed map lookup.
    return circuit_test::error_text<std::out_of_range>(f);
}

} // namespace

TEST(GateNameTables, EveryNamedCodeBothWays)
{
    // The reverse table holds 44 entries against 43 codes because "RPhi" is an extra key for RPHI,
    // beside "RPHI" itself.
    ASSERT_EQ(kNamedCodes.size(), 43u);
    EXPECT_EQ(gate_type_to_name.size(), 43u);
    EXPECT_EQ(gate_name_to_type.size(), 44u);
    for (const auto& entry : kNamedCodes) {
        // Casting the raw integer checks that the tables are keyed by the numeric code, not by
        // position in a list.
        const GateType type = static_cast<GateType>(entry.code);
        EXPECT_EQ(gate_type_to_name.at(type), entry.name) << entry.code;
        EXPECT_EQ(static_cast<int>(gate_name_to_type.at(entry.name)), entry.code) << entry.name;
    }
    // The enumerators carry the same codes.
    EXPECT_EQ(static_cast<int>(GateType::TOFFOLI), 39);
    // Codes 40 to 54 are enumerators without names, so the loop above never reaches them; these
    // lines pin their values.
    EXPECT_EQ(static_cast<int>(GateType::CY), 40);
    EXPECT_EQ(static_cast<int>(GateType::CRX), 48);
    EXPECT_EQ(static_cast<int>(GateType::CU3), 54);
    EXPECT_EQ(static_cast<int>(GateType::Measure), 56);
    // GateType must stay four bytes wide.
    EXPECT_EQ(sizeof(GateType), 4u);
    // The globals and the accessor functions must be the very same objects, so either spelling
    // sees one table.
    EXPECT_EQ(&gate_type_to_name, &gate_type_to_name_table());
    EXPECT_EQ(&gate_name_to_type, &gate_name_to_type_table());
}

TEST(GateNameTables, AliasAndCaseSensitivity)
{
    EXPECT_EQ(gate_type_to_name.at(GateType::RPHI), "RPHI");
    // "RPhi" works only as a lookup key; the forward table still names the gate "RPHI".
    EXPECT_EQ(gate_name_to_type.at("RPhi"), GateType::RPHI);
    EXPECT_EQ(gate_name_to_type.at("RPHI"), GateType::RPHI);
    EXPECT_EQ(gate_name_to_type.at("Measure"), GateType::Measure);
    // Lookups are exact and case sensitive. "CY" has an enumerator but no name, so it is absent
    // like the rest.
    for (const char* missing : {"rphi", "MEASURE", "measure", "cnot", "Cnot", "", "CY"}) {
        EXPECT_EQ(gate_name_to_type.count(missing), 0u) << missing;
        // This text comes from the map's at(), so the test ties itself to that library's message.
        EXPECT_EQ(out_of_range_text([&] { gate_name_to_type.at(missing); }), "invalid map<K, T> key") << missing;
    }
}

TEST(GateNameTables, UnnamedCodesThrowTheMapText)
{
    // 14 and 47 are gaps in the enum, 40 and 54 are unnamed enumerators, 59 lies past the
    // directives, and -1 and 1000 are outside every code.
    for (int code : {14, 40, 47, 54, 59, -1, 1000}) {
        EXPECT_EQ(out_of_range_text([&] { gate_type_to_name.at(static_cast<GateType>(code)); }),
                  "invalid map<K, T> key")
            << code;
    }
}

TEST(GateNameTables, QubitAndParameterCounts)
{
    struct Row {
        GateType type;
        int qubits;
        int params;
    };
    // A qubit count of -1 marks gates with no fixed width and unknown codes such as 14. CU takes
    // four parameters while CU3 takes three.
    const std::vector<Row> rows = {
        {GateType::H, 1, 0},         {GateType::P0, 1, 0},
        {GateType::P, 1, 1},         {GateType::RPHI, 1, 2},
        {GateType::U2, 1, 2},        {GateType::U3, 1, 3},
        {GateType::U4, 1, 4},        {GateType::P00, 2, 0},
        {GateType::CNOT, 2, 0},      {GateType::CU, 2, 4},
        {GateType::CP, 2, 1},        {GateType::RZX, 2, 1},
        {GateType::SWAP, 2, 0},      {GateType::TOFFOLI, 3, 0},
        {GateType::ORACLE, -1, 0},   {GateType::BARRIER, -1, 0},
        {GateType::GATE_NOP, -1, 0}, {GateType::CRX, 2, 1},
        {GateType::CU3, 2, 3},       {static_cast<GateType>(14), -1, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(gate_qubit_count(row.type), row.qubits) << row.type;
        EXPECT_EQ(gate_parameter_count(row.type), row.params) << row.type;
    }
}

TEST(Diagnostics, BaseFileName)
{
    // When the path holds a '/', the name starts after the last '/'; only otherwise does '\\'
    // split it. So "a/b\\c" gives "b\\c", and a trailing separator gives "".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a/b/c", "c"},
        {"a\\b\\c", "c"},
        {"c", "c"},
        {"a\\b/c", "c"},
        {"a/b\\c", "b\\c"},
        {"a/", ""},
        {"/usr/src/QGate.cpp", "QGate.cpp"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base_file_name(c.first), c.second) << c.first;
    }
}

TEST(Diagnostics, LineThenExceptionWithMessageAlone)
{
    // Capture begins before the call so the diagnostic line is caught. Each capture must be read
    // back before the next one starts.
    testing::internal::CaptureStderr();
    try {
        fail_with_diagnostic("/some/dir/QuantumRegister.h", 110, "Tavrin3::QuantumRegister::QuantumRegister",
                             "error number of qubits provided.");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The exception carries the message alone; file, line and function go only to stderr.
        EXPECT_STREQ(e.what(), "error number of qubits provided.");
    }
    // The line is base file name, line number, function and message, joined by single spaces and
    // ending in a newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QuantumRegister.h 110 Tavrin3::QuantumRegister::QuantumRegister error number of qubits provided.\n");

    // Another exception class; a function name with blanks in it.
    testing::internal::CaptureStderr();
    EXPECT_THROW(
        fail_with_diagnostic<std::invalid_argument>("C:\\src\\QGate.h", 473, "Tavrin3::f<std::vector<int, A> >", "dup"),
        std::invalid_argument);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QGate.h 473 Tavrin3::f<std::vector<int, A> > dup\n");
}

TEST(UniqueNames, CountPerPrefixFromZero)
{
    // Prefixes that nothing else in this program uses.
    EXPECT_EQ(make_unique_name("GateTestCircuit"), "GateTestCircuit_0");
    EXPECT_EQ(make_unique_name("GateTestProg"), "GateTestProg_0");
    EXPECT_EQ(make_unique_name("GateTestCircuit"), "GateTestCircuit_1");
    // An empty prefix still gets the underscore.
    EXPECT_EQ(make_unique_name(""), "_0");
    EXPECT_EQ(make_unique_name(""), "_1");
}

TEST(UniqueNames, LastNumberThenOverflowError)
{
    // The counter is set so the next call hands out 2147483646. The one after returns 2147483647,
    // the largest int, and then every call throws instead of wrapping.
    detail::set_unique_name_counter("GateTestOverflow", 2147483646);
    EXPECT_EQ(make_unique_name("GateTestOverflow"), "GateTestOverflow_2147483646");
    EXPECT_EQ(make_unique_name("GateTestOverflow"), "GateTestOverflow_2147483647");
    EXPECT_THROW(make_unique_name("GateTestOverflow"), std::overflow_error);
    // A second throw shows the counter stays stuck at the end rather than advancing.
    EXPECT_THROW(make_unique_name("GateTestOverflow"), std::overflow_error);
    // Other prefixes are unaffected, and the mutex was released.
    EXPECT_EQ(make_unique_name("GateTestAfterOverflow"), "GateTestAfterOverflow_0");
}

TEST(UniqueNames, ConcurrentCallersNeverShareANumber)
{
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own got[t], so the vectors need no lock; t is captured
        // by value.
        threads.emplace_back([&got, t] {
            for (int k = 0; k < kEach; ++k) {
                got[t].push_back(make_unique_name("GateTestThreads"));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::set<std::string> all;
    for (const auto& v : got) {
        all.insert(v.begin(), v.end());
    }
    // 8 × 500 = 4000 distinct names means no number was handed out twice.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    // Both ends of the range 0..3999 must be present, which holds only if this prefix started from
    // zero.
    for (int n : {0, 1, kThreads * kEach - 1}) {
        EXPECT_EQ(all.count("GateTestThreads_" + std::to_string(n)), 1u) << n;
    }
}
