// The extension module statekit: its entry point and the module body, which
// registers every function, class and enumeration in a fixed order (overloads
// are tried in the order they were added, and a signature names a class by its
// Python name only when it was registered earlier).

#include "bindings.h"

#include <functional>
#include <variant>

namespace statekit {
namespace {

// The texts that the core's callers see for the standard exceptions whose
// wording differs between standard libraries.
void translate_std_exceptions(std::exception_ptr p)
{
    try {
        if (p)
            std::rethrow_exception(p);
    } catch (const std::bad_function_call&) {
        PyErr_SetString(PyExc_RuntimeError, "bad function call");
    } catch (const std::bad_variant_access&) {
        PyErr_SetString(PyExc_RuntimeError, "bad variant access");
    }
}

} // namespace

void init_statekit_module(py::module_& m)
{
    prepare_input_sizing();
    py::register_local_exception_translator(&translate_std_exceptions);
    register_functions(m);
    register_matrix(m);
    register_channels(m);
    register_kraus(m);
    register_states(m);
}

} // namespace statekit

// The entry point PyInit_statekit: version check, module object, then the body.
PYBIND11_MODULE(statekit, m)
{
    statekit::init_statekit_module(m);
}
