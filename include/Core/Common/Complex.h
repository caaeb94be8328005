#pragma once
// The core's one name for a complex amplitude or matrix entry.
#include <complex>

namespace Tavrin3 {

using cplx = std::complex<double>;

} // namespace Tavrin3
