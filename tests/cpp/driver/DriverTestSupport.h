#pragma once
// A driver whose records go to a fresh folder, configured from a text as the
// configuration step does it (parse, echo, the readers in their order).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

#include "algorithms/Zarnex.h"
#include "utils/tools/ConfigParser.h"

#include "../fixtures/TestFiles.h"

namespace DriverTests {

// The keys every configuration needs, before the case's own lines (a later key wins).
inline const char* const kBaseConfig = "mapping = JW\n"
                                       "optimizer = Nelder-Mead\n"
                                       "init_para_type = Zero\n"
                                       "slices = 1\n"
                                       "backend = cpu\n";

inline std::string freshFolder()
{
    std::string pattern = "/tmp/zarnex_driver_XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern + "/";
}

using testfiles::readFile;

struct Driver {
    Vessan::Zarnex z;
    std::string folder = freshFolder();

    Driver() { z.datadir = folder; }

    // The base keys followed by the lines; the readers run on a fresh parser.
    void configure(const std::string& lines, bool withBase = true)
    {
        Vessan::ConfigParser parser;
        parser.parse((withBase ? std::string(kBaseConfig) : std::string()) + lines);
        parser.printConfig();
        z.setBasicConfig(parser);
    }

    // The runtime error text of configuring, or "" when it succeeds.
    std::string failure(const std::string& lines, bool withBase = true)
    {
        try {
            configure(lines, withBase);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
};

inline rapidjson::Document readRecord(const std::string& path)
{
    rapidjson::Document document;
    const std::string text = readFile(path);
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject())
        throw std::runtime_error("not a JSON object: " + path);
    return document;
}

} // namespace DriverTests
