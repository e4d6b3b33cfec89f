// The language selector: an editable combo box whose only action is a choice from its
// list. Typing, pressing Enter in the field or leaving it does nothing by itself (a plain
// editable QComboBox reports those as activations too).
#pragma once

#include <QComboBox>
#include <QTimer>

#include <functional>

namespace kavrel {

class LanguageSelector : public QComboBox {
public:
    explicit LanguageSelector(QWidget* parent, std::function<void()> on_chosen)
        : QComboBox(parent), on_chosen_(std::move(on_chosen)) {
        setEditable(true);
        connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
            if (list_open_ && on_chosen_) on_chosen_();
        });
    }

    void showPopup() override {
        list_open_ = true;
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        // The choice's activation follows the closing of the list in the same call.
        QTimer::singleShot(0, this, [this] { list_open_ = false; });
    }

private:
    std::function<void()> on_chosen_;
    bool list_open_ = false;
};

}  // namespace kavrel
