/*
 * Keeps three process-wide random engines, each created and clock-seeded on first use, and redraws
 * measured bits through the table's read-out rows. Separate engines keep the draws for gates,
 * read-out and resets from shifting one another's sequences.
 */
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseModel.h"

#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

namespace {

NoiseEngine& makeEngine(NoiseEngine& engine)
{
    engine.engine.seed(clockTicks100ns());
    return engine;
}

} // namespace

NoiseEngine& gateNoiseEngine()
{
    static NoiseEngine engine;
    static NoiseEngine& seeded = makeEngine(engine);
    return seeded;
}

NoiseEngine& readoutEngine()
{
    static NoiseEngine engine;
    static NoiseEngine& seeded = makeEngine(engine);
    return seeded;
}

NoiseEngine& resetNoiseEngine()
{
    static NoiseEngine engine;
    static NoiseEngine& seeded = makeEngine(engine);
    return seeded;
}

void seedNoiseEngines(std::uint64_t seed)
{
    // Fetching the engines first completes their clock seeding, so it cannot later overwrite the
    // seeds set here: seed, seed + 1 and seed + 2.
    NoiseEngine* engines[3] = {&gateNoiseEngine(), &readoutEngine(), &resetNoiseEngine()};
    for (int i = 0; i < 3; ++i) {
        std::lock_guard<std::mutex> lock(engines[i]->mutex);
        engines[i]->engine.seed(seed + static_cast<std::uint64_t>(i));
    }
}

void NoiseModel::applyReadoutError(std::map<std::string, bool>& results) const
{
    for (auto& entry : results) {
        const std::size_t address = std::stoul(entry.first.substr(1));
        std::vector<std::vector<double>> table;
        NoiseEngine& source = readoutEngine();
        // The lock spans both the lookup, which is handed the engine, and the draw below.
        std::lock_guard<std::mutex> lock(source.mutex);
        if (!m_table.findReadoutError(address, table, source.engine))
            continue;
        const std::size_t row = entry.second ? 1 : 0;
        if (row >= table.size())
            continue;
        // With the row {0.9, 0.1}, a draw of 0.95 gives index 1 and the bit becomes true.
        entry.second = pickOutcome(table[row], drawUnit(source.engine)) != 0;
    }
}

} // namespace Vessan
