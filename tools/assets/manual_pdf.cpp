/*
 * Writes the PDF through one QPdfWriter, whose resolution all measuring and drawing share. The
 * body is laid out first, since its page count and headings are needed before anything is drawn;
 * the contents are then laid out to learn how many pages they take, after which the headings' body
 * pages can be turned into printed ones. Drawing follows page order: title, contents, body. The
 * output goes to a QSaveFile, so a failure along the way leaves an existing file at that path as
 * it was.
 */
#include "manual_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <cmath>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include "brand.h"
#include "logo.h"
#include "manual_document.h"

namespace kavrel::assets {
namespace {

constexpr qreal kDpi = 300;
const QColor kBodyText{0x1a, 0x1a, 0x1a};
const QColor kQuiet{0x5a, 0x63, 0x70};

qreal mm(qreal millimetres) { return millimetres * kDpi / 25.4; }

QFont sans(qreal points, bool bold = false) {
  QFont font(kSansFamily);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Page furniture and the table of contents are laid out by hand; the body flows through QTextDocument.
class ManualPainter {
 public:
  // Width and height are read once here, so the writer's page size, margins and resolution must be
  // set before this object is made. It keeps references to both arguments, which must outlive it.
  ManualPainter(QPdfWriter& writer, const ManualSource& source)
      : writer_(writer), source_(source), width_(writer.width()), height_(writer.height()) {}

  PageGeometry bodyGeometry() const {
    // The top and bottom margins leave room for drawFurniture(), whose head ends 17.5 mm from the
    // top and whose foot rule lies 17 mm from the bottom.
    return {QSizeF(width_, height_), QMarginsF(mm(22), mm(26), mm(22), mm(24)), kDpi};
  }

  void drawTitlePage(QPainter& p) const {
    // A band in the window's own cyan, with the logo as the operator sees it in the program.
    p.fillRect(QRectF(0, 0, width_, mm(105)), kWindowBackground);
    p.fillRect(QRectF(0, mm(105), width_, mm(3)), kAccent);
    const QSizeF logo(mm(150), mm(60));
    drawLogo(p, QRectF(QPointF((width_ - logo.width()) / 2, mm(22)), logo));

    qreal y = mm(140);
    y = drawCentred(p, source_.title, sans(30, true), kInk, y);
    y = drawCentred(p, source_.subtitle, sans(20), kInk, y + mm(4));
    y += mm(14);
    for (const QString& note : source_.notes) y = drawCentred(p, note, sans(11), kQuiet, y + mm(1.5));
  }

  // Lays the entries out on pages; returns the number of pages the contents need.
  int layoutToc(const QList<TocEntry>& entries) {
    tocLines_.clear();
    const qreal top = bodyGeometry().margins.top();
    const qreal bottom = height_ - bodyGeometry().margins.bottom();
    int page = 0;
    qreal y = top + QFontMetricsF(tocTitleFont(), &writer_).height() + mm(10);
    for (const TocEntry& entry : entries) {
      const qreal step = entry.level == 1 ? mm(9.5) : mm(6.8);
      // Steps fill 247 mm of text height: after the first page, which also holds the title, 36
      // section lines of 6.8 mm fit (244.8 mm) and the 37th opens a new page.
      if (y + step > bottom) {
        ++page;
        y = top;
      }
      y += step;
      // The address of the list's element is kept, so the list must stay alive and unresized until
      // the contents pages are drawn.
      tocLines_.push_back({&entry, page, y});
    }
    return page + 1;
  }

  void drawTocPage(QPainter& p, int tocPage) const {
    const qreal left = bodyGeometry().margins.left();
    const qreal right = width_ - bodyGeometry().margins.right();
    if (tocPage == 0) {
      p.setFont(tocTitleFont());
      p.setPen(kInk);
      p.drawText(QPointF(left, bodyGeometry().margins.top() + QFontMetricsF(tocTitleFont(), &writer_).ascent()),
                 QStringLiteral("Spis treści"));
    }
    for (const TocLine& line : tocLines_) {
      if (line.page != tocPage) continue;
      const bool chapter = line.entry->level == 1;
      const QFont font = sans(chapter ? 11 : 10, chapter);
      const QFontMetricsF metrics(font, &writer_);
      p.setFont(font);
      p.setPen(chapter ? kInk : kBodyText);
      const qreal numberX = chapter ? left : left + mm(9);
      const qreal titleX = chapter ? left + mm(9) : left + mm(21);
      p.drawText(QPointF(numberX, line.baseline), line.entry->number + (chapter ? QStringLiteral(".") : QString()));
      p.drawText(QPointF(titleX, line.baseline), line.entry->title);
      const QString page = QString::number(line.entry->page);
      const qreal pageX = right - metrics.horizontalAdvance(page);
      p.drawText(QPointF(pageX, line.baseline), page);
      drawLeader(p, titleX + metrics.horizontalAdvance(line.entry->title) + mm(2), pageX - mm(2), line.baseline);
    }
  }

  void drawFurniture(QPainter& p, int pageNumber, int pageCount, const QString& runningHead) const {
    const qreal left = bodyGeometry().margins.left();
    const qreal right = width_ - bodyGeometry().margins.right();
    const QFont small = sans(8.5);
    const QFontMetricsF metrics(small, &writer_);
    p.setFont(small);

    if (!runningHead.isEmpty()) {
      const qreal baseline = mm(15);
      p.setPen(kInk);
      p.setFont(sans(8.5, true));
      p.drawText(QPointF(left, baseline), source_.title);
      // `metrics` measures the regular font, so the running head must be drawn in it for its right
      // edge to meet the margin.
      p.setFont(small);
      p.drawText(QPointF(right - metrics.horizontalAdvance(runningHead), baseline), runningHead);
      p.fillRect(QRectF(left, mm(17), right - left, mm(0.5)), kAccent);
    }

    const qreal footRule = height_ - mm(17);
    p.fillRect(QRectF(left, footRule, right - left, mm(0.25)), kQuiet);
    const qreal baseline = footRule + mm(5);
    p.setPen(kQuiet);
    p.drawText(QPointF(left, baseline), source_.title + QStringLiteral(" · ") + source_.subtitle);
    const QString number = QStringLiteral("Strona %1 z %2").arg(pageNumber).arg(pageCount);
    p.drawText(QPointF(right - metrics.horizontalAdvance(number), baseline), number);
  }

 private:
  struct TocLine {
    const TocEntry* entry;
    int page;
    qreal baseline;
  };

  QFont tocTitleFont() const { return sans(19, true); }

  qreal drawCentred(QPainter& p, const QString& text, const QFont& font, const QColor& colour, qreal top) const {
    if (text.isEmpty()) return top;
    const QFontMetricsF metrics(font, &writer_);
    p.setFont(font);
    p.setPen(colour);
    // drawText() takes a baseline, so the ascent turns the given top into one; the return value is
    // the top for the next line.
    p.drawText(QPointF((width_ - metrics.horizontalAdvance(text)) / 2, top + metrics.ascent()), text);
    return top + metrics.height();
  }

  void drawLeader(QPainter& p, qreal from, qreal to, qreal baseline) const {
    // Dots sit on a fixed grid so the leaders of all lines line up.
    const qreal step = mm(1.6);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kQuiet);
    // Rounding up to the grid: from 10 mm, ceil(10 / 1.6) is 7, so the first dot stands at 11.2
    // mm.
    for (qreal x = std::ceil(from / step) * step; x <= to; x += step)
      p.drawEllipse(QPointF(x, baseline - mm(0.4)), mm(0.18), mm(0.18));
    p.restore();
  }

  QPdfWriter& writer_;
  const ManualSource& source_;
  qreal width_;
  qreal height_;
  QList<TocLine> tocLines_;
};

// The head names the chapter in force at the top of the page.
QString runningHeadFor(const QList<ManualHeading>& headings, int bodyPage) {
  QString head;
  for (const ManualHeading& h : headings) {
    if (h.level != 1) continue;
    // If chapter 2 starts halfway down page 5, that page still shows chapter 1 and page 6 shows
    // chapter 2. Later matches overwrite earlier ones, and before the first chapter the head stays
    // empty.
    if (h.bodyPage < bodyPage || (h.bodyPage == bodyPage && h.opensPage))
      head = h.number + QStringLiteral(". ") + h.title;
  }
  return head;
}

}  // namespace

// `info` may be null; `error` must not be, as failures write to it directly.
bool writeManualPdf(const ManualSource& source, const QString& path, ManualPdfInfo* info, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  QPdfWriter writer(&file);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // With zero margins the painter's origin is the corner of the paper; the visible margins come
  // from bodyGeometry().
  writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  writer.setResolution(int(kDpi));
  writer.setTitle(source.title + QStringLiteral(" – ") + source.subtitle);
  writer.setCreator(QStringLiteral("kavrel-assets"));

  ManualPainter pages(writer, source);
  ManualBody body = buildManualBody(source.body, &writer, pages.bodyGeometry());
  if (body.pageCount == 0 || body.headings.isEmpty()) {
    *error = QStringLiteral("the manual has no chapters");
    return false;
  }

  // Contents come before the body, so the body's page numbers wait for the contents' length,
  // which depends only on the number of entries.
  QList<TocEntry> toc;
  for (const ManualHeading& h : body.headings) {
    if (h.level <= 2) toc.push_back({h.level, h.number, h.title, 0});
  }
  const int tocPages = pages.layoutToc(toc);
  // With 2 contents pages the body starts on page 4, so a heading on body page 5, counted from 0,
  // prints as 9.
  const int firstBodyPage = 1 + tocPages + 1;
  const int pageCount = 1 + tocPages + body.pageCount;
  int tocIndex = 0;
  for (const ManualHeading& h : body.headings) {
    if (h.level <= 2) toc[tocIndex++].page = firstBodyPage + h.bodyPage;
  }
  pages.layoutToc(toc);  // the entries now carry their page numbers

  QPainter painter;
  if (!painter.begin(&writer)) {
    *error = QStringLiteral("cannot start painting %1").arg(path);
    return false;
  }
  // Starting the painter opened page one, so newPage() is called just for the pages after it.
  pages.drawTitlePage(painter);
  for (int t = 0; t < tocPages; ++t) {
    writer.newPage();
    pages.drawTocPage(painter, t);
    pages.drawFurniture(painter, 2 + t, pageCount, QString());
  }

  const QSizeF paper = pages.bodyGeometry().paper;
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, kBodyText);
  for (int b = 0; b < body.pageCount; ++b) {
    writer.newPage();
    painter.save();
    const QRectF pageRect(0, b * paper.height(), paper.width(), paper.height());
    // The body is one tall strip: with a height of 3508, page 2 counted from 0 is shifted up by
    // 7016, and the clip set afterwards is in the strip's coordinates.
    painter.translate(0, -pageRect.top());
    painter.setClipRect(pageRect);
    context.clip = pageRect;
    body.document->documentLayout()->draw(&painter, context);
    // Undoes shift and clip, since the furniture is placed in page coordinates.
    painter.restore();
    pages.drawFurniture(painter, firstBodyPage + b, pageCount, runningHeadFor(body.headings, b));
  }
  // Ending the painter writes the rest of the PDF, so it must come before the commit.
  painter.end();

  if (!file.commit()) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  if (info) *info = {pageCount, tocPages, toc};
  return true;
}

}  // namespace kavrel::assets
