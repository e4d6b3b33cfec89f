/*
 * Each object holds a folder as an open descriptor, or -1 for none, and works relative to it, so
 * renaming or swapping a folder higher in the path cannot redirect later steps. open gives the
 * starting folder, descend gives a new object some levels below, and write_file creates its file
 * in the folder it is called on. Failures come back as an empty optional or false, with the reason
 * in `error`.
 */
#include "update/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kavrel::update {
namespace {

// Call this straight after the failed call, since a later one may overwrite errno.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The swap hands the old descriptor to `other`, whose destructor closes it; self-assignment
// changes nothing.
OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> OutputFolder::make_private(const std::string& parent, const std::string& prefix,
                                                     std::string& error) {
    // mkdtemp replaces the six X's in place, so `path` must be writable and afterwards holds the
    // real name.
    std::string path = parent + "/" + prefix + "XXXXXX";
    // mkdtemp makes the folder with mode 0700 and never reuses an existing name.
    if (!::mkdtemp(path.data())) {
        error = errno_text(parent);
        return std::nullopt;
    }
    return path;
}

std::optional<OutputFolder> OutputFolder::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text("folder");
        return std::nullopt;
    }
    return OutputFolder(fd);
}

std::optional<OutputFolder> OutputFolder::descend(const std::vector<std::string>& parts, std::size_t count,
                                                  std::string& error) const {
    // Walks on a duplicate, so this object keeps its own descriptor. With a count of 0 the result
    // is this same folder.
    OutputFolder current(::dup(fd_));
    if (current.fd_ < 0) {
        error = errno_text("folder");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char* part = parts[i].c_str();
        // EEXIST is also reported for a file or a link of that name; the openat below tells them
        // apart, as O_DIRECTORY rejects a file and O_NOFOLLOW a link.
        if (::mkdirat(current.fd_, part, 0755) != 0 && errno != EEXIST) {
            error = errno_text(part);
            return std::nullopt;
        }
        OutputFolder next(::openat(current.fd_, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd_ < 0) {
            error = errno_text(part);
            return std::nullopt;
        }
        // The swap leaves the parent's descriptor in `next`, which closes it at the end of this
        // round.
        current = std::move(next);
    }
    return current;
}

bool OutputFolder::write_file(const std::string& name, bool executable, const Reader& read,
                              std::string& error) const {
    const mode_t mode = executable ? 0755 : 0644;
    // Lies in the same folder so that the rename stays within one file system: a.txt in process 42
    // is written as .a.txt.part-42.
    const std::string temporary = "." + name + ".part-" + std::to_string(::getpid());
    const int out = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) {
        error = errno_text(temporary);
        return false;
    }
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const std::int64_t n = read(buffer, sizeof buffer, error);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // write may take less than asked: if 5000 of 8192 bytes go out, the next round sends 3192
        // from offset 5000.
        for (std::int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno_text(name);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // The umask cuts down the mode given to openat, and a leftover file keeps its old one, so the
    // mode is set again here.
    if (ok && ::fchmod(out, mode) != 0) {
        error = errno_text(name);
        ok = false;
    }
    // Some file systems report a failed write only at close. The test of `ok` keeps an earlier
    // error text.
    if (::close(out) != 0 && ok) {
        error = errno_text(name);
        ok = false;
    }
    // renameat replaces a file or a link of that name itself, never what a link points to.
    if (ok && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        error = errno_text(name);
        ok = false;
    }
    if (!ok) ::unlinkat(fd_, temporary.c_str(), 0);
    return ok;
}

}  // namespace kavrel::update
