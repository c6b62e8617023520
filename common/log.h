// The process-wide log: console, log file and the window sink, one whole line at a time.
#pragma once

#include <QString>

#include <functional>
#include <string>

// Receives each logMessage line (time, two spaces, message) under the log lock:
// it must neither log nor block.
using LogSink = std::function<void(const std::string& line)>;

void logMessage(const std::string& message);
void logDetail(const std::string& message);   // console and file only, never the sink
void writeLogLine(const std::string& message, bool toSink);
void setLogSink(const LogSink& sink);

// Creates the folder, moves a file above 5 MiB aside as ".old" and opens the file for
// appending, locked against writers in other processes. False leaves the log without a file.
bool openLogFile(const QString& path);

inline constexpr qint64 kLogRotateBytes = 5242880;
