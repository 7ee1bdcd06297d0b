#include "Components/OptLib/Slsqp.h"

namespace Vessan {

// Placeholder until the algorithm lands: refuses every run.
optlib_result slsqp_minimize(unsigned, optlib_func, void*, unsigned, optlib_constraint*, unsigned,
                             optlib_constraint*, const double*, const double*, double*, double*,
                             optlib_stopping* stop, bool, std::string)
{
    optlib_stop_msg(stop, "SLSQP is not built yet");
    return OPTLIB_FAILURE;
}

} // namespace Vessan
