// Element tables and Atom::setSymbol against the published table values.
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Core/Utilities/Tools/NumberText.h"
#include "geometry/Atom.h"
#include "geometry/ElementTables.h"

namespace {

struct AtomCase
{
    // The number after the dash is read as std::stoi does: leading blanks are skipped and text
    // after the digits is ignored, so "O- 17-x" means O-17.
    const char* label;
    int Z;
    // With a mass number this is that number minus Z, so O-17 gives 17 - 8 = 9. Without one it
    // equals Z, which is why "H" has 1 neutron but "H-1" has 0.
    int neutrons;
    // "H" and "H-1" share the element's general mass, while "H-2" and "H-3" have their own isotope
    // values.
    double mass;
    double radius;
    const char* symbol;
};

class AtomLabel : public ::testing::TestWithParam<AtomCase>
{
};

TEST_P(AtomLabel, TakesElementAndIsotopeData)
{
    const AtomCase& c = GetParam();
    const Atom atom(c.label, Point(1.0, -2.0, 3.5));
    EXPECT_EQ(atom.symbol, c.symbol);
    EXPECT_EQ(atom.Z, c.Z);
    EXPECT_EQ(atom.neutrons, c.neutrons);
    EXPECT_DOUBLE_EQ(atom.mass, c.mass);
    EXPECT_DOUBLE_EQ(atom.radius, c.radius);
    // Stored as given: no unit conversion in Atom.
    EXPECT_EQ(atom.position.x, 1.0);
    EXPECT_EQ(atom.position.y, -2.0);
    EXPECT_EQ(atom.position.z, 3.5);
}

INSTANTIATE_TEST_SUITE_P(Table, AtomLabel,
                         ::testing::Values(AtomCase{"X", 0, 0, 0.0, 0.0, "X"}, AtomCase{"H", 1, 1, 1.00794, 0.3, "H"},
                                           AtomCase{"H-1", 1, 0, 1.00794, 0.3, "H"},
                                           AtomCase{"H-2", 1, 1, 2.0141017778, 0.3, "H"},
                                           AtomCase{"H-3", 1, 2, 3.0160492777, 0.3, "H"},
                                           AtomCase{"O-16", 8, 8, 15.9994, 0.66, "O"},
                                           AtomCase{"O-17", 8, 9, 16.9991317, 0.66, "O"},
                                           AtomCase{"O-18", 8, 10, 17.999161, 0.66, "O"},
                                           AtomCase{"O-18x", 8, 10, 17.999161, 0.66, "O"},
                                           AtomCase{"O- 17-x", 8, 9, 16.9991317, 0.66, "O"},
                                           AtomCase{"C-12", 6, 6, 12.011, 0.77, "C"},
                                           AtomCase{"Fe", 26, 26, 55.847, 1.16, "Fe"},
                                           AtomCase{"Mt", 109, 109, 278.0, 1.06, "Mt"}),
                         [](const ::testing::TestParamInfo<AtomCase>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The index ensures the first and the loop the second:
                             // "O-17" at index 6 becomes "6_O_17".
                             std::string name = std::to_string(info.index) + "_";
                             for (const char* c = info.param.label; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

struct BadLabel
{
    const char* label;
    // Only the start of the exception text has to match, so more may follow it.
    const char* message;
    bool outOfRange; // otherwise invalid_argument
};

TEST(AtomLabelErrors, NameTheUnknownElementOrReportTheConversionFailure)
{
    // Symbols are case sensitive. The element is looked up before the number matters, so "-2"
    // reports an empty element, while "O-" and "O-x" get as far as the conversion. The last number
    // does not fit in an int.
    const BadLabel cases[] = {
        {"he", "unknown element \"he\"", false},  {"HE", "unknown element \"HE\"", false},
        {"d", "unknown element \"d\"", false},    {"Ds", "unknown element \"Ds\"", false},
        {"", "unknown element \"\"", false},      {"-2", "unknown element \"\" in the atom \"-2\"", false},
        {"Xx-18", "unknown element \"Xx\" in the atom \"Xx-18\"", false}, {"O-", "invalid stoi argument", false},
        {"O-x", "invalid stoi argument", false},  {"O-99999999999", "stoi argument out of range", true},
    };
    for (const auto& c : cases) {
        try {
            // The temporary exists only for its constructor; reaching the next line means that the
            // label was accepted.
            Atom(c.label, Point(0, 0, 0));
            ADD_FAILURE() << c.label << " was accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.outOfRange) << c.label;
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.label << ": " << e.what();
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.outOfRange) << c.label;
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.label << ": " << e.what();
        }
    }
}

TEST(AtomLabelErrors, IsotopesWithoutTableDataAreRefusedWithoutReadingPastTheRow)
{
    // These numbers all convert, so the refusal has to come from the isotope lookup. H-4 would
    // need 3 neutrons, O-15 has fewer neutrons than protons, and "O--1" is read as mass number -1,
    // giving a negative neutron count.
    for (const char* label : {"C-13", "Li-7", "Fe-56", "H-4", "H-0", "O-19", "O-15", "O--1"})
        EXPECT_THROW(Atom(label, Point(0, 0, 0)), std::invalid_argument) << label;
}

TEST(AtomLabel, DeuteriumAndTritiumAreHydrogenWithTheirMasses)
{
    // These are the same masses as for "H-2" and "H-3", but reached through a letter of their own
    // that is replaced by "H" in the stored symbol.
    const std::pair<const char*, double> isotopes[] = {{"D", 2.0141017778}, {"T", 3.0160492777}};
    for (const auto& [label, mass] : isotopes) {
        const Atom atom(label, Point(0, 0, 0));
        EXPECT_EQ(atom.symbol, "H") << label;
        EXPECT_EQ(atom.Z, 1) << label;
        EXPECT_EQ(atom.mass, mass) << label;
    }
}

TEST(ElementTables, HoldThePublishedEntries)
{
    // The 110 entries are the placeholder "X" with number 0 and the elements 1 to 109.
    EXPECT_EQ(atomic_numbers.size(), 110u);
    EXPECT_EQ(atomic_masses.size(), 112u);
    EXPECT_EQ(atomic_radii.size(), 112u);
    EXPECT_EQ(Vessan::checkedAt(atomic_masses, "Ds")[0], 281.0);
    EXPECT_EQ(Vessan::checkedAt(atomic_radii, "Rg")[0], 1.21);
    // Ds has a mass but no atomic number, so "Ds" is still an unknown element as an atom label.
    EXPECT_EQ(atomic_numbers.count("Ds"), 0u);
    // The letters J and L are both left out, so M follows directly after K.
    EXPECT_EQ(Vessan::checkedAt(shell_angular_momentum, "M"), 8);
    EXPECT_EQ(Vessan::checkedAt(shell_angular_momentum, "K"), 7);
    EXPECT_THROW(Vessan::checkedAt(shell_angular_momentum, "J"), std::out_of_range);
    EXPECT_THROW(Vessan::checkedAt(shell_angular_momentum, "L"), std::out_of_range);
    // The two counts add up to the atomic number: 5 + 3 = 8 for oxygen and 10 + 10 = 20 for
    // calcium.
    EXPECT_EQ(Vessan::checkedAt(sad_occupations, "O"), (std::vector<int>{5, 3}));
    EXPECT_EQ(Vessan::checkedAt(sad_occupations, "Ca"), (std::vector<int>{10, 10}));
    EXPECT_EQ(sad_occupations.size(), 20u);
    EXPECT_EQ(element_symbols[0], "X");
    EXPECT_EQ(element_symbols[109], "Mt");
    // Kr and Rb are neighbours on either side of a period boundary, so a shift by one element
    // would show here.
    EXPECT_EQ(Vessan::checkedAt(element_periods, "Kr"), 4);
    EXPECT_EQ(Vessan::checkedAt(element_periods, "Rb"), 5);
    EXPECT_EQ(Vessan::checkedAt(element_periods, "Mt"), 7);
    EXPECT_EQ(light_element_numbers.size(), 18u);
    EXPECT_EQ(light_element_numbers.rbegin()->first, "Si"); // ordered by symbol
    EXPECT_EQ(Vessan::checkedAt(valence_electrons, "Cl"), 7);
    // Looking up each number must lead back to its symbol, which ties the two tables together and
    // rules out two symbols sharing a number.
    for (const auto& entry : atomic_numbers)
        EXPECT_EQ(element_symbols[static_cast<std::size_t>(entry.second)], entry.first);
}

} // namespace
