// Captures what the program writes to standard output while it lives (the console
// diagnostics), still passing it through at the end.
#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

namespace kavrel::testing {

class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        const std::string seen = text();
        restore();
        std::fwrite(seen.data(), 1, seen.size(), stdout);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(stdout);
        std::string out;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    void restore() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace kavrel::testing
