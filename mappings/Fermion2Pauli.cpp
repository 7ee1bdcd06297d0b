/*
 * Dispatches a fermion operator to one of four qubit mappings by kind, with one template serving
 * complex and variational coefficients alike.
 */
#include "mappings/Mappings.h"

namespace Vessan {

namespace {

template <class T>
PauliOp<T> selectMapping(const FermionOp<T>& fermion, MappingType kind)
{
    switch (kind) {
    case Jordan_Wigner:
        return JordanWignerTransform(fermion);
    case Parity:
        return ParityTransform(fermion);
    case Bravyi_Kitaev:
        return BravyiKitaevTransform(fermion);
    case SegmentParity:
        // Largest index 5 gives 6 modes and segments 2, 3; without modes, size_t(-1) + 1 wraps to
        // 0.
        return SegmentParityTransform(fermion, defaultSegmentList(fermion.get_max_index() + 1));
    }
    return PauliOp<T>();
}

} // namespace

PauliOperator fermion2pauli(const FermionOperator& fermion, MappingType kind) { return selectMapping(fermion, kind); }

VarPauliOperator fermion2pauli(const VarFermionOperator& fermion, MappingType kind)
{
    return selectMapping(fermion, kind);
}

} // namespace Vessan
