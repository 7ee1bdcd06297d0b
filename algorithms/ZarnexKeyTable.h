#pragma once
// What the settings readers take from the key table: the reading groups of the
// plain keys, their reader and the checked value conversions. Private to the driver.
#include <string>

namespace Vessan {

class ConfigParser;
class Zarnex;

namespace keyTable {

// The readers that read plain keys, each reading its own rows at its place in the reading order.
enum class KeyGroup
{
    Output,    // setBasicConfig, before the molecule
    Run,       // setBasicConfig, after the thread count
    Molecule,  // setMoleculeConfig
    Method,    // setChemMethodConfig
    DIIS,      // setDIISConfig
    MD,        // setMDConfig, task MD only
    Optimizer, // setOptimizerConfig
    Adapt      // setVQEConfig, adapt-vqe only
};

// The key's flag value: "T" is true, "F" and an empty value false; any other
// value (true, yes, 1, ...) is refused with a message naming the key.
bool flag(const std::string& key, const std::string& value);
// A number the run needs, converted whole: a value that is no number, or one
// out of range, names its key instead of escaping as a bare conversion error.
int intValue(const std::string& key, const std::string& text);
double realValue(const std::string& key, const std::string& text);
// Stores the plain keys of the group; a refused value leaves the group's fields as they were.
void readPlainKeys(Zarnex& z, ConfigParser& config, KeyGroup group);

} // namespace keyTable
} // namespace Vessan
