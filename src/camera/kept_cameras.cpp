// CameraApp's remembered cameras: after a connect that succeeded (PTZ session open, first
// picture in) the family, address and Login go to the settings and the password to the
// system's keyring; at start the newest is filled in, and the IP field offers the others.
#include "app/camera_app.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>

#include "app/action_guard.h"
#include "camera/kept_cameras_room.h"
#include "common/keyring.h"
#include "common/kept_cameras_store.h"

namespace kavrel {

namespace {
// Used for both waits on the keyring: the one at start-up and the one before a connect from the
// completion list. The console text in give_up_password_read says 2 s, so the two must change
// together.
constexpr int kKeyringStartWaitMs = 2000;
// Said once per run, however many windows ask.
bool keyring_reported = false;
}

// Needs the connection panel's fields to exist already. The model, completer, timer and menu are
// set up before the early returns, because other methods use them even when nothing is remembered.
void CameraApp::create_kept_cameras() {
    kept_->kept_model = new QStringListModel(this);
    auto* completer = new QCompleter(kept_->kept_model, ip_entry_);
    completer->setObjectName("ip_completer");
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    ip_entry_->setCompleter(completer);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& address) { fill_from_kept(address); });
    kept_->connect_after_password = new QTimer(this);
    kept_->connect_after_password->setSingleShot(true);
    // Runs when the keyring has not answered in time. Giving up comes first, so a late answer can
    // neither fill the password nor start a second connect; the connect then uses whatever the
    // fields hold.
    connect(kept_->connect_after_password, &QTimer::timeout, this, [this] {
        kept_->give_up_password_read();
        if (!shut_down_) run_guarded("connect_and_start_stream", [this] { connect_and_start_stream(); });
    });

    ip_entry_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ip_entry_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = ip_entry_->createStandardContextMenu();
        menu->setObjectName("ip_entry_menu");
        menu->addSeparator();
        QAction* forget = menu->addAction("Zapomnij tę kamerę");
        forget->setObjectName("forget_camera_action");
        const QString address = ip_entry_->text().trimmed();
        // Only an address in the kept list can be forgotten; for other text the entry shows greyed
        // out.
        forget->setEnabled(find_kept(kept_->kept_cameras, address.toStdString()) != nullptr);
        connect(forget, &QAction::triggered, this, [this, address] { forget_camera(address); });
        menu->exec(ip_entry_->mapToGlobal(pos));
        // createStandardContextMenu leaves ownership with the caller. exec returns only once the
        // menu has closed, so the menu can go here.
        delete menu;
    });

    if (!kept_cameras::remember_enabled()) return;
    kept_->kept_cameras = kept_cameras::load();
    kept_->refresh_kept_model();
    if (kept_->kept_cameras.empty()) return;
    // The front entry is the newest, since each successful connect puts its camera first.
    fill_from_kept(QString::fromStdString(kept_->kept_cameras.front().address));
    // The password comes from the keyring; the window waits for it at most 2 s.
    if (!kept_->password_read_pending) return;
    // A nested loop lets the keyring's answer and the timer arrive while this method waits. User
    // input is held back, so nobody can edit or press anything in the half-filled window.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &CameraApp::kept_password_read, &loop, &QEventLoop::quit);
    limit.start(kKeyringStartWaitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The read's callback clears the flag before it emits kept_password_read, so a flag still set
    // here means the wait ended without an answer.
    if (kept_->password_read_pending) kept_->give_up_password_read();
}

const std::vector<KeptCamera>& CameraApp::kept_cameras() const { return kept_->kept_cameras; }

// With read 1 pending, the id becomes 2, and the callback holding 1 returns at its first check.
// Giving up also ends password reads and writes for this room, not just this one read.
void KeptCamerasRoom::give_up_password_read() {
    if (!password_read_pending) return;
    ++password_read_id;  // a late answer fills nothing
    password_read_pending = false;
    stop_storing("pęk kluczy nie odpowiedział w ciągu 2 s");
}

bool CameraApp::is_kept_completion_list(const QObject* watched) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(watched);
    const QCompleter* completer = ip_entry_ ? ip_entry_->completer() : nullptr;
    return view && completer && view == completer->popup();
}

// After the completer has chosen: a highlighted camera's fields filled, its password once the
// keyring has answered.
void CameraApp::connect_after_completion() {
    // Queued: by then the completer has closed the list and filled a chosen camera in.
    QTimer::singleShot(0, this, [this] {
        if (shut_down_) return;
        // The connect now comes from whichever is first: the read's callback, which stops this
        // timer, or the timer's timeout, which outdates the read.
        if (kept_->password_read_pending) {
            kept_->connect_after_password->start(kKeyringStartWaitMs);
            return;
        }
        run_guarded("connect_and_start_stream", [this] { connect_and_start_stream(); });
    });
}

// The model holds its own copy of the addresses, so this must follow every change to kept_cameras.
void KeptCamerasRoom::refresh_kept_model() {
    QStringList addresses;
    for (const KeptCamera& camera : kept_cameras) addresses << QString::fromStdString(camera.address);
    kept_model->setStringList(addresses);
}

// Family, address, Login and (from the keyring) password of a kept camera.
void CameraApp::fill_from_kept(const QString& address) {
    const KeptCamera* camera = find_kept(kept_->kept_cameras, address.toStdString());
    if (!camera) return;
    const int index = camera_dropdown_->findText(QString::fromStdString(camera->family));
    // findText gives -1 for a family the combo box does not list; the current selection then
    // stays.
    if (index >= 0) camera_dropdown_->setCurrentIndex(index);
    ip_entry_->setText(address);
    login_entry_->setText(QString::fromStdString(camera->login));
    // Keeps the previous camera's password from going to this address. The callback also fills the
    // field only while it is empty.
    password_entry_->clear();
    if (kept_->keyring_unavailable) return;
    // Each read outdates the one before. Choosing camera A (id 1) and then B (id 2) makes A's
    // answer return early, leaving the pending flag to B's.
    const std::uint64_t id = ++kept_->password_read_id;
    kept_->password_read_pending = true;
    keyring::read(this, kept_cameras::keyring_key(camera->address),
                  [this, id, address](keyring::Outcome outcome, const QString& password) {
                      if (id != kept_->password_read_id) return;
                      kept_->password_read_pending = false;
                      // The operator may have moved on to another address, or typed a
                      // password, meanwhile: what was typed stays.
                      if (outcome == keyring::Outcome::Done && ip_entry_->text() == address &&
                          password_entry_->text().isEmpty())
                          password_entry_->setText(password);
                      if (outcome == keyring::Outcome::Unavailable)
                          kept_->stop_storing("brak dostępu do pęku kluczy systemu");
                      emit kept_password_read();
                      // An active timer means a connect is waiting for this password. It is
                      // stopped first so that its timeout cannot connect again.
                      if (kept_->connect_after_password->isActive()) {
                          kept_->connect_after_password->stop();
                          run_guarded("connect_and_start_stream", [this] { connect_and_start_stream(); });
                      }
                  });
}

// The flag is set on every call, but the console line is printed only for the first reason in the
// run.
void KeptCamerasRoom::stop_storing(const char* why) {
    keyring_unavailable = true;
    if (keyring_reported) return;
    keyring_reported = true;
    std::printf("Hasła kamer nie są zapamiętywane: %s.\n", why);
    std::fflush(stdout);
}

void CameraApp::note_connect_succeeded(const std::string& family, const std::string& address,
                                       const std::string& login, const QString& password) {
    if (!kept_cameras::remember_enabled()) return;
    std::vector<std::string> dropped;
    // The list is loaded afresh rather than taken from memory, so the save builds on what the
    // settings hold now. Addresses reported in dropped lose their keyring entry too, leaving no
    // password without its camera.
    kept_->kept_cameras = put_first(kept_cameras::load(), {family, address, login}, dropped);
    kept_cameras::save(kept_->kept_cameras);
    kept_->refresh_kept_model();
    for (const std::string& gone : dropped)
        keyring::remove(this, kept_cameras::keyring_key(gone), [](keyring::Outcome) {});
    // Without a keyring the camera is still remembered, only without its password, and
    // kept_password_written is not emitted.
    if (kept_->keyring_unavailable) return;
    keyring::write(this, kept_cameras::keyring_key(address), password, [this](keyring::Outcome outcome) {
        if (outcome != keyring::Outcome::Done) kept_->stop_storing("pęk kluczy systemu nie przyjął hasła");
        emit kept_password_written();
    });
}

// Leaves the panel's fields as they are. The keyring entry is removed even after password storing
// has stopped, and kept_password_removed is emitted whatever the outcome.
void CameraApp::forget_camera(const QString& address) {
    kept_->kept_cameras = without(kept_cameras::load(), address.toStdString());
    kept_cameras::save(kept_->kept_cameras);
    kept_->refresh_kept_model();
    keyring::remove(this, kept_cameras::keyring_key(address.toStdString()),
                    [this](keyring::Outcome) { emit kept_password_removed(); });
}

}  // namespace kavrel
