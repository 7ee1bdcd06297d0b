#pragma once
// A small table of named columns kept as one JSON object of arrays and mirrored
// into a file: every inserted row replaces the whole file.
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/FileReplace.h"

namespace Vessan {

// Checks that a file name is valid UTF-8 (the form every path takes here) and
// returns it unchanged; otherwise throws std::range_error "bad conversion".
std::string utf8PathName(const std::string& file_name);

class TavrenCollection
{
public:
    TavrenCollection();
    explicit TavrenCollection(const std::string& file_name);
    TavrenCollection(const TavrenCollection& other);
    TavrenCollection& operator=(const TavrenCollection& other);
    // Appends the column names, in order; the columns come into being with the first row.
    TavrenCollection& operator=(std::initializer_list<std::string> names);
    ~TavrenCollection();

    // One value per column, in column order; then the file is rewritten.
    template <typename... Values>
    bool insertValue(const Values&... values)
    {
        if (sizeof...(Values) != m_names.size()) {
            VESSAN_LOCATION("Vessan::TavrenCollection::insertValue", "param size is not equal to m_number");
            throw std::invalid_argument("param size count is not equal to m_number");
        }
        if constexpr (sizeof...(Values) > 0)
            appendValues(m_names.front(), values...);
        return write();
    }

    // Appends one value to a column; a name that is not a column is ignored.
    void appendValue(const std::string& name, int value);
    void appendValue(const std::string& name, std::size_t value);
    void appendValue(const std::string& name, double value);
    void appendValue(const std::string& name, float value);
    void appendValue(const std::string& name, const std::string& value);
    void appendValue(const std::string& name, const char* value);
    void appendValue(const std::string& name, const std::vector<double>& value);

    // Appends the values to the named column and the columns after it, without
    // checking the count and without writing.
    template <typename... Values>
    void appendValues(const std::string& name, const Values&... values)
    {
        appendFrom(columnIndex(name), values...);
    }

    // Rewrites the file (through a temporary file renamed over it); false when
    // the name is empty or the file cannot be written.
    bool write() { return save() == 0; }
    // The same, giving 0 or the errno of the failure (EINVAL for a bad name).
    int save();
    bool open(const std::string& file_name);
    std::vector<std::string> getValue(const std::string& name);
    std::string toJsonString();

private:
    std::size_t columnIndex(const std::string& name) const;
    void appendElement(const std::string& name, rapidjson::Value& element);

    void appendFrom(std::size_t) {}
    template <typename First, typename... Rest>
    void appendFrom(std::size_t index, const First& first, const Rest&... rest)
    {
        if (index >= m_names.size())
            return;
        appendValue(m_names[index], first);
        appendFrom(index + 1, rest...);
    }

    // The compact text of a member: its name and, for an array, its elements as
    // far as they were written, so that a rewrite formats only the elements added since.
    struct ElementsText
    {
        std::string name;
        std::string key;
        bool array = false;
        std::size_t count = 0;
        std::string text;
    };
    void refreshTexts();
    // The file's text as pieces that point into m_texts.
    std::vector<TextPiece> textPieces();

    std::vector<std::string> m_names;
    rapidjson::Document m_doc;
    std::string m_file_name;
    std::vector<ElementsText> m_texts;
};

} // namespace Vessan
