// The channel classes QuantumChannel, Chi, Choi, SuperOp and PTM. Each class
// gets one constructor per source representation; their order, and the order
// of the other members, is the order in which overloads are tried.

#include "bindings.h"

#include "channel_helpers.h"

namespace statekit {

void register_channels(py::module_& m) {
    using namespace channel_helpers;
    py::class_<QuantumChannel>(m, "QuantumChannel");

    py::class_<Chi> chi(m, "Chi");
    def_from<Chi, Chi>(chi, "Chi", "Chi");
    def_from<Chi, Choi>(chi, "Chi", "Choi");
    def_from<Chi, PTM>(chi, "Chi", "PTM");
    def_from<Chi, SuperOp>(chi, "Chi", "SuperOp");
    def_from<Chi, Kraus>(chi, "Chi", "Kraus");
    def_evolve(chi);
    def_eq(chi, "Chi");
    def_dims(chi, "\n@brief Get the output dimension of the QuantumChannel\n\n@return size_t the output dimension of the QuantumChannel\n");
    chi.def(
        "ndarray", [](const Chi& self) { return matrix_to_ndarray(self); },
        "\n@brief Return internal data as a numpy.ndarray.\n@return numpy.ndarray The internal data.\n            ");
    def_str(chi);

    py::class_<Choi> choi(m, "Choi");
    def_from<Choi, Kraus>(choi, "Choi", "Kraus");
    def_from<Choi, Choi>(choi, "Choi", "Choi");
    def_from<Choi, PTM>(choi, "Choi", "PTM");
    def_from<Choi, Chi>(choi, "Choi", "Chi");
    def_from<Choi, SuperOp>(choi, "Choi", "SuperOp");
    def_eq(choi, "Choi");
    def_evolve(choi);
    def_dims(choi);
    def_str(choi);

    py::class_<SuperOp> superop(m, "SuperOp");
    def_from<SuperOp, Choi>(superop, "SuperOp", "Choi");
    def_from<SuperOp, SuperOp>(superop, "SuperOp", "SuperOp");
    def_from<SuperOp, Chi>(superop, "SuperOp", "Chi");
    def_from<SuperOp, PTM>(superop, "SuperOp", "PTM");
    def_from<SuperOp, Kraus>(superop, "SuperOp", "Kraus");
    def_evolve(superop);
    def_eq(superop, "SuperOp");
    def_dims(superop);
    def_str(superop);

    py::class_<PTM> ptm(m, "PTM");
    def_from<PTM, Choi>(ptm, "PTM", "Choi");
    def_from<PTM, PTM>(ptm, "PTM", "PTM");
    def_from<PTM, Chi>(ptm, "PTM", "Chi");
    def_from<PTM, SuperOp>(ptm, "PTM", "SuperOp");
    def_from<PTM, Kraus>(ptm, "PTM", "Kraus");
    def_evolve(ptm);
    def_eq(ptm, "PTM", "state");
    def_dims(ptm);
    def_str(ptm);
}

} // namespace statekit
