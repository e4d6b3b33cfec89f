// An X server of the test's own (Xvfb on a free display number, no TCP), stopped with the
// object. Tests that need a real window system draw there, never on the operator's display.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class XvfbServer {
public:
    // `screen` as Xvfb's -screen takes it ("640x480x24"); `extra` more Xvfb arguments.
    explicit XvfbServer(std::string screen = "1280x800x24", std::vector<std::string> extra = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts it and waits up to 10 s until it takes connections; false with error() otherwise.
    bool start();
    // ":N" once started.
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }
    // Stops it at once (SIGTERM, then SIGKILL after 5 s).
    void stop();

private:
    std::string screen_;
    std::vector<std::string> extra_;
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};
