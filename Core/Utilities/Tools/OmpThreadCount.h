#pragma once
// The OpenMP thread count for the length of a scope: the caller's count is put
// back however the scope ends (a return, an exception, an interrupted run).
#include <omp.h>

namespace Vessan {

class OmpThreadCount
{
public:
    OmpThreadCount() : m_previous(omp_get_max_threads()) {}
    explicit OmpThreadCount(int threads) : OmpThreadCount() { omp_set_num_threads(threads); }
    ~OmpThreadCount() { omp_set_num_threads(m_previous); }
    OmpThreadCount(const OmpThreadCount&) = delete;
    OmpThreadCount& operator=(const OmpThreadCount&) = delete;

private:
    int m_previous;
};

} // namespace Vessan
