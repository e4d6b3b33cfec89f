/*
 * Appends one-line records to a single process-wide log file, with a mutex guarding the file
 * handle across threads.
 */
#include "log_records.h"

#include <cstdio>
#include <mutex>

namespace kavrel::logrec {
namespace {

std::mutex g_mutex;
std::FILE* g_file = nullptr;

const char* level_name(Level level) {
    switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    }
    return "DEBUG";
}

}  // namespace

// Info, "app" and "a\nb" give "INFO:app:a b"; the caller adds the line end.
std::string format_record(Level level, std::string_view source, std::string_view message) {
    std::string line = level_name(level);
    line += ':';
    line += source;
    line += ':';
    // One record, one line: a message must not forge further records.
    for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

bool open_file(const std::string& path) {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    // If opening fails the handle is null, the earlier file is already closed, and later writes do
    // nothing.
    g_file = std::fopen(path.c_str(), "a");
    return g_file != nullptr;
}

void close_file() {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    // Clearing the handle keeps a later write or second close away from a closed file.
    g_file = nullptr;
}

void write(Level level, std::string_view source, std::string_view message) {
    const std::string line = format_record(level, source, message) + '\n';
    std::lock_guard lock(g_mutex);
    if (!g_file) return;
    std::fwrite(line.data(), 1, line.size(), g_file);
    // Flushing each record hands it to the system at once, so it outlives a crash of the program.
    std::fflush(g_file);
}

}  // namespace kavrel::logrec
