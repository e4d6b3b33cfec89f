// The one way a worker thread asks the UI thread for something.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace kavrel {

// Runs fn on the thread of `context` (the UI thread for CameraApp), without waiting.
// Dropped if `context` is destroyed first.
template <typename Fn>
void post_to_ui(QObject* context, Fn&& fn) {
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// Runs fn (returning void; capture what you need) on the UI thread and waits until it has
// run, up to `timeout`; false when it did not run in time. Never call it from a thread the
// UI thread may be joining: that thread could be waiting for this one.
template <typename Fn>
bool run_on_ui_and_wait(QObject* context, Fn&& fn, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    post_to_ui(context, [done, fn = std::forward<Fn>(fn)]() mutable {
        fn();
        done->set_value();
    });
    return future.wait_for(timeout) == std::future_status::ready;
}

}  // namespace kavrel
