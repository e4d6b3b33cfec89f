// The manual's body as a paged QTextDocument: Markdown in, house style applied, headings numbered, and no
// heading left alone at the foot of a page.
#pragma once

#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QTextDocument>
#include <memory>

class QPaintDevice;

namespace kavrel::assets {

struct PageGeometry {
  QSizeF paper;        // whole page, device pixels
  QMarginsF margins;   // text area inside the paper, device pixels
  qreal dpi = 300;
};

struct ManualHeading {
  int level = 0;       // 1 = chapter, 2 = section, 3 = subsection
  QString number;      // "2", "2.1"; empty for subsections
  QString title;       // without the number
  int bodyPage = 0;    // 0-based page of the body document
  bool opensPage = false;  // nothing of the body stands above it on its page
};

struct ManualBody {
  std::unique_ptr<QTextDocument> document;
  QList<ManualHeading> headings;
  int pageCount = 0;
};

// Lays `markdown` out for `device`; chapters (level-1 headings) begin on a new page.
ManualBody buildManualBody(const QString& markdown, QPaintDevice* device, const PageGeometry& page);

}  // namespace kavrel::assets
