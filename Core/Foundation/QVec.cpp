/*
 * Adds bounds-checked indexing and a duplicate-free append to the qubit pointer list.
 */
#include "Core/Foundation/QVec.h"

#include <algorithm>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"

namespace Vessan {

QVec::reference QVec::operator[](size_type pos)
{
    if (pos >= size())
        VESSAN_THROW(std::invalid_argument, "Vessan::QVec::operator []", "pos overflow");
    return Base::operator[](pos);
}

QVec::const_reference QVec::operator[](size_type pos) const
{
    if (pos >= size())
        VESSAN_THROW(std::invalid_argument, "Vessan::QVec::operator []", "pos overflow");
    return Base::operator[](pos);
}

void QVec::appendUnique(QVec other)
{
    // The check runs against the list as it grows, so repeats within other are dropped too:
    // addresses {0, 1} plus {1, 2, 2} give {0, 1, 2}.
    for (Qubit* qubit : other) {
        const std::size_t address = qubit->getQubitAddr();
        const bool present = std::any_of(begin(), end(), [address](const Qubit* held) {
            return held->getQubitAddr() == address;
        });
        if (!present)
            push_back(qubit);
    }
}

} // namespace Vessan
