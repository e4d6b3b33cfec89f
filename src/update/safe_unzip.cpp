#include "update/safe_unzip.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kavrel::update {
namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
};

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Opens (creating it if needed) each folder of `parts` under `base`, refusing symbolic links.
Fd open_folders(int base, const std::vector<std::string>& parts, std::size_t count, std::string& error) {
    Fd current(::dup(base));
    for (std::size_t i = 0; i < count; ++i) {
        const char* part = parts[i].c_str();
        if (::mkdirat(current.fd, part, 0755) != 0 && errno != EEXIST) {
            error = errno_text(part);
            return Fd();
        }
        Fd next(::openat(current.fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            error = errno_text(part);
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

bool unix_mode(zip_t* archive, zip_uint64_t index, mode_t& mode) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    mode = static_cast<mode_t>(attributes >> 16);
    return mode != 0;
}

// Copies the entry into a new file beside `name` in `folder`, then renames it over `name`.
bool write_entry(zip_t* archive, zip_uint64_t index, int folder, const std::string& name, mode_t mode,
                 std::string& error) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        error = zip_strerror(archive);
        return false;
    }
    const std::string temporary = "." + name + ".part-" + std::to_string(::getpid());
    Fd out(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.fd < 0) {
        error = errno_text(temporary.c_str());
        return false;
    }
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0) {
            error = zip_file_strerror(entry.get());
            ok = false;
            break;
        }
        if (n == 0) break;
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno_text(name.c_str());
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok && ::fchmod(out.fd, mode) != 0) {
        error = errno_text(name.c_str());
        ok = false;
    }
    if (ok && ::close(std::exchange(out.fd, -1)) != 0) {
        error = errno_text(name.c_str());
        ok = false;
    }
    // renameat replaces a file or a link of that name itself, never what a link points to.
    if (ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        error = errno_text(name.c_str());
        ok = false;
    }
    if (!ok) ::unlinkat(folder, temporary.c_str(), 0);
    return ok;
}

}  // namespace

ExtractReport extract_zip(const QString& archive_path, const QString& folder_path) {
    ExtractReport report;
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        report.error = zip_error_strerror(&error);
        zip_error_fini(&error);
        return report;
    }
    report.opened = true;
    Fd folder(::open(QFile::encodeName(folder_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) {
        report.error = errno_text("folder");
        report.opened = false;
        return report;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, 0);
        const std::string name = raw ? raw : "";
        const auto parts = safe_entry_path(name);
        mode_t mode = 0;
        const bool has_mode = unix_mode(archive.get(), index, mode);
        if (!parts || (has_mode && S_ISLNK(mode))) {
            report.refused.push_back(name);
            continue;
        }
        const bool is_folder = name.back() == '/' || (has_mode && S_ISDIR(mode));
        std::string error;
        const std::size_t folders = is_folder ? parts->size() : parts->size() - 1;
        Fd parent = open_folders(folder.fd, *parts, folders, error);
        if (parent.fd < 0) {
            report.failed.push_back(name + ": " + error);
            continue;
        }
        if (is_folder) {
            report.written.push_back(name);
            continue;
        }
        const mode_t file_mode = (has_mode && (mode & S_IXUSR)) ? 0755 : 0644;
        if (write_entry(archive.get(), index, parent.fd, parts->back(), file_mode, error))
            report.written.push_back(name);
        else
            report.failed.push_back(name + ": " + error);
    }
    return report;
}

}  // namespace kavrel::update
