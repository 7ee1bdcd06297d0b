#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "utils/tools/ExecutePath.h"
#include "utils/tools/PESGeometry.h"

void bindModuleFunctions(py::module_& m)
{
    m.def("set_current_execute_path", &Vessan::set_current_execute_path);

    m.def("get_PES_geoms", &Vessan::get_PES_geoms);
}
