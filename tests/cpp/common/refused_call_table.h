#pragma once
// Rows of a table of refused calls: each builds an object in a known state,
// makes a call that is refused, checks the exact exception type and text, then
// that the object's image (every field it shows its callers) is as it was, and
// that one operation still works on it afterwards.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <typeinfo>

namespace refused_call_table {

struct RefusedCall {
    const char* member;
    std::function<void()> check;
};

// call must throw exactly E (not a subclass, not a base) with exactly `text`.
template <class E>
void expect_refusal(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
    } catch (const std::exception& e) {
        EXPECT_TRUE(typeid(e) == typeid(E)) << "thrown: " << typeid(e).name() << ", expected: " << typeid(E).name();
        EXPECT_EQ(e.what(), text);
        return;
    }
    ADD_FAILURE() << "the call was not refused";
}

// A call made on an object; the object's type is taken from the row's start
// object only, so that plain lambdas can be given.
template <class T>
struct NotDeduced {
    using type = T;
};
template <class Obj>
using Action = std::function<void(typename NotDeduced<Obj>::type&)>;
template <class Obj>
using Image = std::function<std::string(const typename NotDeduced<Obj>::type&)>;

// A row: `start` is copied into a fresh object, `refused` is made on it, and
// `still_works` runs on it afterwards (it checks its own result); `image` writes
// out the object.
template <class E, class Obj>
RefusedCall refuses(const char* member, Image<Obj> image, const Obj& start, Action<Obj> refused, std::string text,
                    Action<Obj> still_works)
{
    return {member, [=] {
                Obj object = start;
                const std::string before = image(object);
                expect_refusal<E>([&] { refused(object); }, text);
                EXPECT_EQ(image(object), before);
                still_works(object);
            }};
}

} // namespace refused_call_table
