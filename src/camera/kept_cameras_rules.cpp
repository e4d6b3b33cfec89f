/*
 * Edits the remembered-camera list by value: the caller passes a list in and keeps the returned
 * one.
 */
#include "camera/kept_cameras_rules.h"

#include <algorithm>

namespace kavrel {

std::vector<KeptCamera> put_first(std::vector<KeptCamera> list, const KeptCamera& camera,
                                  std::vector<std::string>& dropped, std::size_t limit) {
    // Removing the old entry first makes re-adding a known address a move to the front, so nothing
    // else drops off for it.
    list = without(std::move(list), camera.address);
    list.insert(list.begin(), camera);
    while (list.size() > limit) {
        dropped.push_back(list.back().address);
        list.pop_back();
    }
    return list;
}

std::vector<KeptCamera> without(std::vector<KeptCamera> list, const std::string& address) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const KeptCamera& c) { return c.address == address; }),
               list.end());
    return list;
}

const KeptCamera* find_kept(const std::vector<KeptCamera>& list, const std::string& address) {
    // The pointer refers into the caller's list and dies when that list changes.
    for (const KeptCamera& camera : list)
        if (camera.address == address) return &camera;
    return nullptr;
}

}  // namespace kavrel
