// The command line of the programs built on Google Benchmark: the library's own flags
// (--benchmark_filter=REGEX and the others its usage lists), -h/--help, nothing else.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_util.h"

namespace bench_util {

// The program's name and our part of the usage: the synopsis and what the program does.
struct GbenchText {
    std::string program;
    std::string head;
};

inline GbenchText& gbench_text()
{
    static GbenchText text;
    return text;
}

// The usage on stdout: our part, then the library's flags.
inline void print_gbench_usage()
{
    std::fputs(gbench_text().head.c_str(), stdout);
    std::fflush(stdout);
    benchmark::PrintDefaultHelp();
    std::fflush(stdout);
}

// "<program>: error: <why>" (when why is not empty) and the usage on stderr (the library
// prints its flags on stdout only), then exit status 2.
[[noreturn]] inline void refuse_gbench_arguments(const std::string& why)
{
    std::fflush(stdout);
    if (!why.empty())
        std::fprintf(stderr, "%s: error: %s\n", gbench_text().program.c_str(), why.c_str());
    const int saved = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    print_gbench_usage();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::exit(2);
}

// The library calls its usage printer and exits 0 on a flag value outside the flag's
// choices (--benchmark_format=xml): that is a refusal here, since -h, --help and
// --help=... were answered before.
inline void refuse_gbench_choice()
{
    refuse_gbench_arguments("a --benchmark_ flag has a value outside its choices");
}

// Why arg is refused before the library sees it (empty: not refused). The library ends
// with an uncaught exception on a repetition count below 0, and runs nothing yet
// exits 0 on a filter that is not an extended regular expression.
inline std::string gbench_refusal(const std::string& arg)
{
    const std::string repetitions = "--benchmark_repetitions=", filter = "--benchmark_filter=";
    if (arg.rfind(repetitions, 0) == 0) {
        const std::string value = arg.substr(repetitions.size());
        long long n = 0;
        std::string why = whole_number(value, n);
        if (why.empty() && n < 1)
            why = value + " is out of range (at least 1)";
        return why.empty() ? "" : "--benchmark_repetitions: " + why;
    }
    if (arg.rfind(filter, 0) == 0) {
        const std::string value = arg.substr(filter.size());
        try {
            std::regex(value.rfind('-', 0) == 0 ? value.substr(1) : value, std::regex::extended);
        } catch (const std::regex_error& e) {
            return "--benchmark_filter: " + std::string(e.what());
        }
    }
    return "";
}

// Runs the registered benchmarks, then after (when given). -h/--help print the usage on
// stdout and exit 0; an argument the library does not take, or takes badly, is refused
// with the usage on stderr and exit status 2.
inline int gbench_main(int argc, char** argv, const std::string& about, void (*after)() = nullptr)
{
    GbenchText& text = gbench_text();
    text.program = std::filesystem::path(argv[0]).filename().string();
    text.head = "usage: " + text.program + " [--benchmark_FLAG=VALUE ...]\n\n" + about +
                "\n\n  -h, --help   print this help and exit\n\nGoogle Benchmark's flags:\n";
    if (asks_for_help(argc, argv)) {
        print_gbench_usage();
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string why = gbench_refusal(argv[i]);
        if (!why.empty())
            refuse_gbench_arguments(why);
    }
    benchmark::Initialize(&argc, argv, refuse_gbench_choice);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        refuse_gbench_arguments(""); // the library has named them
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after)
        after();
    return 0;
}

} // namespace bench_util
