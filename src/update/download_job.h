// The archive download on a thread of its own, so that the UI thread stays free to show its
// progress and to take a Cancel while it runs.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "update/https_client.h"

namespace kavrel::update {

class DownloadJob {
public:
    // Starts https_download_to_file(url, path, options) at once.
    DownloadJob(std::string url, QString path, HttpsOptions options);
    // Cancels a download still running and waits for its thread (curl gives up within about
    // a second of the cancel, and within its time-outs in any case).
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    std::uint64_t received() const { return progress_.received.load(); }
    std::uint64_t total() const { return progress_.total.load(); }
    void cancel() { progress_.cancel.store(true); }
    bool cancel_requested() const { return progress_.cancel.load(); }
    bool finished() const;
    // Waits up to `timeout` for the end; whether it has ended.
    bool wait_for(std::chrono::milliseconds timeout);
    // The outcome; only once finished().
    const DownloadResult& result() const { return result_; }

private:
    DownloadProgress progress_;
    DownloadResult result_;
    std::mutex mutex_;
    std::condition_variable ended_;
    // Set once result_ is written (release), read without the lock (acquire).
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace kavrel::update
