// Plain FTP through libcurl: one connection per call, signed in, changed to the folder,
// ended with QUIT. Passive data connections. Nothing here prints or logs; the password
// stays in memory only.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace kavrel::timelapse {

// The five FTP entries as typed.
struct FtpSettings {
    std::string address;
    std::string port;
    std::string login;
    std::string password;
    std::string folder;
};

struct FtpOptions {
    std::chrono::milliseconds connect_timeout{10000};
    // Longest wait for a server reply, and longest time a transfer may move no data.
    std::chrono::milliseconds reply_timeout{15000};
    // When set and it becomes true, the call ends at once (the window is closing).
    const std::atomic<bool>* cancel = nullptr;
};

struct FtpResult {
    bool ok = false;
    std::string error;        // the failure's description when !ok
    std::string stored_name;  // the name the server took the file under, when ok
};

// Stores the local file under its base name in the folder (binary mode). An empty port
// means 21. ok only once the server has confirmed the store. With `keep_existing` a file on
// the server is never replaced: each name is asked for first (SIZE, on the same connection),
// and a name the server holds gives way to the next numbered one (`next_photo_name`). Where
// the server cannot tell (SIZE refused, as on upload-only accounts, or not known), the file
// goes under a name no one can have used (`unique_photo_name`).
FtpResult ftp_store(const FtpSettings& settings, const std::string& local_path, const FtpOptions& options,
                    bool keep_existing = false);

// Connects, signs in, changes to the folder and quits; the port must be a number here. A
// QUIT the server does not confirm is a failure.
FtpResult ftp_check(const FtpSettings& settings, const FtpOptions& options);

}  // namespace kavrel::timelapse
