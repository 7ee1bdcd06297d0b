#pragma once
// The driver's log line, private to the driver's files.
#include "utils/logger/LoggerHolder.h"

// Logs with the call site's file and line.
#define ZARNEX_LOG(function, severity, ...) \
    chemLog(__FILE__, __LINE__, function, spdlog::level::severity, __VA_ARGS__)
