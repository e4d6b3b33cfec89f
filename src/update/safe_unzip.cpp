/*
 * Goes through an archive entry by entry and puts each name in one list of the report: refused,
 * skipped, failed or written. The path and link checks come first, then the filter, then
 * OutputFolder makes the folders and the file. A bad entry does not stop the rest; only an archive
 * or target folder that cannot be opened does. Content is streamed from libzip through a callback.
 */
#include "update/safe_unzip.h"

#include <QFile>

#include <zip.h>

#include <memory>

#include "update/output_folder.h"

namespace kavrel::update {
namespace {

struct ArchiveCloser {
    // The archive is only read, so it is closed without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// File types and permissions as the Unix "st_mode" bits of an entry's external attributes
// (a ZIP's own convention, the same on every platform).
constexpr std::uint32_t kTypeMask = 0170000;
// Compare only after masking with kTypeMask: 0120000 shares a bit with 0100000, a regular file, so
// testing single bits would confuse them.
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kTypeFolder = 0040000;
constexpr std::uint32_t kOwnerExecute = 0100;

// False means there is no usable Unix mode, and the entry is then judged by its name alone.
bool unix_mode(zip_t* archive, zip_uint64_t index, std::uint32_t& mode) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // The mode sits in the upper 16 bits: 0x81ED0000 gives 0x81ED, octal 0100755, a regular file
    // with owner-execute.
    mode = attributes >> 16;
    return mode != 0;
}

bool write_entry(zip_t* archive, zip_uint64_t index, const OutputFolder& folder, const std::string& name,
                 bool executable, std::string& error) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        error = zip_strerror(archive);
        return false;
    }
    // The callback borrows `entry` by reference, which works because write_file calls it only
    // before returning. A negative count makes write_file drop its temporary file, so a half-read
    // entry does not replace an existing file.
    return folder.write_file(
        name, executable,
        [&](char* buffer, std::size_t size, std::string& read_error) -> std::int64_t {
            const zip_int64_t n = zip_fread(entry.get(), buffer, size);
            if (n < 0) read_error = zip_file_strerror(entry.get());
            return n;
        },
        error);
}

// Paths as the platform's half of OutputFolder takes them.
std::string native_path(const QString& path) {
#ifdef _WIN32
    return path.toStdString();  // UTF-8, made wide there
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString from_native_path(const std::string& path) {
#ifdef _WIN32
    return QString::fromStdString(path);
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

}  // namespace

std::optional<QString> make_extraction_folder(const QString& parent, const QString& prefix, std::string& error) {
    const auto made = OutputFolder::make_private(native_path(parent), native_path(prefix), error);
    if (!made) return std::nullopt;
    return from_native_path(*made);
}

ExtractReport extract_zip(const QString& archive_path, const QString& folder_path, const EntryFilter& wanted) {
    ExtractReport report;
    int code = 0;
    // ZIP_CHECKCONS adds consistency checks, so an archive whose headers contradict each other
    // fails to open.
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text is copied before zip_error_fini, which may release it.
        report.error = zip_error_strerror(&error);
        zip_error_fini(&error);
        return report;
    }
    report.opened = true;
    std::optional<OutputFolder> folder = OutputFolder::open(native_path(folder_path), report.error);
    if (!folder) {
        // `opened` stays true only when both the archive and the target folder could be opened.
        report.opened = false;
        return report;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, 0);
        const std::string name = raw ? raw : "";
        const auto parts = safe_entry_path(name);
        std::uint32_t mode = 0;
        const bool has_mode = unix_mode(archive.get(), index, mode);
        // A link is refused even when its own path is fine, since later entries could be written
        // through it. This comes before the filter, so such entries are reported even if unwanted.
        if (!parts || (has_mode && (mode & kTypeMask) == kTypeLink)) {
            report.refused.push_back(name);
            continue;
        }
        if (wanted && !wanted(*parts)) {
            report.skipped.push_back(name);
            continue;
        }
        const bool is_folder = name.back() == '/' || (has_mode && (mode & kTypeMask) == kTypeFolder);
        std::string error;
        // A file with the parts a, b, c.txt needs 2 folders, and the last part is its name; a
        // folder with the parts a, b needs both. A file at the top needs 0, and descend then
        // returns the root folder again.
        const std::size_t folders = is_folder ? parts->size() : parts->size() - 1;
        std::optional<OutputFolder> parent = folder->descend(*parts, folders, error);
        if (!parent) {
            report.failed.push_back(name + ": " + error);
            continue;
        }
        if (is_folder) {
            report.written.push_back(name);
            continue;
        }
        if (write_entry(archive.get(), index, *parent, parts->back(), has_mode && (mode & kOwnerExecute), error))
            report.written.push_back(name);
        else
            report.failed.push_back(name + ": " + error);
    }
    return report;
}

}  // namespace kavrel::update
