// The keyboard as a PTZ pad: an event filter for the widgets that steer the camera (the
// picture, the pad, a full-screen view). The arrows pan and tilt, "+" and "-" (also on the
// keypad) zoom, Space stops; each key acts as holding and releasing the pad's button.
//
// One move on the first press and one Stop on the real release: auto-repeat is ignored, and
// since a loaded window system may deliver a repeat as an unflagged release and press, a
// release's Stop waits `release_grace` and is cancelled by a press of the same key. Losing
// focus while a key is held sends its Stop at once. A release is paired with its press by the
// physical key, not its symbol: "+" let go after Shift comes up reports itself as "=".
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QKeyEvent;
class QTimer;
class QWidget;

namespace kavrel {

class PtzKeys : public QObject {
    Q_OBJECT

public:
    // move(direction, action): the pad's event, e.g. ("up", "start") and ("up", "stop").
    using Move = std::function<void(const std::string& direction, const std::string& action)>;

    explicit PtzKeys(Move move, QObject* parent = nullptr,
                     std::chrono::milliseconds release_grace = std::chrono::milliseconds(60));

    // Steers while `widget` has focus; the widget takes focus when clicked.
    void watch(QWidget* widget);
    // Sends the Stop of every key held now.
    void release_all();
    int keys_held() const { return static_cast<int>(held_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        const char* press;    // direction of the press
        const char* release;  // direction of the release
    };
    struct Held {
        Binding binding;
        QTimer* pending_stop = nullptr;  // running between a release and its Stop
    };
    // The physical key: its scan code, or its symbol where the event carries none.
    using KeyId = std::int64_t;
    static KeyId key_id(const QKeyEvent& event);
    static const Binding* binding_for(int key);
    void press(KeyId id, const Binding* binding);
    void release(KeyId id);
    void stop_now(KeyId id);

    Move move_;
    std::chrono::milliseconds release_grace_;
    std::map<KeyId, Held> held_;
};

}  // namespace kavrel
