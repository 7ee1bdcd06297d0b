#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "algorithms/Zarnex.h"
#include "utils/LoggerHolder.h"
#include "utils/tools/ExecutePath.h"
#include "utils/tools/OperatorText.h"
#include "utils/tools/PESGeometry.h"

void bindModuleFunctions(py::module_& m)
{
    m.def("set_current_execute_path", &Vessan::set_current_execute_path);
    m.def("set_log_levels", &set_log_levels);
    m.def("directly_run_config", &Vessan::directly_run_config);
    m.def("get_PES_geoms", &Vessan::get_PES_geoms);
}

void bindOperatorLoading(py::module_& m)
{
    m.def("load_fermion_from_string", [](std::string text) {
        return Vessan::loadOperatorFromString<Vessan::FermionOperator>(text);
    });
    m.def("load_pauli_from_string", [](std::string text) {
        return Vessan::loadOperatorFromString<Vessan::PauliOperator>(text);
    });
}
