// Layout of the manual: the PDF's pages, the contents' numbers and page references, and the page-breaking
// rules (every line laid out, no heading stranded at the foot of a page, chapters not begun near the bottom).
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

#include "layout_checks.h"
#include "manual_document.h"
#include "manual_pdf.h"

using namespace kavrel::assets;

namespace {

// Paragraph lengths vary from one to many lines so that headings land at every height of a page.
QString syntheticManual(int chapters, int sectionsPerChapter) {
  QString md;
  int seed = 7;
  for (int c = 1; c <= chapters; ++c) {
    md += QStringLiteral("# Rozdział %1\n\nWstęp rozdziału %1 z polskimi literami: zażółć gęślą jaźń.\n\n").arg(c);
    for (int s = 1; s <= sectionsPerChapter; ++s) {
      md += QStringLiteral("## Część %1.%2\n\n").arg(c).arg(s);
      // A fixed sequence, so every run lays out the same text. From 7 comes (7 * 37 + 11) % 101 =
      // 68 and 1 + 68 % 23 = 23 sentences; the next seed is 2, giving 3 sentences. The count stays
      // between 1 and 23.
      seed = (seed * 37 + 11) % 101;
      const int sentences = 1 + seed % 23;
      for (int i = 0; i < sentences; ++i) md += QStringLiteral("Zdanie numer %1 opisuje przycisk „Połącz”. ").arg(i);
      md += QStringLiteral("\n\n- punkt listy\n- drugi punkt\n\n");
    }
  }
  return md;
}

ManualSource sourceWith(const QString& body) {
  return {QStringLiteral("Kavrel-PTZ"), QStringLiteral("Instrukcja obsługi"), {QStringLiteral("wersja testowa")}, body};
}

// Counts page objects by their type entry. The lookahead leaves out "/Pages", the nodes of the
// page tree. Latin-1 maps each byte to one character, so binary streams in the file do no harm,
// but the page dictionaries themselves must be stored uncompressed.
int pdfPageCount(const QByteArray& pdf) {
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
  return int(QString::fromLatin1(pdf).count(page));
}

TEST(ManualPdf, PagesContentsAndFontsAgree) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("manual.pdf"));
  ManualPdfInfo info;
  QString error;
  ASSERT_TRUE(writeManualPdf(sourceWith(syntheticManual(6, 5)), path, &info, &error)) << error.toStdString();

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray pdf = file.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_EQ(pdfPageCount(pdf), info.pageCount);
  // Polish letters need the DejaVu faces embedded, not a viewer's fallback.
  EXPECT_TRUE(pdf.contains("/DejaVuSans"));

  // Six chapters with five sections each give 36 entries, which also shows that both heading
  // levels reach the contents.
  ASSERT_EQ(info.toc.size(), 6 + 6 * 5);
  EXPECT_GE(info.tocPageCount, 1);
  // With a contents of one page the title is page 1, the contents page 2 and the first chapter
  // page 3.
  EXPECT_EQ(info.toc.first().page, 1 + info.tocPageCount + 1) << "the body begins after the title and contents";
  int previous = 0;
  int chapter = 0, section = 0;
  for (const TocEntry& entry : info.toc) {
    if (entry.level == 1) {
      ++chapter;
      section = 0;
      EXPECT_EQ(entry.number, QString::number(chapter));
      EXPECT_EQ(entry.title, QStringLiteral("Rozdział %1").arg(chapter));
    } else {
      // Sections count up within their chapter and restart at 1 after each chapter heading, so the
      // third section of chapter 2 must be "2.3".
      EXPECT_EQ(entry.number, QStringLiteral("%1.%2").arg(chapter).arg(++section));
    }
    // Equal pages are fine, since several short sections can share one; only going backwards is
    // wrong.
    EXPECT_GE(entry.page, previous) << entry.number.toStdString();
    EXPECT_LE(entry.page, info.pageCount);
    previous = entry.page;
  }
  EXPECT_GT(info.toc.last().page, info.toc.first().page) << "six chapters of text fill more than one page";
}

// Plain paragraphs without a heading must make the writer return false and give a reason. The info
// argument is left null here.
TEST(ManualPdf, RefusesASourceWithoutChapters) {
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(writeManualPdf(sourceWith(QStringLiteral("Tylko akapit.\n")), dir.filePath("m.pdf"), nullptr, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(ManualBody, BreaksPagesByTheRules) {
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  QPdfWriter device(&sink);
  device.setPageSize(QPageSize(QPageSize::A4));
  device.setPageMargins(QMarginsF(0, 0, 0, 0));
  // The resolution has to be set before width() and height() are read, because both are measured
  // in dots. With the device margins at zero they cover the whole A4 sheet, and the only margins
  // left are those in the PageGeometry.
  device.setResolution(300);
  const PageGeometry page{QSizeF(device.width(), device.height()), QMarginsF(260, 300, 260, 280), 300};
  const ManualBody body = buildManualBody(syntheticManual(8, 6), &device, page);
  // Makes sure the text really spreads over many pages; on a few pages the rules would hardly be
  // put to the test.
  ASSERT_GT(body.pageCount, 8);
  expectPagedByTheRules(body);
}

}  // namespace
