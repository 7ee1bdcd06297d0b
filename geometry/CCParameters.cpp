/*
 * Turns closed-shell doubles amplitudes T(i,j,a,b) into a flat list of starting parameters and
 * prepares the tensors they are read from. getCCParaNum gives the length of the list.
 * getParaFromAmplitudes allocates that many zeros and lets one of two writers fill them in a fixed
 * order, so the loops of the writers and the count formula must change together. activeAmplitudes
 * cuts out the block of an active space beforehand, while rotateAmplitudes works on its own and
 * carries a tensor into another orbital basis.
 */
#include "geometry/CCParameters.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Appends values in order and ignores whatever would fall past the end.
class ParameterWriter
{
public:
    explicit ParameterWriter(std::vector<double>& out) : m_out(out) {}
    void put(double value)
    {
        if (m_next < m_out.size())
            m_out[m_next] = value;
        ++m_next;
    }

private:
    // Held by reference, so the vector must outlive the writer.
    std::vector<double>& m_out;
    std::size_t m_next = 0;
};

// T(i,j,a,b), or 0 outside the tensor's extents.
double amplitude(const Eigen::Tensor<double, 4>& T, int i, int j, int a, int b)
{
    // Only the upper ends are tested, so callers must pass indices that are not negative.
    if (i >= T.dimension(0) || j >= T.dimension(1) || a >= T.dimension(2) || b >= T.dimension(3))
        return 0.0;
    return T(i, j, a, b);
}

// Lists each independent amplitude once, relying on T(i,j,a,b) = T(j,i,b,a), which makes (i,i,b,a)
// repeat (i,i,a,b) and (j,i,a,a) repeat (i,j,a,a). For nocc = nvir = 2 the four loops write 4 + 2
// + 2 + 2 = 10 values.
void writeRestricted(const Eigen::Tensor<double, 4>& T, int nocc, int nvir, ParameterWriter& out)
{
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a)
            out.put(amplitude(T, i, i, a, a));
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a)
            for (int b = a + 1; b < nvir; ++b)
                out.put(amplitude(T, i, i, a, b));
    for (int i = 0; i < nocc; ++i)
        for (int j = i + 1; j < nocc; ++j)
            for (int a = 0; a < nvir; ++a)
                out.put(amplitude(T, i, j, a, a));
    for (int i = 0; i < nocc; ++i)
        for (int j = i + 1; j < nocc; ++j)
            for (int a = 0; a < nvir; ++a)
                for (int b = a + 1; b < nvir; ++b) {
                    out.put(amplitude(T, i, j, a, b));
                    out.put(amplitude(T, i, j, b, a));
                }
}

// Keeps the block order of writeRestricted but gives spin partners a slot each, although they
// share a value in a closed shell. For nocc = nvir = 2 it writes 4 + 4 + 4 + 6 = 18 values.
void writeUnrestricted(const Eigen::Tensor<double, 4>& T, int nocc, int nvir, ParameterWriter& out)
{
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a)
            out.put(amplitude(T, i, i, a, a));
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a)
            for (int b = a + 1; b < nvir; ++b) {
                const double t = amplitude(T, i, i, a, b);
                out.put(t);
                out.put(t);
            }
    for (int i = 0; i < nocc; ++i)
        for (int j = i + 1; j < nocc; ++j)
            for (int a = 0; a < nvir; ++a) {
                const double t = amplitude(T, i, j, a, a);
                out.put(t);
                out.put(t);
            }
    for (int i = 0; i < nocc; ++i)
        for (int j = i + 1; j < nocc; ++j)
            for (int a = 0; a < nvir; ++a)
                for (int b = a + 1; b < nvir; ++b) {
                    const double ab = amplitude(T, i, j, a, b);
                    const double ba = amplitude(T, i, j, b, a);
                    // The difference ab - ba is the same-spin amplitude, written once per spin.
                    // With ab = 0.05 and ba = 0.02 the six values are 0.05, 0.05, 0.02, 0.02,
                    // 0.03, 0.03.
                    for (double value : {ab, ab, ba, ba, ab - ba, ab - ba})
                        out.put(value);
                }
}

} // namespace

int getCCParaNum(std::string level, int nocc, int nvir, bool restricted)
{
    // Products are formed in 64 bits so that no intermediate overflows.
    const long long d = static_cast<long long>(nocc) * nvir;
    long long count = 0;
    if (level.find('D') != std::string::npos) {
        // For nocc = nvir = 2, d is 4: restricted gives 4 * 5 / 2 = 10, and unrestricted has x = 2
        // * 5 - 2 = 8 and gives 4 * 9 / 2 = 18, as many as the writers produce.
        const long long x = restricted ? d : static_cast<long long>(nocc) * (3LL * nvir - 1) - nvir;
        count = d * (x + 1) / 2;
    }
    if (level.find('S') != std::string::npos)
        count += restricted ? d : 2 * d;
    return static_cast<int>(count);
}

std::vector<double> getParaFromAmplitudes(Eigen::Tensor<double, 4> T, int nocc, int nvir, int count,
                                          bool restricted)
{
    // A negative count gives an empty list. Slots the writer does not reach stay 0: a restricted
    // "SD" list for nocc = nvir = 2 has 14 entries, and the 10 doubles leave the last 4 at 0.
    std::vector<double> para(static_cast<std::size_t>(std::max(count, 0)), 0.0);
    ParameterWriter out(para);
    if (restricted)
        writeRestricted(T, nocc, nvir, out);
    else
        writeUnrestricted(T, nocc, nvir, out);
    return para;
}

Eigen::Tensor<double, 4> activeAmplitudes(const Eigen::Tensor<double, 4>& T, int first, int nocc, int nvir)
{
    // Only the occupied indices are shifted by first; the virtual ones start at T's own first
    // virtual. Entries beyond T, or the whole block when first is negative, become 0.
    Eigen::Tensor<double, 4> A(std::max(nocc, 0), std::max(nocc, 0), std::max(nvir, 0), std::max(nvir, 0));
    for (int b = 0; b < nvir; ++b)
        for (int a = 0; a < nvir; ++a)
            for (int j = 0; j < nocc; ++j)
                for (int i = 0; i < nocc; ++i)
                    A(i, j, a, b) = first < 0 ? 0.0 : amplitude(T, first + i, first + j, a, b);
    return A;
}

Eigen::Tensor<double, 4> rotateAmplitudes(const Eigen::Tensor<double, 4>& T, const Eigen::MatrixXd& occ,
                                          const Eigen::MatrixXd& vir)
{
    using Map = Eigen::Map<Eigen::MatrixXd>;
    const Eigen::Index o = T.dimension(0), v = T.dimension(2);
    if (T.dimension(1) != o || T.dimension(3) != v || occ.rows() != o || occ.cols() != o || vir.rows() != v ||
        vir.cols() != v)
        throw std::invalid_argument("rotateAmplitudes: the overlaps do not fit the amplitudes");
    // The four steps alternate between A and B, so source and target never overlap, as noalias()
    // requires.
    Eigen::Tensor<double, 4> A = T, B(o, o, v, v);
    // One index at a time, each a matrix product over that index.
    Map(B.data(), o, o * v * v).noalias() = occ.transpose() * Map(A.data(), o, o * v * v);
    // With i and j running fastest, the o by o slice of the s-th (a,b) pair starts at s * o * o.
    for (Eigen::Index s = 0; s < v * v; ++s)
        Map(A.data() + s * o * o, o, o).noalias() = Map(B.data() + s * o * o, o, o) * occ;
    for (Eigen::Index b = 0; b < v; ++b)
        Map(B.data() + b * o * o * v, o * o, v).noalias() = Map(A.data() + b * o * o * v, o * o, v) * vir;
    Map(A.data(), o * o * v, v).noalias() = Map(B.data(), o * o * v, v) * vir;
    return A;
}
