#include "Components/OptLib/Lbfgs.h"

namespace Vessan {

optlib_result lbfgs_minimize(unsigned, optlib_func, void*, const double*, const double*, double*, double*,
                             optlib_stopping* stop, int, bool, std::string)
{
    optlib_stop_msg(stop, "L-BFGS is not built yet");
    return OPTLIB_FAILURE;
}

} // namespace Vessan
