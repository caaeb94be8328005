#ifndef TAVRIN3_QUANTUMINFORMATION_CONJUGATE_H
#define TAVRIN3_QUANTUMINFORMATION_CONJUGATE_H
// Private to the layer: the one conjugate its matrices use.
#include <complex>

namespace Tavrin3 {
namespace QuantumInformation {

// Conjugate as (re, 0 - im): a zero imaginary part becomes +0.
inline std::complex<double> conj_pos(const std::complex<double>& v)
{
    return std::complex<double>(v.real(), 0.0 - v.imag());
}

} // namespace QuantumInformation
} // namespace Tavrin3
#endif
