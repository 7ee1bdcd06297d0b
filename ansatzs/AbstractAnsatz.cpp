/*
 * Stores the qubits, electron count and option texts, and turns single options into typed values
 * on request. Each reader looks its key up through option() and writes its argument only when the
 * key is present, so callers put the default there first. Number texts are converted at each read,
 * so a malformed one fails then, not when the map is stored.
 */
#include "ansatzs/AbstractAnsatz.h"

#include <stdexcept>

#include "Core/Utilities/Tools/NumberText.h"

namespace Vessan {

AbstractAnsatz::AbstractAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options)
    : m_qubits(qubits), m_electron_num(electrons), m_options(std::move(options))
{
}

AbstractAnsatz::~AbstractAnsatz() = default;

// This default leaves all three outputs unwritten, so callers must test the result before using
// them.
bool AbstractAnsatz::evolutionTerms(const std::vector<double>&, PauliHamiltonian&, double&, std::size_t&)
{
    return false;
}

const std::string* AbstractAnsatz::option(const std::string& key) const
{
    // The returned pointer refers into m_options and lasts only as long as that entry.
    auto found = m_options.find(key);
    return found == m_options.end() ? nullptr : &found->second;
}

void AbstractAnsatz::readBool(const std::string& key, bool& value) const
{
    // A present text such as "true" or "t" overwrites a default of true with false.
    if (const std::string* text = option(key))
        value = *text == "T";
}

void AbstractAnsatz::readDouble(const std::string& key, double& value) const
{
    if (const std::string* text = option(key))
        value = textToDouble(*text);
}

void AbstractAnsatz::readMapping(const std::string& key, MappingType& value) const
{
    static const std::map<std::string, MappingType> names = {
        {"Jordan-Wigner", Jordan_Wigner},
        {"Parity", Parity},
        {"Bravyi-Kitaev", Bravyi_Kitaev},
        {"SegmentParity", SegmentParity},
    };
    const std::string* text = option(key);
    if (!text)
        return;
    auto found = names.find(*text);
    if (found != names.end())
        value = found->second;
}

void AbstractAnsatz::readCount(const std::string& key, std::size_t& value) const
{
    const std::string* text = option(key);
    if (!text)
        return;
    // The check precedes the assignment, so a refused count leaves value untouched.
    const int count = textToInt(*text);
    // A negative count would wrap to a huge one and never finish.
    if (count < 0)
        throw std::invalid_argument("option \"" + key + "\" must not be negative, got " + std::to_string(count));
    value = static_cast<std::size_t>(count);
}

} // namespace Vessan
