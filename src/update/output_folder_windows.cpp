/*
 * Holds a folder as a wide path, so each step names the whole path again and links must be looked
 * for along the way. Callers pass UTF-8, which is converted before it reaches the system. descend
 * lengthens the path one part at a time and checks each level, and write_file fills a temporary
 * file that takes the final name only after it is complete and closed.
 */
#include "update/output_folder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <random>
#include <utility>

namespace kavrel::update {
namespace {

// The first conversion only counts the wide characters, the second fills the string. Empty text
// returns early because the system call treats a length of 0 as an error. With an explicit length
// no terminating null is counted.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string last_error_text(const std::string& what) {
    // Read first, because the calls below may change the last error.
    const DWORD code = GetLastError();
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system stores a new buffer's address in `message`, hence the cast,
    // and LocalFree must release it. If there is no text for the code, `message` stays null and
    // the number is shown instead.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = what + ": " + (message ? message : ("error " + std::to_string(code)));
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A folder that is really there and is no link or junction.
bool plain_folder(const std::wstring& path, const std::string& name, std::string& error) {
    // The attributes describe a link itself, not its target. A junction carries both the directory
    // and the reparse flag, so testing for a directory alone would let it through.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = last_error_text(name);
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = name + ": not a folder of its own (a file or a link)";
        return false;
    }
    return true;
}

}  // namespace

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    path_ = std::move(other.path_);
    return *this;
}

OutputFolder::~OutputFolder() = default;

std::optional<std::string> OutputFolder::make_private(const std::string& parent, const std::string& prefix,
                                                     std::string& error) {
    // Protected (no inherited entries): full access for the folder's owner and SYSTEM only.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // OICI passes both entries on to files and folders made inside later, so extracted content
    // gets the same access. The descriptor is allocated by this call and must outlive the loop
    // that uses it.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
        error = last_error_text("security descriptor");
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::optional<std::string> made;
    // Only a name already taken leads to another try; a different error, such as a missing parent,
    // would repeat and ends the loop. CreateDirectoryW fails on an existing folder, so a returned
    // path is one made here.
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        std::string name = prefix;
        // sizeof counts the terminating null, so 36 characters remain and the index runs from 0 to
        // 35.
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        const std::string path = parent + "\\" + name;
        if (CreateDirectoryW(wide(path).c_str(), &attributes)) {
            made = path;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = last_error_text(parent);
            break;
        }
    }
    LocalFree(descriptor);
    // Keeps a reason set in the loop; the fallback text is for 100 names that were all taken.
    if (!made && error.empty()) error = parent + ": no free name for a new folder";
    return made;
}

std::optional<OutputFolder> OutputFolder::open(const std::string& path, std::string& error) {
    std::wstring folder = wide(path);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = last_error_text("folder");
        return std::nullopt;
    }
    return OutputFolder(std::move(folder));
}

std::optional<OutputFolder> OutputFolder::descend(const std::vector<std::string>& parts, std::size_t count,
                                                  std::string& error) const {
    std::wstring current = path_;
    for (std::size_t i = 0; i < count; ++i) {
        current += L'\\';
        current += wide(parts[i]);
        // "Already exists" is also reported for a file or a link, so plain_folder has to decide.
        // It runs before the next part is appended: a junction found at the first part stops the
        // walk before anything is made beneath it.
        if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = last_error_text(parts[i]);
            return std::nullopt;
        }
        if (!plain_folder(current, parts[i], error)) return std::nullopt;
    }
    return OutputFolder(std::move(current));
}

// The executable flag is ignored here. The reader is called until it returns 0 or a negative
// number, and a negative one leaves `error` as the reader set it.
bool OutputFolder::write_file(const std::string& name, bool, const Reader& read, std::string& error) const {
    const std::wstring target = path_ + L'\\' + wide(name);
    const std::wstring temporary =
        path_ + L"\\." + wide(name) + L".part-" + std::to_wstring(GetCurrentProcessId());
    DeleteFileW(temporary.c_str());  // a leftover (or a link) of that name goes, never what it points to
    // CREATE_NEW fails if the name has reappeared since the delete, instead of opening what is
    // there. A share mode of 0 keeps others from opening the file while it is being written.
    HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        error = last_error_text(name);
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
        DWORD written = 0;
        // A short write counts as a failure and is not continued.
        if (!WriteFile(out, buffer, static_cast<DWORD>(n), &written, nullptr) || written != static_cast<DWORD>(n)) {
            error = last_error_text(name);
            ok = false;
            break;
        }
    }
    // The handle must be closed before the rename, since it was opened without sharing and would
    // block it.
    if (!CloseHandle(out) && ok) {
        error = last_error_text(name);
        ok = false;
    }
    // A rename replaces a file or a link of that name itself, never what a link points to.
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = last_error_text(name);
        ok = false;
    }
    // Reached after a failed read, write, close or rename, so the temporary file is removed in
    // each case.
    if (!ok) DeleteFileW(temporary.c_str());
    return ok;
}

}  // namespace kavrel::update
