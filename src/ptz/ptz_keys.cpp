/*
 * Turns key events on the watched widgets into start and stop calls through move_. eventFilter
 * sorts the events; press and release keep held_, which has one entry per physical key. A release
 * only starts a timer, and stop_now sends the Stop when it runs out, while a focus loss skips the
 * wait through release_all. held_ has no lock, so all of this belongs on the object's own thread.
 */
#include "ptz/ptz_keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace kavrel {

PtzKeys::PtzKeys(Move move, QObject* parent, std::chrono::milliseconds release_grace)
    : QObject(parent), move_(std::move(move)), release_grace_(release_grace) {}

void PtzKeys::watch(QWidget* widget) {
    // Click focus only: the Tab order of the entries stays as it is.
    if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::ClickFocus);
    widget->installEventFilter(this);
}

// Bit 32 marks a scan code: code 38 becomes 2^32 + 38, beyond any int that key() returns.
PtzKeys::KeyId PtzKeys::key_id(const QKeyEvent& event) {
    // Scan codes apart from symbols, so the two never meet in one map.
    if (const quint32 code = event.nativeScanCode()) return (KeyId(1) << 32) | code;
    return event.key();
}

const PtzKeys::Binding* PtzKeys::binding_for(int key) {
    static const Binding up{"up", "up"}, down{"down", "down"}, left{"left", "left"}, right{"right", "right"},
        zoom_in{"zoom_in", "zoom"}, zoom_out{"zoom_out", "zoom"};
    switch (key) {
    case Qt::Key_Up: return &up;
    case Qt::Key_Down: return &down;
    case Qt::Key_Left: return &left;
    case Qt::Key_Right: return &right;
    case Qt::Key_Plus: return &zoom_in;
    case Qt::Key_Minus: return &zoom_out;
    default: return nullptr;
    }
}

bool PtzKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key_event = static_cast<QKeyEvent*>(event);
        const int key = key_event->key();
        const bool is_press = event->type() == QEvent::KeyPress;
        if (key == Qt::Key_Space) {
            // Clearing held_ also mutes the keys still down: their flagged repeats are swallowed,
            // and their later release finds no entry and sends nothing.
            if (is_press && !key_event->isAutoRepeat()) {
                // Held keys are let go without a Stop of their own: Space has sent it.
                for (auto& [k, held] : held_) delete held.pending_stop;
                held_.clear();
                move_("up", "stop");
            }
            return true;
        }
        const Binding* binding = binding_for(key);
        const KeyId id = key_id(*key_event);
        // An unbound symbol still matters when its physical key is held. press() may then get a
        // null binding, but it returns at the found entry before using it.
        if (!binding && !held_.count(id)) break;
        if (!key_event->isAutoRepeat()) {
            if (is_press)
                press(id, binding);
            else
                release(id);
        }
        return true;
    }
    case QEvent::FocusOut:
        release_all();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PtzKeys::press(KeyId id, const Binding* binding) {
    auto it = held_.find(id);
    if (it != held_.end()) {
        // A repeat that came as a release and a press: the key was never let go.
        delete it->second.pending_stop;
        it->second.pending_stop = nullptr;
        return;
    }
    held_[id] = Held{*binding, nullptr};
    move_(binding->press, "start");
}

void PtzKeys::release(KeyId id) {
    auto it = held_.find(id);
    // A second release while the timer runs keeps the first deadline.
    if (it == held_.end() || it->second.pending_stop) return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] { stop_now(id); });
    it->second.pending_stop = timer;
    timer->start(release_grace_);
}

void PtzKeys::stop_now(KeyId id) {
    auto it = held_.find(id);
    if (it == held_.end()) return;
    // Copied because erase destroys the entry. The timer may be the one now firing, hence
    // deleteLater, and the entry goes before move_ so that a nested call finds the key already
    // released.
    const Binding binding = it->second.binding;
    if (it->second.pending_stop) it->second.pending_stop->deleteLater();
    held_.erase(it);
    move_(binding.release, "stop");
}

void PtzKeys::release_all() {
    while (!held_.empty()) stop_now(held_.begin()->first);
}

}  // namespace kavrel
