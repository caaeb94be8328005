// The channel classes QuantumChannel, Chi, Choi, SuperOp and PTM. Each class
// gets one constructor per source representation; their order, and the order
// of the other members, is the order in which overloads are tried.

#include "bindings.h"

#include "channel_helpers.h"

namespace statekit {

void register_channels(py::module_& m)
{
    using namespace channel_helpers;
    py::class_<QuantumChannel>(m, "QuantumChannel");

    py::class_<Chi> chi(m, "Chi");
    def_from<Chi, Chi, Choi, PTM, SuperOp, Kraus>(chi);
    def_evolve(chi);
    def_eq(chi, "Chi");
    def_dims(chi, "\n@brief Get the output dimension of the QuantumChannel\n\n@return size_t the output dimension of "
                  "the QuantumChannel\n");
    chi.def(
        "ndarray",
        [](const Chi& self) {
            return matrix_to_ndarray(self, Tavrin3::DenseOperation::ChannelView, channel_qubits(self));
        },
        "\n@brief Return internal data as a numpy.ndarray.\n@return numpy.ndarray The internal data.\n            ");
    def_str(chi);

    py::class_<Choi> choi(m, "Choi");
    def_from<Choi, Kraus, Choi, PTM, Chi, SuperOp>(choi);
    def_eq(choi, "Choi");
    def_evolve(choi);
    def_dims(choi);
    def_str(choi);

    py::class_<SuperOp> superop(m, "SuperOp");
    def_from<SuperOp, Choi, SuperOp, Chi, PTM, Kraus>(superop);
    def_evolve(superop);
    def_eq(superop, "SuperOp");
    def_dims(superop);
    def_str(superop);

    py::class_<PTM> ptm(m, "PTM");
    def_from<PTM, Choi, PTM, Chi, SuperOp, Kraus>(ptm);
    def_evolve(ptm);
    def_eq(ptm, "PTM", "state");
    def_dims(ptm);
    def_str(ptm);
}

} // namespace statekit
