#pragma once
// Gate class names to gate-type codes and back.
#include <map>
#include <string>

#include "Core/Foundation/GateType.h"

namespace Vessan {

class TransformQGateType
{
public:
    static TransformQGateType& getInstance();

    // Both fail with "gate name is not support" for a name or type without an entry.
    GateType operator[](std::string name);
    std::string operator[](GateType type);

private:
    TransformQGateType();

    std::map<std::string, GateType> m_qgate_type_map;
};

} // namespace Vessan
