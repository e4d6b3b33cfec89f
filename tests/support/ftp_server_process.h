// A real FTP server (python3-pyftpdlib) for tests, started as a child process on a
// loopback address with a free port, and stopped again.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kavrel::testing {

struct FtpServerOptions {
    std::string address;  // 127.x.y.z
    std::string root;     // folder the user sees as "/"
    std::string user = "kamera";
    std::string password = "ftp-secret";
    bool read_only = false;
    std::string perm{};   // pyftpdlib's permission letters ("ew": upload only); empty: as read_only says
    long stall_after = -1;  // bytes of a stored file after which the server hangs
};

class FtpServerProcess {
public:
    explicit FtpServerProcess(FtpServerOptions options);
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    const FtpServerOptions& options() const { return options_; }

private:
    FtpServerOptions options_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

}  // namespace kavrel::testing
