// The language selector: an editable combo box whose only action is a choice from its
// list, by a click on an entry or Enter in the open list. Typing, Enter in the field and
// leaving the field do nothing (a plain editable QComboBox reports those as activations
// too, as it may when its list merely opens).
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <functional>

namespace kavrel {

class LanguageSelector : public QComboBox {
public:
    explicit LanguageSelector(QWidget* parent, std::function<void()> on_chosen)
        : QComboBox(parent), on_chosen_(std::move(on_chosen)) {
        setEditable(true);
        view()->installEventFilter(this);
        view()->viewport()->installEventFilter(this);
        connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
            if (!choosing_) return;
            choosing_ = false;
            if (on_chosen_) on_chosen_();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool release_on_entry = watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease;
        bool enter_in_list = false;
        if (watched == view() && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            enter_in_list = key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        if (release_on_entry || enter_in_list) {
            // The list reports the choice within this same event.
            choosing_ = true;
            QTimer::singleShot(0, this, [this] { choosing_ = false; });
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    std::function<void()> on_chosen_;
    bool choosing_ = false;
};

}  // namespace kavrel
