/*
 * Keeps the camera families in one table and answers lookups from it. The combo-box keys, the
 * family search and the RTSP address all read that table, so a new row reaches all three.
 */
#include "camera/families.h"

#include "camera/rtsp_address.h"

namespace kavrel {

const std::vector<CameraFamily>& CAMERAS() {
    // Built on the first call and never changed, so pointers returned by find_family() stay valid
    // for the rest of the run.
    static const std::vector<CameraFamily> families = {
        {"ICSEE/XMeye", 8899, ":554/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp?real_stream", "H264",
         "kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak", "green", "ices"},
        {"Camhi", 8080, ":554/11", "IPCAM", "kamera CamhiPro__|__login: admin__|__domyślne hasło:brak", "blue",
         "camh"},
        {"Videolink", 80, ":554/stream0", "ONVIF_ICAMERA",
         "kamera Videolink__|__login: admin__|__domyślne hasło:908172", "black", "vid"},
        {"Setoong", 80, ":554/mpeg4", "ONVIF-IPNC", "kamera Setoong|__login: admin__|__domyślne hasło:908172",
         "orange", "seto"},
    };
    return families;
}

const CameraFamily* find_family(std::string_view key) {
    // The match is case-sensitive: "camhi" does not find "Camhi".
    for (const CameraFamily& family : CAMERAS())
        if (family.key == key) return &family;
    return nullptr;
}

std::vector<std::string> family_keys() {
    std::vector<std::string> keys;
    for (const CameraFamily& family : CAMERAS()) keys.push_back(family.key);
    return keys;
}

std::optional<std::string> generate_rtsp_url(std::string_view camera_type, std::string_view ip,
                                             std::string_view password) {
    const CameraFamily* family = find_family(camera_type);
    if (!family) return std::nullopt;
    std::string url = "rtsp://admin:";
    url += percent_encode_userinfo(password);
    url += '@';
    url += ip;
    url += family->rtsp_tail;
    return url;
}

}  // namespace kavrel
