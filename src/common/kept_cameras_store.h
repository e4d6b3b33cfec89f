// The remembered cameras in the installation's settings: the group "cameras" holds the list
// (family, address, login; newest first) and "cameras/remember". Passwords are never here:
// they are in the keyring (keyring.h) under keyring_key(address).
#pragma once

#include <QString>

#include <vector>

#include "camera/kept_cameras_rules.h"

namespace kavrel::kept_cameras {

bool remember_enabled();
std::vector<KeptCamera> load();
void save(const std::vector<KeptCamera>& cameras);
QString keyring_key(const std::string& address);

}  // namespace kavrel::kept_cameras
