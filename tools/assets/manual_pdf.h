// Renders the manual to an A4 PDF: a title page, a table of contents with page numbers, then the body with a
// running head (the chapter) and "Strona N z M" at the foot of every page after the title.
#pragma once

#include <QList>
#include <QString>

#include "manual_source.h"

namespace kavrel::assets {

struct TocEntry {
  int level = 0;     // 1 chapter, 2 section
  QString number;
  QString title;
  int page = 0;      // 1-based page of the PDF, as printed in the footer
};

struct ManualPdfInfo {
  int pageCount = 0;
  int tocPageCount = 0;
  QList<TocEntry> toc;
};

bool writeManualPdf(const ManualSource& source, const QString& path, ManualPdfInfo* info, QString* error);

}  // namespace kavrel::assets
