#pragma once
// The framework's exceptions and the location line written before a throw.
#include <stdexcept>
#include <string>

namespace Vessan {

class VessanException : public std::runtime_error
{
public:
    explicit VessanException(std::string message)
        : std::runtime_error(message), m_message(std::move(message)) {}
    VessanException(const VessanException&) = default;
    ~VessanException() override = default;

    virtual std::string getMessage() const { return m_message; }

private:
    std::string m_message;
};

#define VESSAN_EXCEPTION_CLASS(name, prefix, suffix)                          \
    class name : public VessanException                                       \
    {                                                                         \
    public:                                                                   \
        explicit name(std::string message)                                    \
            : VessanException(prefix + std::move(message) + suffix) {}        \
        name(const name&) = default;                                          \
    };

VESSAN_EXCEPTION_CLASS(qcircuit_construction_fail, std::string(), "")
VESSAN_EXCEPTION_CLASS(init_fail, std::string(), "")
VESSAN_EXCEPTION_CLASS(qvm_attributes_error, std::string(), "")
VESSAN_EXCEPTION_CLASS(calloc_fail, std::string(), "")
VESSAN_EXCEPTION_CLASS(qalloc_fail, std::string(), "")
VESSAN_EXCEPTION_CLASS(run_fail, std::string(), " run error")
VESSAN_EXCEPTION_CLASS(result_get_fail, std::string(), " get result fail")
VESSAN_EXCEPTION_CLASS(qprog_syntax_error, std::string(), " syntax_error")
VESSAN_EXCEPTION_CLASS(undefine_error, std::string("undefine "), " error")

#undef VESSAN_EXCEPTION_CLASS

// File name of a source path: after the last '/', else after the last '\'.
std::string sourceFileName(const std::string& path);

// Writes "<file> <line> <function> <message>\n" to std::cerr and flushes.
void writeLocationLine(const char* file, int line, const char* function, const std::string& message);

} // namespace Vessan

// The function name is passed as written in the messages ("Vessan::QVec::operator []"):
// compilers spell qualified names differently, so it is never derived.
#define VESSAN_LOCATION(function, message) \
    ::Vessan::writeLocationLine(__FILE__, __LINE__, function, message)

#define VESSAN_THROW(ExceptionType, function, message)          \
    do {                                                        \
        const std::string vessan_message_(message);             \
        VESSAN_LOCATION(function, vessan_message_);             \
        throw ExceptionType(vessan_message_);                   \
    } while (0)
