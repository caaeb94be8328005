// The command line of the benchmark and example programs: options, positional values,
// -h/--help, and one way of refusing what is malformed.
#pragma once
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace cli {

// Why text is not a whole number in long long (empty when it is one); n set when it is.
inline std::string whole_number(const std::string& text, long long& n)
{
    const auto refused = "expected a whole number, got '" + text + "'";
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+'))
        return refused;
    char* end = nullptr;
    errno = 0;
    n = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0')
        return refused;
    return errno == ERANGE ? text + " is out of range" : "";
}

// Whether the command line asks for the usage: -h, --help or --help=... anywhere in it.
inline bool asks_for_help(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") || !std::strncmp(argv[i], "--help=", 7))
            return true;
    return false;
}

// A program's command line: options "--name VALUE" (or "--name=VALUE"), positional
// values in order, and -h/--help. Each argument is registered with the variable it
// sets, whose value at registration is the default the usage shows. parse() prints
// the usage on stdout and exits 0 on -h/--help; it refuses a malformed command line
// with "<program>: error: <why>" and the usage on stderr, and exit status 2.
class Args {
public:
    // about: what the program does, printed under the synopsis.
    explicit Args(std::string about) : about_(std::move(about)) {}

    // A whole number of at least least. spec: "--name META", or "META" for a positional.
    template <class T>
    Args& count(const std::string& spec, T& value, long long least, const std::string& help)
    {
        return count(spec, value, least, largest<T>(), help);
    }

    // A whole number from least to most.
    template <class T>
    Args& count(const std::string& spec, T& value, long long least, long long most, const std::string& help)
    {
        const std::string range = most == largest<T>() ? "at least " + std::to_string(least)
                                                       : std::to_string(least) + " to " + std::to_string(most);
        return add(spec, help, std::to_string(value), range, [&value, least, most, range](const std::string& text) {
            long long n = 0;
            std::string why = whole_number(text, n);
            if (why.empty() && (n < least || n > most))
                why = text + " is out of range (" + range + ")";
            if (why.empty())
                value = static_cast<T>(n);
            return why;
        });
    }

    // Any text (an empty default is not shown).
    Args& text(const std::string& spec, std::string& value, const std::string& help)
    {
        return add(spec, help, value, "", [&value](const std::string& text) {
            value = text;
            return std::string();
        });
    }

    // One of the allowed words.
    Args& choice(const std::string& spec, std::string& value, std::vector<std::string> allowed, const std::string& help)
    {
        std::string words;
        for (const auto& w : allowed)
            words += (words.empty() ? "" : ", ") + w;
        return add(spec, help, value, "one of " + words, [&value, allowed, words](const std::string& text) {
            if (std::find(allowed.begin(), allowed.end(), text) == allowed.end())
                return "'" + text + "' is not one of " + words;
            value = text;
            return std::string();
        });
    }

    // A positional value read by take, which returns why text is refused (empty: taken).
    Args& positional(const std::string& meta, const std::string& help,
                     std::function<std::string(const std::string&)> take)
    {
        return add(meta, help, "", "", std::move(take));
    }

    // The positional values come all together or not at all (default: any leading part).
    Args& positionals_together()
    {
        together_ = true;
        return *this;
    }

    void parse(int argc, char** argv)
    {
        program_ = std::filesystem::path(argc > 0 ? argv[0] : "bench").filename().string();
        if (asks_for_help(argc, argv)) {
            std::fputs(usage().c_str(), stdout);
            std::exit(0);
        }
        size_t given = 0;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (is_option(arg))
                take_option(arg, i + 1 < argc ? argv[i + 1] : nullptr, i);
            else
                take_positional(given++, arg);
        }
        if (together_ && given != 0 && given != positional_count())
            fail("give all of " + positional_synopsis() + " or none");
    }

    [[noreturn]] void fail(const std::string& why) const
    {
        std::fprintf(stderr, "%s: error: %s\n", program_.c_str(), why.c_str());
        std::fputs(usage().c_str(), stderr);
        std::exit(2);
    }

    // Creates the directory named by option (value dir), refusing it when that fails.
    void make_directory(const std::string& option, const std::string& dir) const
    {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error)
            fail(option + ": cannot create " + dir + ": " + error.message());
    }

    std::string usage() const
    {
        const std::string head = "usage: " + program_;
        std::vector<std::string> synopsis;
        std::string lines;
        for (const Arg& a : args_) {
            if (!a.name.empty())
                synopsis.push_back("[" + a.name + " " + a.meta + "]");
            const std::string left = "  " + (a.name.empty() ? a.meta : a.name + " " + a.meta);
            lines += left + std::string(left.size() < kHelpColumn ? kHelpColumn - left.size() : 1, ' ') +
                     filled(words_of(a.help + note(a)), std::max(left.size() + 1, kHelpColumn), kHelpColumn) + "\n";
        }
        if (positional_count() != 0)
            synopsis.push_back(positional_synopsis());
        return head + " " + filled(synopsis, head.size() + 1, head.size() + 1) + "\n\n" +
               filled(words_of(about_), 0, 0) + "\n\n" + lines + "  -h, --help" + std::string(kHelpColumn - 12, ' ') +
               "print this help and exit\n";
    }

private:
    struct Arg {
        std::string name; // "--name" for an option, empty for a positional
        std::string meta;
        std::string help;
        std::string shown_default; // never shown for a positional: its help says what its absence means
        std::string limits;
        std::function<std::string(const std::string&)> take;
    };

    Args& add(const std::string& spec, const std::string& help, std::string shown_default, std::string limits,
              std::function<std::string(const std::string&)> take)
    {
        const size_t space = spec.find(' ');
        const bool option = space != std::string::npos;
        args_.push_back({option ? spec.substr(0, space) : "", option ? spec.substr(space + 1) : spec, help,
                         option ? std::move(shown_default) : "", std::move(limits), std::move(take)});
        return *this;
    }

    // " (default D; LIMITS)" after a help text, or what part of it there is.
    static std::string note(const Arg& a)
    {
        std::string text = a.shown_default.empty() ? a.limits : "default " + a.shown_default;
        if (!a.shown_default.empty() && !a.limits.empty())
            text += "; " + a.limits;
        return text.empty() ? "" : " (" + text + ")";
    }

    static std::vector<std::string> words_of(const std::string& text)
    {
        std::istringstream in(text);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        return words;
    }

    // pieces joined by spaces in lines of at most kUsageWidth columns: the first line goes
    // on from column start, the others begin at column indent.
    static std::string filled(const std::vector<std::string>& pieces, size_t start, size_t indent)
    {
        std::string out;
        size_t column = start;
        for (const std::string& piece : pieces) {
            if (!out.empty() && out.back() != '\n' && column + 1 + piece.size() > kUsageWidth) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
            } else if (!out.empty()) {
                out += ' ';
                ++column;
            }
            out += piece;
            column += piece.size();
        }
        return out;
    }

    // "--name", "--name=VALUE" or "-x"; "-" and "-5" are values.
    static bool is_option(const std::string& arg)
    {
        return arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
    }

    // Takes the value of option arg: after its '=', else next (then i moves past it).
    void take_option(const std::string& arg, const char* next, int& i) const
    {
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const Arg* option = find_option(name);
        if (!option)
            fail("unknown option " + name);
        if (eq != std::string::npos)
            return take(*option, arg.substr(eq + 1));
        if (!next)
            fail(name + " needs a value (" + option->meta + ")");
        ++i;
        take(*option, next);
    }

    template <class T>
    static constexpr long long largest()
    {
        return static_cast<long long>(
            std::min<unsigned long long>(std::numeric_limits<T>::max(), std::numeric_limits<long long>::max()));
    }

    const Arg* find_option(const std::string& name) const
    {
        for (const Arg& a : args_)
            if (!a.name.empty() && a.name == name)
                return &a;
        return nullptr;
    }

    size_t positional_count() const
    {
        return static_cast<size_t>(
            std::count_if(args_.begin(), args_.end(), [](const Arg& a) { return a.name.empty(); }));
    }

    // "[A B]" when together, else "[A [B]]".
    std::string positional_synopsis() const
    {
        std::string text, closing;
        for (const Arg& a : args_) {
            if (!a.name.empty())
                continue;
            const bool first = text.empty();
            text += first ? "[" + a.meta : together_ ? " " + a.meta : " [" + a.meta;
            closing += "]";
        }
        return text + (together_ ? "]" : closing);
    }

    void take_positional(size_t index, const std::string& text) const
    {
        for (const Arg& a : args_)
            if (a.name.empty() && index-- == 0)
                return take(a, text);
        fail("unexpected argument '" + text + "'");
    }

    void take(const Arg& a, const std::string& text) const
    {
        const std::string why = a.take(text);
        if (!why.empty())
            fail((a.name.empty() ? a.meta : a.name) + ": " + why);
    }

    static constexpr size_t kUsageWidth = 80;
    static constexpr size_t kHelpColumn = 22;

    std::string about_;
    std::string program_ = "bench";
    std::vector<Arg> args_;
    bool together_ = false;
};

} // namespace cli
