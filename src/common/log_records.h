// The log file "app.log": one record a line, "LEVEL:source:message".
// Only the platform clients (HTTP, SOAP, FTP) write records; the application's own
// diagnostics go to standard output. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kavrel::logrec {

enum class Level { Debug, Info, Warning, Error };

// Opens (appends to) the log file; records written before this are dropped.
bool open_file(const std::string& path);
void close_file();

void write(Level level, std::string_view source, std::string_view message);

inline void debug(std::string_view source, std::string_view message) { write(Level::Debug, source, message); }
inline void info(std::string_view source, std::string_view message) { write(Level::Info, source, message); }
inline void warning(std::string_view source, std::string_view message) { write(Level::Warning, source, message); }
inline void error(std::string_view source, std::string_view message) { write(Level::Error, source, message); }

// The record line without its newline, e.g. "DEBUG:onvif.http:POST /onvif/ptz 200 12 ms".
std::string format_record(Level level, std::string_view source, std::string_view message);

}  // namespace kavrel::logrec
