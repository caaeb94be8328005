#ifndef STATEKIT_TESTS_COMMON_REFUSAL_TEXT_H
#define STATEKIT_TESTS_COMMON_REFUSAL_TEXT_H

// The text of a memory refusal, shared by the tests of what each operation may
// allocate.

#include <exception>
#include <functional>
#include <new>
#include <string>

// The text of the std::bad_alloc f throws, "<no exception>", or a marker text for
// any other exception.
inline std::string refusal_text(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::bad_alloc& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<another exception: ") + e.what() + ">";
    }
    return "<no exception>";
}

#endif
