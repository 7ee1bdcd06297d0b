#pragma once
// The text of the std::invalid_argument a call raises.
#include <functional>
#include <stdexcept>
#include <string>

namespace OperatorTests {

inline std::string invalidArgumentText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no invalid_argument>";
}

} // namespace OperatorTests
