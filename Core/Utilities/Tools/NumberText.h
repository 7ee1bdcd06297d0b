#pragma once
// Checked text-to-number conversions in the "C" locale whose errors carry the
// texts the system reports ("invalid stoi argument", "stod argument out of range", ...).
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace Vessan {

// Like std::stoi/stol/stoul/stoull/stod: leading white space skipped, reading stops
// at the first character that cannot continue the number, *consumed gets the count.
int textToInt(const std::string& text, std::size_t* consumed = nullptr, int base = 10);
long long textToLongLong(const std::string& text, std::size_t* consumed = nullptr, int base = 10);
unsigned long textToULong(const std::string& text, std::size_t* consumed = nullptr, int base = 10);
unsigned long long textToULongLong(const std::string& text, std::size_t* consumed = nullptr, int base = 10);
double textToDouble(const std::string& text, std::size_t* consumed = nullptr);

// strtod in the C locale whatever the process locale (nullptr end allowed).
double cLocaleStrtod(const char* text, char** end);

template <typename M>
struct IsOrderedMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsOrderedMap<std::map<K, V, C, A>> : std::true_type {};

// Map lookup whose miss throws std::out_of_range with the text the system reports
// ("invalid unordered_map<K, T> key", or "invalid map<K, T> key" for ordered maps).
template <typename Map, typename Key>
auto checkedAt(Map& map, const Key& key) -> decltype(map.at(key))
{
    auto it = map.find(key);
    if (it == map.end())
        throw std::out_of_range(IsOrderedMap<std::remove_const_t<Map>>::value ? "invalid map<K, T> key"
                                                                            : "invalid unordered_map<K, T> key");
    return it->second;
}

} // namespace Vessan
