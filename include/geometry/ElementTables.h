#pragma once
// Element and isotope data, filled at load time and read-only afterwards.
// Keys are exact, case-sensitive element symbols (or shell letters); look them
// up with Vessan::checkedAt so a miss reports "invalid unordered_map<K, T> key".
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// "X" (0) and the symbols H (1) to Mt (109).
extern const std::unordered_map<std::string, int> atomic_numbers;
// Keys of atomic_numbers plus "Ds" and "Rg". Entry 0 is the natural value; the
// "H" and "O" rows add the isotopes one and two mass units above the reference
// mass number (1 for hydrogen, 2 Z otherwise).
extern const std::unordered_map<std::string, std::vector<double>> atomic_masses; // u
extern const std::unordered_map<std::string, std::vector<double>> atomic_radii;  // angstrom
// Shell letters S P D F G H I K M N O Q R T U V W X Y Z -> l (no J, no L).
extern const std::unordered_map<std::string, int> shell_angular_momentum;
// Free-atom alpha and beta electron counts, H to Ca.
extern const std::unordered_map<std::string, std::vector<int>> sad_occupations;
extern const std::unordered_map<std::string, int> valence_electrons;
extern const std::unordered_map<std::string, int> element_periods;
extern const std::array<std::string, 110> element_symbols;
extern const std::map<std::string, int> light_element_numbers;

extern const std::vector<std::string> basis_set_names;
extern const std::vector<std::string> basis_function_types;
extern const std::vector<std::string> coordinate_formats;
extern const std::vector<std::string> length_units;

// Position of mass number `mass_number` in the element's mass and radius rows.
int isotopePosition(const std::string& symbol, int Z, int mass_number);
