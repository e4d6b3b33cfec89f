// HTTPS for the update check (libcurl): certificate and host name always verified against
// the system's CA store, plus an optional CA file. Only https:// addresses are fetched,
// redirects included.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrel::update {

struct HttpsOptions {
    QString ca_file;  // extra trusted CAs (PEM); empty: the system's store only
    std::chrono::milliseconds connect_timeout{5000};
    // Whole request; zero: none.
    std::chrono::milliseconds total_timeout{5000};
    // A transfer that receives nothing for this long fails; zero: no such limit.
    std::chrono::milliseconds stall_timeout{0};
};

struct TextReply {
    bool ok = false;  // the request went through (any status); otherwise `error` says why
    long status = 0;
    std::string body;
    std::string error;
};

// GET `url` and keep the body, up to `max_bytes` (a longer body fails the request).
TextReply https_get_text(const std::string& url, const HttpsOptions& options, std::size_t max_bytes);

// Shared with a download running on another thread: how far it is, and a request to stop.
struct DownloadProgress {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> total{0};  // the announced length; 0: not known
    std::atomic<bool> cancel{false};
};

struct DownloadResult {
    enum class Outcome { Done, FileError, NetworkError, Cancelled };
    Outcome outcome = Outcome::NetworkError;
    long status = 0;
    std::string error;
    std::uint64_t bytes = 0;
    std::size_t largest_piece = 0;  // bytes of the largest single write to the file
    std::uint64_t pieces = 0;
};

// Largest piece written to the file at a time; the body is never held whole in memory.
inline constexpr std::size_t kDownloadPiece = 8192;

// GET `url` as a stream into the file `path` (created or replaced), written as it arrives in
// pieces of at most kDownloadPiece bytes. The status is not examined. A partly written file
// stays. With `progress`, the bytes received are published there as they come, and setting
// its `cancel` ends the transfer within about a second (curl's progress call).
DownloadResult https_download_to_file(const std::string& url, const QString& path, const HttpsOptions& options,
                                      DownloadProgress* progress = nullptr);

}  // namespace kavrel::update
