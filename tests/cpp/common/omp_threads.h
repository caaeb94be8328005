#pragma once
// Sets the OpenMP thread count for a scope and restores the previous one.
#include "QuantumInformation/SingleOmpThread.h"

namespace sim_test {

using ScopedOmpThreads = Tavrin3::QuantumInformation::OmpThreadLimit;

} // namespace sim_test
