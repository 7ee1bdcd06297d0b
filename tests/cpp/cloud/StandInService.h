#pragma once
// Starts the stand-in chip service (tests/python/chip_service.py) on a
// loopback port for one test and stops it afterwards. The scenario file can
// be rewritten between requests; the service logs every request it got.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCloud/JsonWrap.h"

extern char** environ;

namespace CloudTests {

inline std::filesystem::path freshFolder(const std::string& stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// Runs the program with the arguments and returns its pid; its standard output
// goes to the pipe's write end when one is given.
inline pid_t spawn(const std::vector<std::string>& args, int out_fd)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// ca.pem, server.pem/.key (127.0.0.1, localhost) and other.pem/.key
// (other.invalid) of a throw-away authority, made by the service script with
// the openssl command; the folder goes with the object.
struct Certificates {
    std::filesystem::path folder = freshFolder("zarnex-certs");
    Certificates()
    {
        const pid_t pid = spawn({ZARNEX_TEST_PYTHON, ZARNEX_TEST_CHIP_SERVICE, "--certs", folder.string()}, -1);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("cannot make the test certificates");
    }
    ~Certificates()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;
    std::filesystem::path operator/(const char* name) const { return folder / name; }
};

class StandInService
{
public:
    // With a certificate ("x.pem", its key beside it as "x.key") the service speaks HTTPS.
    explicit StandInService(const std::string& scenario, const std::filesystem::path& certificate = {})
        : m_folder(freshFolder("zarnex-chip-service")), m_tls(!certificate.empty())
    {
        setScenario(scenario);
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> args = {ZARNEX_TEST_PYTHON, ZARNEX_TEST_CHIP_SERVICE,
                                         (m_folder / "scenario.json").string(), (m_folder / "log.jsonl").string()};
        if (m_tls) {
            args.push_back(certificate.string());
            args.push_back((certificate.parent_path() / (certificate.stem().string() + ".key")).string());
        }
        m_pid = spawn(args, fds[1]);
        close(fds[1]);
        m_port = readPort(fds[0]);
        close(fds[0]);
    }
    ~StandInService()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    std::string url(const std::string& host = "127.0.0.1") const
    {
        return std::string(m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
    }
    int port() const { return m_port; }

    void setScenario(const std::string& json)
    {
        const auto path = m_folder / "scenario.json";
        std::ofstream(path.string() + ".new") << json;
        std::filesystem::rename(path.string() + ".new", path);
    }

    // One JSON text per request the service received, in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_folder / "log.jsonl");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    int readPort(int fd)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("the stand-in service did not start");
            char buffer[64];
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                throw std::runtime_error("the stand-in service ended before listening");
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return std::stoi(text.substr(text.find(' ') + 1));
    }

    std::filesystem::path m_folder;
    bool m_tls = false;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Base64 decoding of the logged request bodies.
inline std::string fromBase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace CloudTests
