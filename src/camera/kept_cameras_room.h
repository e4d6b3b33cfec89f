// The remembered cameras' state beside CameraApp: the list and the IP field's completions,
// the connect waiting to be kept, and the keyring's reads under way.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera/kept_cameras_rules.h"

class QStringListModel;
class QTimer;

namespace kavrel {

// A connect's fields as typed at its press: kept once the set-up has passed and the first
// picture has come.
struct SucceededConnect {
    std::string family, address, login;
    QString password;
};

struct KeptCamerasRoom {
    std::optional<SucceededConnect> connect_fields;  // as typed at the press
    std::optional<SucceededConnect> remember_at_first_picture;
    std::vector<KeptCamera> kept_cameras;
    QStringListModel* kept_model = nullptr;
    std::uint64_t password_read_id = 0;
    bool password_read_pending = false;
    QTimer* connect_after_password = nullptr;  // runs while an Enter waits for the password
    bool keyring_unavailable = false;          // for the rest of the run: nothing is stored

    // The IP field's completions follow the list.
    void refresh_kept_model();
    // The keyring is of no use for the rest of the run: said once, on the console.
    void stop_storing(const char* why);
    // The start's wait for the password is over: a late answer fills nothing.
    void give_up_password_read();
};

}  // namespace kavrel
