/*
 * Keeps one locked table from run to canonical folder, where hold() refuses a folder another run
 * has and release() frees it for the next.
 */
#include "media/movie_folders.h"

#include <filesystem>
#include <system_error>

namespace kavrel::media {
namespace {

namespace fs = std::filesystem;

std::string canonical_form(const std::string& folder) {
    std::error_code error;
    fs::path path = fs::weakly_canonical(fs::absolute(fs::path(folder), error), error);
    if (error) path = fs::absolute(fs::path(folder), error).lexically_normal();
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

MovieFolders& MovieFolders::shared() {
    static MovieFolders table;
    return table;
}

bool MovieFolders::hold(const void* run, const std::string& folder) {
    // Resolved before locking, so slow file system access does not keep other runs waiting for the
    // table.
    const std::string canonical = canonical_form(folder);
    const std::lock_guard lock(mutex_);
    for (const auto& [holder, held] : held_)
        if (holder != run && held == canonical) return false;
    // A run has one entry: holding a second folder lets go of its first.
    held_[run] = canonical;
    return true;
}

void MovieFolders::release(const void* run) {
    const std::lock_guard lock(mutex_);
    held_.erase(run);
}

}  // namespace kavrel::media
