// Collects what logMessage hands to the window sink while a test runs.
#pragma once

#include "common/log.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LogCapture final {
public:
    // onLine, when given, also sees every message, on the logging thread.
    explicit LogCapture(std::function<void(const std::string&)> onLine = {}) : onLine(std::move(onLine))
    {
        setLogSink([this](const std::string& line) {
            const std::string message = line.substr(10);   // without "HH:mm:ss  "
            {
                std::lock_guard<std::mutex> lock(mutex);
                captured.push_back(message);
            }
            if (this->onLine)
                this->onLine(message);
        });
    }
    ~LogCapture() { setLogSink(LogSink()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }
    // The number of messages containing the text.
    int count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string& line : captured)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        captured.clear();
    }

private:
    std::function<void(const std::string&)> onLine;
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};
