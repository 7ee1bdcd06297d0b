// Module initialisation: pybind11's entry point checks the interpreter version
// against the one the module was compiled for before anything is registered.
#include "bindings/Bindings.h"

#include "Core/Foundation/ExecutePath.h"

void bindModule(py::module_& m)
{
    Vessan::currentExecutePath = Vessan::getExecutableDir();
    m.doc() = "pyzarnex";
    // The module functions first take and return builtin types only.
    bindModuleFunctions(m);
    declareEnums(m);
    declareAnsatz(m);
    declareDriver(m);
    declareOperatorLoading(m);
    declareMole(m);
    declareOperators(m);
    declareOptimizer(m);
    declareMapping(m);
    bindAnsatz(m);
    bindDriver(m);
    bindOperatorLoading(m);
    bindMole(m);
    bindOperators(m);
    bindOptimizer(m);
    bindMapping(m);
}

PYBIND11_MODULE(pyzarnex, m)
{
    bindModule(m);
}
