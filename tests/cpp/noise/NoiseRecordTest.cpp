// Noise records and the gate-noise table: the outcome lists the builders make,
// their channels against textbook Kraus forms (Choi matrices), completeness,
// filing, look-up and draws.
#include <cmath>
#include <limits>
#include <random>

#include "Core/VirtualQuantumProcessor/NoiseQPU/GateNoiseTable.h"
#include "NoiseTestSupport.h"

namespace Vessan::noisetest {

namespace {

const qcomplex_t I1(0.0, 1.0);

// The first factor takes the high bits of both indices and the second the low bits: with two 2x2
// factors, r = 1 and s = 0 land in row 2. channelOf and onBoth build on this order, so swapping it
// would exchange the two qubits.
Matrix kron(const Matrix& a, const Matrix& b)
{
    const std::size_t da = dimOf(a), db = dimOf(b);
    Matrix c(da * db * da * db);
    for (std::size_t r = 0; r < da; ++r)
        for (std::size_t s = 0; s < db; ++s)
            for (std::size_t col = 0; col < da; ++col)
                for (std::size_t t = 0; t < db; ++t)
                    c[(r * db + s) * (da * db) + col * db + t] = a[r * da + col] * b[s * db + t];
    return c;
}

Matrix identity(std::size_t d)
{
    Matrix m(d * d, 0.0);
    for (std::size_t i = 0; i < d; ++i)
        m[i * d + i] = 1.0;
    return m;
}

// The record as a channel on its qubits: position 0 is the low bit.
Channel channelOf(const NoiseErrorRecord& record)
{
    Channel channel;
    const std::size_t d = std::size_t{1} << record.qubitNum;
    // A damping record has one outcome that holds the whole Kraus set, already as full-size
    // matrices. Each operator therefore enters with weight 1, and its own entries carry the
    // probability.
    if (record.model == DAMPING_KRAUS_OPERATOR) {
        for (const QStat& k : record.opLists.at(0)) {
            channel.weights.push_back(1.0);
            channel.ops.push_back(k);
        }
        return channel;
    }
    for (std::size_t k = 0; k < record.probabilities.size(); ++k) {
        Matrix onPositions[2] = {identity(2), identity(2)};
        for (std::size_t j = 0; j < record.opLists[k].size(); ++j)
            onPositions[record.qubitGroups[k][j]] = record.opLists[k][j];
        channel.weights.push_back(record.probabilities[k]);
        // Position 1 goes first because kron puts its first factor on the high bit. For one qubit
        // only slot 0 counts.
        channel.ops.push_back(d == 2 ? onPositions[0] : kron(onPositions[1], onPositions[0]));
    }
    return channel;
}

// Textbook one-qubit Kraus forms, written out independently of the builders.
Channel textbook(int model, double p)
{
    const Matrix i2 = identity(2), x = {0, 1, 1, 0}, y = {0, -I1, I1, 0}, z = {1, 0, 0, -1};
    switch (model) {
    // The second operator has its entry in row 0, column 1, so it moves amplitude from |1> to |0>.
    // The first shrinks what stays in |1> by sqrt(1 - p).
    case DAMPING_KRAUS_OPERATOR: return {{1, 1}, {{1, 0, 0, std::sqrt(1 - p)}, {0, std::sqrt(p), 0, 0}}};
    case DEPHASING_KRAUS_OPERATOR: return {{1 - p, p}, {i2, z}};
    case BITFLIP_KRAUS_OPERATOR: return {{1 - p, p}, {i2, x}};
    case BIT_PHASE_FLIP_OPRATOR: return {{1 - p, p}, {i2, y}};
    case PHASE_DAMPING_OPRATOR: return {{1, 1}, {{1, 0, 0, std::sqrt(1 - p)}, {0, 0, 0, std::sqrt(p)}}};
    // An empty channel must not reach choi, which reads the first operator. The depolarizing model
    // is compared through depolarizingChoi instead.
    default: return {};
    }
}

// The same channel acting on two qubits independently.
Channel onBoth(const Channel& one)
{
    Channel two;
    for (std::size_t a = 0; a < one.ops.size(); ++a)
        for (std::size_t b = 0; b < one.ops.size(); ++b) {
            // Independent choices multiply: dephasing with p = 0.2 gives 0.8 * 0.2 = 0.16 for a Z
            // on just one given qubit.
            two.weights.push_back(one.weights[a] * one.weights[b]);
            two.ops.push_back(kron(one.ops[a], one.ops[b]));
        }
    return two;
}

// rho -> (1 - p) rho + p I/d: Choi (1 - p) vec(I) vec(I)^dagger + p I/d.
Matrix depolarizingChoi(std::size_t d, double p)
{
    // The identity channel's Choi matrix has trace d, and the d * d diagonal terms p / d add p *
    // d, so the total stays d for every p. For d = 2 and p = 1 only a diagonal of 0.5 is left.
    Matrix c = scaled(choi({{1.0}, {identity(d)}}), 1 - p);
    for (std::size_t i = 0; i < d * d; ++i)
        c[i * d * d + i] += p / static_cast<double>(d);
    return c;
}

// The model is an int so that tests can loop over the numbers. A refused model, probability or
// qubit count leaves here as the exception of setNoiseModel.
NoiseErrorRecord built(int model, double p, unsigned qubits)
{
    NoiseErrorRecord record;
    record.setNoiseModel(static_cast<NOISE_MODEL>(model), p, qubits);
    return record;
}

} // namespace

// The raw lists are compared because a Choi matrix is a sum over outcomes and would not notice a
// changed order or a different split into factors.
TEST(NoiseRecord, BuildersMakeTheOutcomeLists)
{
    const QStat x = pauliX(), y = pauliY(), z = pauliZ(), i = pauliI();
    struct Case
    {
        int model;
        double p;
        unsigned qubits;
        std::vector<double> probabilities;
        std::vector<std::vector<QStat>> ops;
        // Positions within the gate's operand list, one for each matrix of the outcome. They are
        // not qubit addresses; those come in only when a table is asked for a draw.
        std::vector<std::vector<std::size_t>> groups;
    };
    // At p = 0.5 both sqrt(p) and sqrt(1 - p) equal s, so an entry that takes such a factor from
    // both qubits is s * s = 0.5.
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {BITFLIP_KRAUS_OPERATOR, 0.1, 1, {0.1, 0.9}, {{x}, {i}}, {{0}, {0}}},
        {PHASE_DAMPING_OPRATOR, 0.75, 1, {0.25, 0.75}, {{z}, {i}}, {{0}, {0}}},
        {BIT_PHASE_FLIP_OPRATOR, 0.3, 1, {0.3, 0.7}, {{y}, {i}}, {{0}, {0}}},
        {DEPOLARIZING_KRAUS_OPERATOR, 1.0, 1, {0.25, 0.25, 0.25, 0.25}, {{x}, {y}, {z}, {i}}, {{0}, {0}, {0}, {0}}},
        {DAMPING_KRAUS_OPERATOR, 0.0, 1, {1}, {{i, {0, 0, 0, 0}}}, {{0}}},
        {DAMPING_KRAUS_OPERATOR, 0.0, 2, {1}, {{identity(4)}}, {{0, 1}}},
        {DAMPING_KRAUS_OPERATOR, 0.5, 2, {1},
         {{{1, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 0.5},
           {0, s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0},
           {0, 0, s, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0},
           {0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
         {{0, 1}}},
        {DEPHASING_KRAUS_OPERATOR, 0.2, 2, {0.04, 0.16, 0.16, 0.64}, {{z, z}, {z}, {z}, {i}}, {{0, 1}, {1}, {0}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " p " + std::to_string(c.p));
        const NoiseErrorRecord record = built(c.model, c.p, c.qubits);
        // The sizes are asserted before the loops, since the indexing below would otherwise run
        // past a list that came out too short.
        ASSERT_EQ(record.probabilities.size(), c.probabilities.size());
        for (std::size_t k = 0; k < c.probabilities.size(); ++k)
            EXPECT_NEAR(record.probabilities[k], c.probabilities[k], 1e-15);
        ASSERT_EQ(record.opLists.size(), c.ops.size());
        for (std::size_t k = 0; k < c.ops.size(); ++k) {
            ASSERT_EQ(record.opLists[k].size(), c.ops[k].size());
            for (std::size_t j = 0; j < c.ops[k].size(); ++j)
                EXPECT_LT(maxDifference(record.opLists[k][j], c.ops[k][j]), 1e-15);
        }
        EXPECT_EQ(record.qubitGroups, c.groups);
    }
    // Two-qubit depolarizing: ordered by the second qubit's Pauli, then the first's.
    const NoiseErrorRecord depolarizing = built(DEPOLARIZING_KRAUS_OPERATOR, 0.32, 2);
    ASSERT_EQ(depolarizing.probabilities.size(), 16u);
    EXPECT_DOUBLE_EQ(depolarizing.probabilities[0], 0.02);
    // Each of the 15 outcomes with an error has 0.32 / 16 = 0.02, which leaves 0.7 for the
    // identity.
    EXPECT_DOUBLE_EQ(depolarizing.probabilities[15], 1 - 15 * 0.32 / 16);
    EXPECT_EQ(depolarizing.opLists[5], (std::vector<QStat>{y, x}));
    EXPECT_EQ(depolarizing.qubitGroups[5], (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(depolarizing.opLists[7], (std::vector<QStat>{y}));
    EXPECT_EQ(depolarizing.qubitGroups[7], (std::vector<std::size_t>{1}));
    EXPECT_EQ(depolarizing.opLists[15], (std::vector<QStat>{i}));
}

TEST(NoiseRecord, EveryBuiltChannelIsTracePreservingAndEqualsItsTextbookForm)
{
    for (int model = 0; model <= 5; ++model) {
        for (unsigned qubits : {1u, 2u}) {
            // The end points matter: at 0 and 1 some weights or operators vanish, and the sums
            // must still come out right.
            for (double p : {0.0, 0.013, 0.5, 0.97, 1.0}) {
                SCOPED_TRACE("model " + std::to_string(model) + " qubits " + std::to_string(qubits) + " p " +
                             std::to_string(p));
                const Channel channel = channelOf(built(model, p, qubits));
                const std::size_t d = std::size_t{1} << qubits;
                Matrix completeness(d * d, 0.0);
                // The weights are kept apart from the operators, so each product has to be scaled
                // here. The sum is the identity exactly when the channel preserves the trace.
                for (std::size_t k = 0; k < channel.ops.size(); ++k) {
                    const Matrix kk = multiply(adjoint(channel.ops[k]), channel.ops[k]);
                    for (std::size_t e = 0; e < kk.size(); ++e)
                        completeness[e] += channel.weights[k] * kk[e];
                }
                EXPECT_LT(maxDifference(completeness, identity(d)), 1e-12) << "sum of K^dagger K";
                // Two-qubit depolarizing mixes the pair jointly with I/4, which is not the product
                // of two one-qubit channels, so it needs its own formula. The other models act on
                // each qubit independently.
                const Matrix expected = model == DEPOLARIZING_KRAUS_OPERATOR
                                            ? depolarizingChoi(d, p)
                                            : choi(qubits == 1 ? textbook(model, p) : onBoth(textbook(model, p)));
                EXPECT_LT(maxDifference(choi(channel), expected), 1e-12) << "Choi matrix";
            }
        }
    }
}

TEST(NoiseRecord, RefusalsKeepWhatTheyShould)
{
    NoiseErrorRecord record = built(BITFLIP_KRAUS_OPERATOR, 0.1, 1);
    // NaN is tried as well because every ordered comparison with it is false, so a test for p < 0
    // or p > 1 alone would let it pass.
    for (double bad : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
        try {
            record.setNoiseModel(DEPOLARIZING_KRAUS_OPERATOR, bad, 2);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Error: noise prob range", e.what());
        }
        // An out-of-range probability is refused before any field is written: the record still
        // describes the one-qubit bit flip although two-qubit depolarizing was asked for.
        EXPECT_EQ(record.model, BITFLIP_KRAUS_OPERATOR);
        EXPECT_EQ(record.qubitNum, 1u);
        EXPECT_EQ(record.probabilities.size(), 2u);
    }
    struct Case
    {
        int model;
        unsigned qubits;
        const char* text;
    };
    // The probability passed is a valid 0.5, so the refusal must come from the model or the qubit
    // count. Both 0 and 3 qubits are out of range, and DECOHERENCE_KRAUS_OPERATOR is refused by
    // this setter although it is in the enumeration.
    for (const Case& c : {Case{DECOHERENCE_KRAUS_OPERATOR, 2, "Error: NOISE_MODEL"}, Case{-1, 1, "Error: NOISE_MODEL"},
                          Case{DAMPING_KRAUS_OPERATOR, 3, "Error: noise qubit num"},
                          Case{DEPOLARIZING_KRAUS_OPERATOR, 0, "Error: noise qubit num"},
                          Case{PHASE_DAMPING_OPRATOR, 3, "Error: noise qubit num"}}) {
        NoiseErrorRecord r = built(BITFLIP_KRAUS_OPERATOR, 0.1, 1);
        try {
            r.setNoiseModel(static_cast<NOISE_MODEL>(c.model), 0.5, c.qubits);
            ADD_FAILURE() << "accepted model " << c.model;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(c.text, e.what());
        }
        // Model and qubit count are stored before the test; the lists stay.
        EXPECT_EQ(r.model, c.model);
        EXPECT_EQ(r.qubitNum, c.qubits);
        EXPECT_EQ(r.probabilities, (std::vector<double>{0.1, 0.9}));
    }
}

TEST(NoiseRecord, CompareMatrixUpToPhase)
{
    const QStat i = pauliI();
    struct Case
    {
        QStat a, b;
        int expected;
    };
    const Case cases[] = {
        {{-1, 0, 0, -1}, i, 0},          {{2, 0, 0, 2}, i, -1},      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {{}, {}, 0},                      {i, {1, 0, 0, 0, 1}, -1},   {{0, I1, I1, 0}, pauliX(), 0},
        {{1, 0, 0, -1}, i, -1},           {{I1, 0, 0, I1 * (1 + 1e-12)}, i, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, compareMatrixUpToPhase(c.a, c.b, 1e-10));
}

TEST(GateNoiseTableTest, FilingLookUpAndDraws)
{
    // A bar closes every address, so {1, 2} and {12} cannot give the same key. The order is kept,
    // which makes {0, 1} and {1, 0} separate entries.
    EXPECT_EQ("0|1|", makeQubitKey({0, 1}));
    EXPECT_EQ("3|", makeQubitKey({3}));
    EXPECT_EQ("", makeQubitKey({}));
    std::mt19937_64 engine(5);

    GateNoiseTable table;
    const NoiseErrorRecord flip = built(BITFLIP_KRAUS_OPERATOR, 1.0, 2);
    table.addError(CNOT_GATE, flip, {{0, 1}, {1, 0}});
    // One call with two groups files the record twice, once for each group. The look-up below
    // yields positions in this list, hence 1 for the second group.
    EXPECT_EQ(table.getErrors().size(), 2u);
    EXPECT_EQ(*table.lookup(CNOT_GATE, {1, 0}), (std::vector<std::size_t>{1}));
    EXPECT_EQ(nullptr, table.lookup(CNOT_GATE, {0, 2}));

    // p = 1: both qubits flip, named by the drawn addresses.
    std::vector<int> models;
    std::vector<std::vector<QStat>> matrices;
    std::vector<std::vector<std::size_t>> qubits;
    // With p = 1 the outcome that flips both qubits has all the weight, so the result does not
    // depend on the engine's state.
    ASSERT_TRUE(table.findNoiseOps(CNOT_GATE, {1, 0}, models, matrices, qubits, engine));
    EXPECT_EQ(models, (std::vector<int>{BITFLIP_KRAUS_OPERATOR}));
    EXPECT_EQ(qubits, (std::vector<std::vector<std::size_t>>{{1, 0}}));
    EXPECT_EQ(matrices[0], (std::vector<QStat>{pauliX(), pauliX()}));

    // Absent key: false, outputs untouched.
    std::vector<int> untouched = {7};
    // Two kinds of miss are tried: a gate that has entries but not for these qubits, and a gate
    // with no entries at all.
    EXPECT_FALSE(table.findNoiseOps(CNOT_GATE, {2, 3}, untouched, matrices, qubits, engine));
    EXPECT_FALSE(table.findNoiseOps(CZ_GATE, {0, 1}, untouched, matrices, qubits, engine));
    EXPECT_EQ(untouched, (std::vector<int>{7}));

    // A group of the wrong length is refused after the groups before it.
    GateNoiseTable partial;
    try {
        partial.addError(RX_GATE, built(BITFLIP_KRAUS_OPERATOR, 0.1, 1), {{0}, {1, 2}});
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Error: noise qubit", e.what());
    }
    // The first group stays filed in both the index and the record list, so a caller that catches
    // this exception holds a partly filled table.
    EXPECT_EQ(partial.getIndex().at(RX_GATE).count("0|"), 1u);
    EXPECT_EQ(partial.getErrors().size(), 1u);

    // The empty key hides the specific ones, also for qubit 3.
    GateNoiseTable both;
    both.addError(RX_GATE, built(BITFLIP_KRAUS_OPERATOR, 0.1, 1), {});
    both.addError(RX_GATE, built(DEPHASING_KRAUS_OPERATOR, 0.1, 1), {{3}});
    // Only position 0 comes back: the dephasing record filed for qubit 3 is not merged in.
    EXPECT_EQ(*both.lookup(RX_GATE, {3}), (std::vector<std::size_t>{0}));

    // Models the draw does not know.
    GateNoiseTable unknown;
    NoiseErrorRecord kraus_map = flip;
    // Only the model is changed and the lists stay those of a valid bit flip, so the refusal can
    // come from nothing else. Filing accepts the record; the draw refuses it.
    kraus_map.model = PAULI_KRAUS_MAP;
    unknown.addError(CNOT_GATE, kraus_map, {});
    std::vector<int> m;
    std::vector<std::vector<QStat>> l;
    std::vector<std::vector<std::size_t>> g;
    try {
        unknown.findNoiseOps(CNOT_GATE, {0, 1}, m, l, g, engine);
        ADD_FAILURE() << "drew model 7";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Error: NOISE_MODEL", e.what());
    }
    // The model is appended before it is refused, so the outputs are not rolled back when the draw
    // throws.
    EXPECT_EQ(m, (std::vector<int>{PAULI_KRAUS_MAP}));

    // A read-out entry must hold exactly one record.
    GateNoiseTable readout;
    NoiseErrorRecord rows;
    rows.qubitNum = 1;
    // Row t holds the chances of reporting 0 and 1 when the true outcome is t, so each row sums to
    // 1.
    rows.readoutProbabilities = {{0.9, 0.1}, {0.2, 0.8}};
    readout.addError(kReadoutErrorCode, rows, {{4}});
    std::vector<std::vector<double>> found;
    EXPECT_TRUE(readout.findReadoutError(4, found, engine));
    EXPECT_EQ(found, rows.readoutProbabilities);
    EXPECT_FALSE(readout.findReadoutError(5, found, engine));
    // A second record for the same qubit can be filed without complaint; the conflict shows only
    // when the entry is looked up.
    readout.addError(kReadoutErrorCode, rows, {{4}});
    try {
        readout.findReadoutError(4, found, engine);
        ADD_FAILURE() << "accepted two read-out records";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("readout error should only be set once", e.what());
    }
}

TEST(GateNoiseTableTest, OutcomeDraws)
{
    // Weights are normalised; each outcome owns the half-open interval of its weight.
    EXPECT_EQ(0u, pickOutcome({0.2, 0.2}, 0.49));
    // The total is 0.4, so the first outcome owns [0, 0.5) and a draw of exactly 0.5 belongs to
    // the second.
    EXPECT_EQ(1u, pickOutcome({0.2, 0.2}, 0.5));
    EXPECT_EQ(1u, pickOutcome({0.0, 1.0}, 0.0)) << "an outcome of weight 0 is never drawn";
    // No weights also gives 0, so a caller has to know that its list is not empty before using the
    // result as an index.
    EXPECT_EQ(0u, pickOutcome({}, 0.7));
    EXPECT_EQ(2u, pickOutcome({0.1, 0.1, 0.8}, 0.999999));
    std::mt19937_64 engine(9);
    double largest = 0;
    for (int i = 0; i < 100000; ++i)
        largest = std::max(largest, drawUnit(engine));
    // The intervals are half-open, so a draw of 1 would lie beyond the last of them.
    EXPECT_LT(largest, 1.0);
}

} // namespace Vessan::noisetest
