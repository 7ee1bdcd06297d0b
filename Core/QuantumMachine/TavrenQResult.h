#pragma once
// A machine's result map: classical-bit name to the value last measured into it.
#include <map>
#include <string>
#include <utility>

namespace Vessan {

class QResult
{
public:
    virtual std::map<std::string, bool> getResultMap() const = 0;
    // Inserts the entry or overwrites the value of that name.
    virtual void append(std::pair<std::string, bool> entry) = 0;
    virtual ~QResult() = default;
};

class TavrenQResult : public QResult
{
public:
    std::map<std::string, bool> getResultMap() const override { return m_result_map; }
    void append(std::pair<std::string, bool> entry) override { m_result_map[entry.first] = entry.second; }

private:
    std::map<std::string, bool> m_result_map;
};

} // namespace Vessan
