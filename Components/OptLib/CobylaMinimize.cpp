#include "Components/OptLib/Cobyla.h"

namespace Vessan {

optlib_result cobyla_minimize(unsigned, optlib_func, void*, unsigned, optlib_constraint*, unsigned,
                              optlib_constraint*, const double*, const double*, double*, double*,
                              optlib_stopping* stop, const double*, bool, std::string)
{
    optlib_stop_msg(stop, "COBYLA is not built yet");
    return OPTLIB_FAILURE;
}

} // namespace Vessan
