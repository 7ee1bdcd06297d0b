// The enums registered before the ansatz bindings: initial-parameter and machine kinds.
#include "bindings/Bindings.h"

#include "algorithms/Zarnex.h"

// Neither enum calls export_values, so Python reaches a member through its type, as in
// InitParaType.Zero, and the module namespace gains no bare names.
void declareEnums(py::module_& m)
{
    // py::arithmetic adds ordering comparisons to the equality that py::enum_ gives by itself.
    py::enum_<Vessan::InitParaType>(m, "InitParaType",
                                    "Initial VQE parameters: MP2 amplitudes, Zero, or input (given).",
                                    py::arithmetic())
        .value("MP2", Vessan::InitParaType::MP2)
        .value("Zero", Vessan::InitParaType::Zero)
        .value("input", Vessan::InitParaType::input);

    // module_local keeps this registration private to the extension, so another pybind11 module in
    // the same interpreter can register the same C++ type without a clash.
    py::enum_<Vessan::QMachineType>(m, "QMachineType",
                                    "Machines: CPU (multi-threaded state vector), GPU (refused: no GPU back end),\n"
                                    "CPU_SINGLE_THREAD, NOISE (noisy state vector), Ostrel (cloud chip).",
                                    py::arithmetic(), py::module_local())
        .value("CPU", Vessan::CPU)
        .value("GPU", Vessan::GPU)
        .value("CPU_SINGLE_THREAD", Vessan::CPU_SINGLE_THREAD)
        .value("NOISE", Vessan::NOISE)
        .value("Ostrel", Vessan::Ostrel);
}
