// A program of someone else's that uses the core: the unitary of a Bell-pair
// circuit, compared with the matrix worked out by hand. Built by the README's
// two recipes (add_subdirectory and a plain g++ line); exits 0 when they agree.
#include <cmath>
#include <complex>
#include <cstdio>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "QuantumInformation/Unitary.h"

int main()
{
    using namespace Tavrin3;
    QCircuit circuit;
    circuit << H(0) << CNOT(0, 1);
    const QuantumInformation::Unitary unitary(circuit);

    // H on qubit 0, then CNOT from qubit 0 to qubit 1 (qubit 0 is the low bit):
    // column j is the image of |j>, scaled by 1/sqrt(2).
    const double expected[4][4] = {{1, 1, 0, 0}, {0, 0, 1, -1}, {0, 0, 1, 1}, {1, -1, 0, 0}};
    const double s = 1 / std::sqrt(2.0);
    double worst = 0;
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c)
            worst = std::fmax(worst, std::abs(unitary.at(r, c) - std::complex<double>(expected[r][c] * s)));
    std::printf("Bell circuit unitary: largest difference from the hand-worked matrix %.1e\n", worst);
    return worst < 1e-12 ? 0 : 1;
}
