/*
 * Two registration functions with empty bodies, so the module passed in gains nothing.
 */
#include "bindings.h"
namespace statekit {
void register_channels(py::module_&) {}
void register_kraus(py::module_&) {}
}
