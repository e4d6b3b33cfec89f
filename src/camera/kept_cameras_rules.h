// The list of cameras the window remembers: newest first, one entry per address, at most
// kMaxKeptCameras. Pure; the settings file and the keyring are kept_cameras.h's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavrel {

inline constexpr std::size_t kMaxKeptCameras = 20;

struct KeptCamera {
    std::string family;
    std::string address;
    std::string login;
    bool operator==(const KeptCamera&) const = default;
};

// `list` with `camera` put first (replacing the entry of the same address) and cut to `limit`;
// the addresses that fell off the end go to `dropped`.
std::vector<KeptCamera> put_first(std::vector<KeptCamera> list, const KeptCamera& camera,
                                  std::vector<std::string>& dropped, std::size_t limit = kMaxKeptCameras);

// `list` without the entry of `address`.
std::vector<KeptCamera> without(std::vector<KeptCamera> list, const std::string& address);

// The entry of `address`, or nullptr.
const KeptCamera* find_kept(const std::vector<KeptCamera>& list, const std::string& address);

}  // namespace kavrel
