/*
 * Runs one blocking download on its own thread and publishes the outcome through a flag and a
 * condition variable.
 */
#include "update/download_job.h"

#include <utility>

namespace kavrel::update {

DownloadJob::DownloadJob(std::string url, QString path, HttpsOptions options) {
    thread_ = std::thread([this, url = std::move(url), path = std::move(path), options = std::move(options)] {
        DownloadResult result = https_download_to_file(url, path, options, &progress_);
        // Held from the write to the notification, so wait_for cannot miss the end between testing
        // the flag and going to sleep.
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        finished_.store(true, std::memory_order_release);
        ended_.notify_all();
    });
}

DownloadJob::~DownloadJob() {
    // The thread uses this object's members, so it must end before they are destroyed.
    cancel();
    if (thread_.joinable()) thread_.join();
}

bool DownloadJob::finished() const { return finished_.load(std::memory_order_acquire); }

bool DownloadJob::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return finished_.load(std::memory_order_acquire); });
}

}  // namespace kavrel::update
