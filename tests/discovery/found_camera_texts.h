// How the found-cameras window describes each family, as the program writes it.
#pragma once

#include <QString>

namespace kavrel::testing::found_camera_texts {

inline const QString kCamhi = "kamera CamhiPro__|__login: admin__|__domyślne hasło:brak";
inline const QString kIcsee = "kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak";
inline const QString kVideolink = "kamera Videolink__|__login: admin__|__domyślne hasło:908172";
inline const QString kSetoong = "kamera Setoong|__login: admin__|__domyślne hasło:908172";
inline const QString kUnknown = "Nieznana kamera";

}  // namespace kavrel::testing::found_camera_texts
