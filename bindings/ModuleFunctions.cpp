#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "utils/LoggerHolder.h"
#include "utils/tools/ExecutePath.h"
#include "utils/tools/PESGeometry.h"

void bindModuleFunctions(py::module_& m)
{
    m.def("set_current_execute_path", &Vessan::set_current_execute_path);
    m.def("set_log_levels", &set_log_levels);

    m.def("get_PES_geoms", &Vessan::get_PES_geoms);
}
