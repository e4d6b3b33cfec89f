// A folder that extraction writes into, walked without following links: the platform's own
// part of extracting an archive (POSIX: descriptors and *at calls; Windows: paths checked
// for reparse points before each use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::update {

class OutputFolder {
public:
    // Reads the next piece of a file's content into the buffer: its length, 0 at the end,
    // negative on an error (then `error` says why).
    using Reader = std::function<std::int64_t(char* buffer, std::size_t size, std::string& error)>;

    // Makes a new folder in `parent` named `prefix` and six random characters, which only
    // the current user may enter (POSIX: mode 0700; Windows: a protected DACL for the owner
    // and SYSTEM); its path, or nothing when it cannot be made. Never an existing folder.
    static std::optional<std::string> make_private(const std::string& parent, const std::string& prefix,
                                                   std::string& error);

    // The existing folder at `path` (UTF-8).
    static std::optional<OutputFolder> open(const std::string& path, std::string& error);

    // The folder parts[0] / ... / parts[count - 1] under this one, each made if missing; a
    // part that is a link (or a junction) is refused.
    std::optional<OutputFolder> descend(const std::vector<std::string>& parts, std::size_t count,
                                        std::string& error) const;

    // Writes `name` in this folder from `read`: into a new file beside it, renamed over it
    // once whole (replacing a file or a link of that name, never what a link points to).
    // Owner-execute when `executable` (POSIX). Nothing is left behind on failure.
    bool write_file(const std::string& name, bool executable, const Reader& read, std::string& error) const;

    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

private:
#ifdef _WIN32
    explicit OutputFolder(std::wstring path) : path_(std::move(path)) {}
    std::wstring path_;
#else
    explicit OutputFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
#endif
};

}  // namespace kavrel::update
