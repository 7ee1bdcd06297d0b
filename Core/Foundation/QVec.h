#pragma once
// The list of qubits a gate, circuit or ansatz acts on. It holds the machine's
// qubit handles without owning them; equal pointers are the same qubit.
#include <cstddef>
#include <vector>

#include "Core/Foundation/QubitInterface.h"

namespace Vessan {

class QVec : public std::vector<Qubit*>
{
    using Base = std::vector<Qubit*>;

public:
    using Base::Base;
    QVec() = default;
    QVec(const Base& other) : Base(other) {}

    // Bounds-checked: a position at or past the end throws "pos overflow".
    reference operator[](size_type pos);
    const_reference operator[](size_type pos) const;

    // Appends the qubits of other whose physical address is not yet in this list.
    void appendUnique(QVec other);
};

} // namespace Vessan
