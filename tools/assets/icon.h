// The window icon "48.ico": the camera glyph on a navy tile, drawn afresh for every size so small sizes stay crisp.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace kavrel::assets {

// Sizes in the icon file; 16, 32 and 48 are what the window's title bar and task bar ask for.
const QList<int>& iconSizes();

QImage renderIcon(int size);

// Writes every size into one .ico; on failure returns false and sets `error`.
bool writeIconFile(const QString& path, QString* error);

// Writes one size as a PNG (the desktop's icon theme); on failure returns false and sets `error`.
bool writeIconPng(int size, const QString& path, QString* error);

}  // namespace kavrel::assets
