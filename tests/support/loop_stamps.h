// Stamps the event loop every 10 ms and keeps the longest gap between two stamps: the longest
// time the UI thread was busy with one task.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace kavrel::testing {

class LoopStamps {
public:
    LoopStamps() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) longest_ns_ = std::max(longest_ns_, now - last_);
            last_ = now;
        });
        timer_.setTimerType(Qt::PreciseTimer);
        clock_.start();
        timer_.start(10);
    }
    double longest_ms() const { return static_cast<double>(longest_ns_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ns_ = 0;
};

}  // namespace kavrel::testing
