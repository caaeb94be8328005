// The extension module statekit: its entry point and the module body, which
// registers every function, class and enumeration in a fixed order (overloads
// are tried in the order they were added, and a signature names a class by its
// Python name only when it was registered earlier).

#include "bindings.h"

#include <functional>
#include <memory>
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

// The tests' seam for the memory this module's checks see (the core's
// UsableMemoryForTesting in this module's own copy of the core):
// `with statekit._usable_memory_for_testing(bytes, resident_bytes):` sets it for
// the block. Private: not part of the API.
class UsableMemoryBlock {
public:
    UsableMemoryBlock(double bytes, double resident_bytes) : bytes_(bytes), resident_bytes_(resident_bytes) {}
    void enter() { memory_ = std::make_unique<Tavrin3::UsableMemoryForTesting>(bytes_, resident_bytes_); }
    void exit() { memory_.reset(); }

private:
    double bytes_;
    double resident_bytes_;
    std::unique_ptr<Tavrin3::UsableMemoryForTesting> memory_;
};

void register_test_seam(py::module_& m)
{
    py::class_<UsableMemoryBlock>(m, "_UsableMemoryForTesting", py::module_local())
        .def("__enter__", [](UsableMemoryBlock& self) { self.enter(); })
        .def("__exit__", [](UsableMemoryBlock& self, const py::args&) { self.exit(); });
    m.def(
        "_usable_memory_for_testing",
        [](double bytes, double resident_bytes) { return UsableMemoryBlock(bytes, resident_bytes); },
        py::arg("bytes"), py::arg("resident_bytes") = -1.0);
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
    register_test_seam(m);
}

} // namespace statekit

// The entry point PyInit_statekit: version check, module object, then the body.
PYBIND11_MODULE(statekit, m)
{
    statekit::init_statekit_module(m);
}
