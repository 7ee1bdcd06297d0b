// Mapping with remembered term images: the operators are exactly those of the
// plain mappings, whatever the order of the operators the images are kept for.
#include <complex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mappings/Mappings.h"

namespace {

using Vessan::FermionOperator;
using Vessan::MappingType;
using Vessan::PauliOperator;
using Complex = std::complex<double>;

// Terms reach insertData in list order, and a text given twice is handed over twice. The operator
// list below relies on this for the pair of 4+ 0 terms at 0.3 and -0.3.
FermionOperator fermionOf(const std::vector<std::pair<std::string, Complex>>& terms)
{
    FermionOperator op;
    for (const auto& [text, c] : terms)
        op.insertData(text, c);
    return op;
}

// Same keys, structures and coefficients, bit for bit.
void expectIdentical(const PauliOperator& got, const PauliOperator& want)
{
    const auto a = got.data();
    const auto b = want.data();
    // ASSERT_EQ returns from this helper when the sizes differ, so the loop below cannot index
    // past the shorter list; the calling test still runs on. Entries are then compared position by
    // position, which makes their order part of the check, and EXPECT_EQ on the complex
    // coefficients allows no rounding difference.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first.second, b[i].first.second);
        EXPECT_EQ(a[i].first.first, b[i].first.first);
        EXPECT_EQ(a[i].second, b[i].second) << a[i].first.second;
    }
}

} // namespace

TEST(TermImageCache, CachedMappingsEqualThePlainOnes)
{
    // Coupled-cluster-like operators over six and over four modes, with the
    // structures recurring at other coefficients (and once cancelling).
    const std::vector<FermionOperator> operators = {
        fermionOf({{"3+ 2+ 0 1", {0.125, 0}}, {"4+ 0", {-0.3, 0}}, {"5+ 1", {0.7, 0.1}}, {"5+ 5", {0, 0}}}),
        fermionOf({{"3+ 2+ 0 1", {-1e-3, 0}}, {"5+ 1", {0.2, 0}}, {"4+ 0", {0.3, 0}}, {"5+ 5", {0, 0}}}),
        fermionOf({{"2+ 0", {1.5, 0}}, {"3+ 1", {-2.0, 0}}, {"3+ 2+ 1 0", {0.25, 0.5}}}),
        fermionOf({{"4+ 0", {0.3, 0}}, {"4+ 0", {-0.3, 0}}, {"3+ 2+ 0 1", {1.0 / 3.0, 0}}, {"5+ 5", {0, 0}}}),
    };
    const MappingType kinds[] = {Vessan::Jordan_Wigner, Vessan::Parity, Vessan::Bravyi_Kitaev,
                                 Vessan::SegmentParity};
    for (MappingType kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // One cache serves a whole mapping kind. In the first round it meets new structures as
        // well as recurring ones, and in the second round every operator has been mapped before,
        // so results from kept images face a fresh plain mapping too.
        Vessan::TermImageCache cache;
        for (int round = 0; round < 2; ++round)
            for (const FermionOperator& op : operators)
                expectIdentical(Vessan::fermion2pauli(op, kind, cache), Vessan::fermion2pauli(op, kind));
    }
}

TEST(TermImageCache, CustomSegmentsAreTheirOwnContext)
{
    const FermionOperator op = fermionOf({{"5+ 0", {0.5, 0}}, {"3+ 2+ 1 0", {0.25, 0}}});
    Vessan::TermImageCache cache;
    // The segments 2, 3 come back at the end, after 3, 2 and 6 have gone through the same cache.
    // Images kept for one segmentation and reused for another would show up as a difference here.
    for (const std::vector<std::size_t>& segments : {std::vector<std::size_t>{2, 3}, std::vector<std::size_t>{3, 2},
                                                     std::vector<std::size_t>{6}, std::vector<std::size_t>{2, 3}})
        expectIdentical(Vessan::SegmentParityTransform(op, segments, cache),
                        Vessan::SegmentParityTransform(op, segments));
}

// Threads mapping through one cache at once, its images made while others
// read them and its context switching between two mappings, get the plain
// mappings' operators.
TEST(TermImageCache, ThreadsMapThroughOneCacheAtOnce)
{
    const std::vector<FermionOperator> operators = {
        fermionOf({{"3+ 2+ 0 1", {0.125, 0}}, {"4+ 0", {-0.3, 0}}, {"5+ 1", {0.7, 0.1}}}),
        fermionOf({{"5+ 4+ 2 3", {-1e-3, 0}}, {"5+ 3", {0.2, 0}}, {"4+ 2", {0.3, 0}}}),
        fermionOf({{"2+ 0", {1.5, 0}}, {"3+ 1", {-2.0, 0}}, {"3+ 2+ 1 0", {0.25, 0.5}}}),
        fermionOf({{"4+ 1", {0.3, 0}}, {"5+ 4+ 0 1", {1.0 / 3.0, 0}}, {"5+ 5", {0, 0}}}),
    };
    for (const bool twoKinds : {false, true}) {
        SCOPED_TRACE(twoKinds ? "two mappings" : "one mapping");
        Vessan::TermImageCache cache;
        const int threads = 8, rounds = 40;
        // The outer vector has its final size before any thread starts, and thread t appends to
        // got[t] alone, so the results need no lock and the cache is the one object the threads
        // share for writing.
        std::vector<std::vector<PauliOperator>> got(threads);
        std::vector<std::thread> team;
        for (int t = 0; t < threads; ++t)
            team.emplace_back([&, t] {
                // Without twoKinds every thread uses Jordan_Wigner; with it the odd threads use
                // Parity, so both contexts compete for the cache. The operator index (t + r) % 4
                // starts neighbouring threads on different operators: thread 1 takes 1, 2, 3, 0
                // and so on.
                const MappingType kind = twoKinds && t % 2 ? Vessan::Parity : Vessan::Jordan_Wigner;
                for (int r = 0; r < rounds; ++r)
                    got[t].push_back(Vessan::fermion2pauli(operators[(t + r) % 4], kind, cache));
            });
        // Joining comes before any result is read; the comparisons then run on the main thread,
        // with kind and operator index derived again from t and r.
        for (std::thread& member : team)
            member.join();
        for (int t = 0; t < threads; ++t) {
            const MappingType kind = twoKinds && t % 2 ? Vessan::Parity : Vessan::Jordan_Wigner;
            for (int r = 0; r < rounds; ++r)
                expectIdentical(got[t][r], Vessan::fermion2pauli(operators[(t + r) % 4], kind));
        }
    }
}
