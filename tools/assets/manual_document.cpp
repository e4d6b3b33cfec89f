/*
 * Turns Markdown into a paged, styled QTextDocument by running a chain of passes over one
 * document, each changing it in place. The order matters: notes become tables before the real
 * tables are styled, heading numbers are inserted before pages are measured because longer text
 * can wrap, and the page size is set before pagination. Pagination then alternates between
 * measuring and forcing breaks until nothing moves or its round limit is reached. A last walk
 * matches the heading list to the heading blocks by position and records the page each landed on.
 */
#include "manual_document.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <cmath>

#include "brand.h"

namespace kavrel::assets {
namespace {

// Font sizes are in points. Margins, paddings and indents are in the layout's logical pixels (96 per inch),
// which the layout scales to the paint device itself; only the page size is in device pixels.
constexpr qreal kLogicalDpi = 96.0;
// Converts into the logical pixels that margins use: pt(6) is 6 * 96 / 72 = 8, and at 300 dpi
// fromDevice(300) is 96.
struct Units {
  qreal dpi;
  qreal pt(qreal points) const { return points * kLogicalDpi / 72.0; }
  qreal fromDevice(qreal pixels) const { return pixels * kLogicalDpi / dpi; }
};

constexpr qreal kBodyPointSize = 10.0;
const QColor kNoteBackground{0xe3, 0xf6, 0xf6};
const QColor kRuleGrey{0xb0, 0xb8, 0xc4};
const QColor kHeaderCell{0xdd, 0xe7, 0xf3};

bool isBlockQuote(const QTextBlock& block) {
  return block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0;
}

// Every font in the document comes from the DejaVu set, fixed-pitch runs included.
void applyFonts(QTextDocument& doc) {
  QTextCursor cursor(&doc);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    // Fragments are gathered first because changing formats can split or join them, which would
    // upset a running iterator.
    QList<QTextFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it) fragments << it.fragment();
    for (const QTextFragment& fragment : fragments) {
      QTextCharFormat format;
      format.setFontFamilies({fragment.charFormat().fontFixedPitch() ? kMonoFamily : kSansFamily});
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(format);
    }
  }
}

void styleHeading(QTextBlock block, const Units& u, bool firstChapter) {
  const int level = block.blockFormat().headingLevel();
  struct Look { qreal size, before, after; QColor colour; };
  const Look look = level == 1   ? Look{19, firstChapter ? 0.0 : 26.0, 12, kInk}
                    : level == 2 ? Look{13.5, 16, 5, kInk}
                                 : Look{11, 11, 3, kInkLight};
  QTextCursor cursor(block);
  // Starting from the block's own format keeps the heading level, which numbering and pagination
  // read later.
  QTextBlockFormat blockFormat = block.blockFormat();
  blockFormat.setTopMargin(u.pt(look.before));
  blockFormat.setBottomMargin(u.pt(look.after));
  cursor.setBlockFormat(blockFormat);

  // The Markdown reader sizes headings relative to the default font; that adjustment would override an
  // explicit size, so it is removed rather than merged over.
  QList<QTextFragment> fragments;
  for (auto it = block.begin(); !it.atEnd(); ++it) fragments << it.fragment();
  for (const QTextFragment& fragment : fragments) {
    QTextCharFormat charFormat = fragment.charFormat();
    charFormat.clearProperty(QTextFormat::FontSizeAdjustment);
    charFormat.setFontPointSize(look.size);
    charFormat.setFontWeight(QFont::Bold);
    charFormat.setForeground(look.colour);
    cursor.setPosition(fragment.position());
    cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    cursor.setCharFormat(charFormat);
  }
}

void styleParagraphs(QTextDocument& doc, const Units& u) {
  bool firstChapter = true;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() > 0) {
      const bool chapter = block.blockFormat().headingLevel() == 1;
      styleHeading(block, u, firstChapter && chapter);
      if (chapter) firstChapter = false;
      continue;
    }
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setLineHeight(118, QTextBlockFormat::ProportionalHeight);
    // List items sit close together; ordinary paragraphs and the last item of a list get air below.
    const bool listContinues =
        block.textList() && block.next().isValid() && block.next().textList() == block.textList();
    format.setBottomMargin(u.pt(listContinues ? 2.5 : 6));
    format.setTopMargin(0);
    cursor.setBlockFormat(format);
  }
}

void styleLists(QTextDocument& doc, const Units& u) { doc.setIndentWidth(u.pt(16)); }

// Quoted blocks ("> **Uwaga:** ...") become shaded notes: a one-cell table with padding and a red left edge.
void convertNotes(QTextDocument& doc, const Units& u) {
  // The loop header has no step because converting a quote replaces its blocks; each path below
  // sets `block` itself. A quoted list item never starts a note, but one that follows a quoted
  // paragraph is carried along in its run.
  for (QTextBlock block = doc.begin(); block.isValid();) {
    if (!isBlockQuote(block) || block.textList()) {
      block = block.next();
      continue;
    }
    QTextBlock last = block;
    while (last.next().isValid() && isBlockQuote(last.next())) last = last.next();

    QTextCursor cursor(&doc);
    cursor.setPosition(block.position());
    // length() counts the block's closing separator, so the 1 taken off leaves that separator, and
    // with it an empty block, to hold the table's place.
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const QTextDocumentFragment content = cursor.selection();
    cursor.removeSelectedText();
    // The emptied block outlives the quote, so it gets a fresh format; with the quote level still
    // on it, it could be taken for another note.
    QTextBlockFormat plain;
    plain.setBottomMargin(u.pt(4));
    cursor.setBlockFormat(plain);

    QTextTableFormat table;
    table.setBorderCollapse(true);
    table.setBorder(0);
    table.setCellSpacing(0);
    table.setCellPadding(u.pt(6));
    table.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    table.setBackground(kNoteBackground);
    table.setTopMargin(u.pt(2));
    table.setBottomMargin(u.pt(6));
    QTextTable* note = cursor.insertTable(1, 1, table);
    QTextTableCellFormat cell;
    cell.setBackground(kNoteBackground);
    cell.setLeftBorder(u.pt(3));
    cell.setLeftBorderBrush(kAccent);
    cell.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    note->cellAt(0, 0).setFormat(cell);

    QTextCursor inside = note->cellAt(0, 0).firstCursorPosition();
    inside.insertFragment(content);
    for (QTextBlock b = note->cellAt(0, 0).begin().currentBlock(); b.isValid();) {
      // next() runs on from the cell into the text after the table, so the position has to end the
      // loop.
      if (b.position() > note->cellAt(0, 0).lastPosition()) break;
      QTextCursor c(b);
      QTextBlockFormat f = b.blockFormat();
      f.clearProperty(QTextFormat::BlockQuoteLevel);
      f.setLeftMargin(0);
      f.setRightMargin(0);
      f.setTopMargin(0);
      f.setBottomMargin(b.position() + b.length() - 1 >= note->cellAt(0, 0).lastPosition() ? 0 : u.pt(4));
      c.setBlockFormat(f);
      b = b.next();
    }
    // The old blocks are gone, so the walk resumes by position, just past the end of the table.
    block = note->lastPosition() < doc.characterCount() ? doc.findBlock(note->lastPosition() + 1) : QTextBlock();
  }
}

// The background set by convertNotes() is the mark of a note; a change there that drops it would
// let styleTables() restyle notes as data tables.
bool isNote(const QTextTable* table) { return table->format().background().style() != Qt::NoBrush; }

void styleTables(QTextFrame* frame, const Units& u) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child); table && !isNote(table)) {
      QTextTableFormat format = table->format();
      format.setBorderCollapse(true);
      format.setBorder(u.pt(0.6));
      format.setBorderBrush(kRuleGrey);
      format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      format.setCellSpacing(0);
      format.setCellPadding(u.pt(4));
      format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
      format.setTopMargin(u.pt(2));
      format.setBottomMargin(u.pt(8));
      format.setHeaderRowCount(1);
      table->setFormat(format);
      for (int column = 0; column < table->columns(); ++column) {
        QTextTableCell cell = table->cellAt(0, column);
        QTextCharFormat header = cell.format();
        header.setBackground(kHeaderCell);
        cell.setFormat(header);
      }
      for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
          QTextTableCell cell = table->cellAt(row, column);
          for (auto it = cell.begin(); !it.atEnd(); ++it) {
            QTextCursor c(it.currentBlock());
            QTextBlockFormat f = it.currentBlock().blockFormat();
            // styleParagraphs() gave these blocks a bottom margin of their own, which would add to
            // the cell padding; that pass therefore has to run first.
            f.setBottomMargin(0);
            c.setBlockFormat(f);
          }
        }
      }
    }
    styleTables(child, u);
  }
}

QList<ManualHeading> numberHeadings(QTextDocument& doc) {
  QList<ManualHeading> headings;
  // Headings at levels 1, 2, 2, 3, 1 become 1, 1.1, 1.2, unnumbered, 2, as each chapter resets the
  // section count.
  int chapter = 0, section = 0;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level <= 0) continue;
    // The title is read before the number is inserted into the block, so it stays free of it.
    ManualHeading heading{level, QString(), block.text().trimmed(), 0};
    if (level == 1) {
      ++chapter;
      section = 0;
      heading.number = QString::number(chapter);
    } else if (level == 2) {
      heading.number = QStringLiteral("%1.%2").arg(chapter).arg(++section);
    }
    if (!heading.number.isEmpty()) {
      // The number takes the look of the heading's first letters.
      const QTextCharFormat look = block.begin().fragment().charFormat();
      QTextCursor cursor(block);
      cursor.insertText(heading.number + (level == 1 ? QStringLiteral(".  ") : QStringLiteral("  ")), look);
    }
    // Unnumbered headings are listed too: buildManualBody() pairs entries with heading blocks by
    // order alone.
    headings << heading;
  }
  return headings;
}

// Where a block's first line of text stands in the whole paged document.
qreal firstLineTop(const QTextDocument& doc, const QTextBlock& block) {
  // The line's own offset is added because the layout may push the first line down inside its
  // block, on to the next page.
  qreal top = doc.documentLayout()->blockBoundingRect(block).top();
  if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
    top += layout->lineAt(0).y();
  return top;
}

// Pages are stacked without gaps in the layout's coordinates, so with a height of 3508 a line at
// 7100 gives 2, the third page.
int pageOf(const QTextDocument& doc, const QTextBlock& block) {
  return int(firstLineTop(doc, block) / doc.pageSize().height());
}

// The page of a block's last line: a paragraph may run on from one page to the next.
int lastPageOf(const QTextDocument& doc, const QTextBlock& block) {
  qreal top = doc.documentLayout()->blockBoundingRect(block).top();
  if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
    top += layout->lineAt(layout->lineCount() - 1).y();
  return int(top / doc.pageSize().height());
}

// Blank blocks, such as those left around note tables, are passed over; at the end of the document
// the result is an invalid block.
QTextBlock nextContentBlock(QTextBlock block) {
  for (block = block.next(); block.isValid(); block = block.next()) {
    if (!block.text().trimmed().isEmpty()) return block;
  }
  return {};
}

// How far down its page (0 top, 1 bottom) a block's first line stands.
qreal depthOnPage(const QTextDocument& doc, const QTextBlock& block) {
  const qreal pageHeight = doc.pageSize().height();
  return std::fmod(firstLineTop(doc, block), pageHeight) / pageHeight;
}

bool breaksBefore(const QTextBlock& block) {
  return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

// Format changes are laid out lazily and only in part; measurements after them need the whole document
// laid out again.
void relayout(QTextDocument& doc) {
  doc.markContentsDirty(0, doc.characterCount());
  doc.pageCount();
}

void breakBefore(QTextBlock block) {
  QTextCursor cursor(block);
  QTextBlockFormat format = block.blockFormat();
  format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  // Without this the heading's space above would push it down from the top of its new page.
  format.setTopMargin(0);
  cursor.setBlockFormat(format);
}

// A chapter that would start low on a page begins on the next one; a section heading whose following line
// went over to the next page moves there too. Each move shifts what follows, so the search restarts.
void paginate(QTextDocument& doc) {
  constexpr qreal kChapterStartsBy = 0.55;
  // Each round moves one heading at most, so the limit also caps the moves at 100.
  for (int round = 0; round < 100; ++round) {
    bool moved = false;
    for (QTextBlock block = doc.begin(); block.isValid() && !moved; block = block.next()) {
      const int level = block.blockFormat().headingLevel();
      if (level == 0 || breaksBefore(block) || block == doc.begin()) continue;
      const QTextBlock next = nextContentBlock(block);
      // Only first lines are compared, so a paragraph that starts under its heading and runs over
      // the page edge does not count as lost.
      const bool orphaned = next.isValid() && pageOf(doc, next) != pageOf(doc, block);
      // A chapter in the upper 55 percent of a page stays there, so two chapters can share a page.
      const bool chapterTooLow = level == 1 && depthOnPage(doc, block) > kChapterStartsBy;
      if (orphaned || chapterTooLow) {
        breakBefore(block);
        relayout(doc);
        moved = true;
      }
    }
    if (!moved) return;
  }
}

}  // namespace

ManualBody buildManualBody(const QString& markdown, QPaintDevice* device, const PageGeometry& page) {
  const Units u{page.dpi};
  auto doc = std::make_unique<QTextDocument>();
  // The device comes first, so that later measuring uses its resolution; page.dpi has to match it,
  // as Units converts with that value.
  doc->documentLayout()->setPaintDevice(device);
  QFont base(kSansFamily);
  base.setPointSizeF(kBodyPointSize);
  doc->setDefaultFont(base);
  doc->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);

  applyFonts(*doc);
  styleParagraphs(*doc, u);
  styleLists(*doc, u);
  convertNotes(*doc, u);
  styleTables(doc->rootFrame(), u);
  QList<ManualHeading> headings = numberHeadings(*doc);

  // The root frame's margins are the text area's margins on every page.
  QTextFrameFormat root = doc->rootFrame()->frameFormat();
  root.setLeftMargin(u.fromDevice(page.margins.left()));
  root.setRightMargin(u.fromDevice(page.margins.right()));
  root.setTopMargin(u.fromDevice(page.margins.top()));
  root.setBottomMargin(u.fromDevice(page.margins.bottom()));
  root.setPadding(0);
  root.setBorder(0);
  doc->rootFrame()->setFrameFormat(root);
  // Unlike the margins above, the page size stays in device pixels, the unit in which pageOf() and
  // depthOnPage() measure.
  doc->setPageSize(page.paper);

  paginate(*doc);

  int index = 0;
  // Starting at -1 makes a heading with no text before it count as opening its page.
  int pageOfPreviousText = -1;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const int page = pageOf(*doc, block);
    if (block.blockFormat().headingLevel() > 0) {
      // Pagination changed formats but added no blocks, so the n-th heading block still belongs to
      // entry n.
      headings[index].bodyPage = page;
      headings[index++].opensPage = page != pageOfPreviousText;
    }
    // The last line matters here: after a paragraph that starts on page 3 and ends on page 4, a
    // heading below it on page 4 does not open that page.
    if (!block.text().trimmed().isEmpty()) pageOfPreviousText = lastPageOf(*doc, block);
  }
  // Read before the return, where the braces move `doc` out first and leave it null.
  const int pages = doc->pageCount();
  return {std::move(doc), headings, pages};
}

}  // namespace kavrel::assets
