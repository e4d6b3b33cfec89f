/*
 * Walks a laid-out document block by block and checks where its headings fell. Page numbers are
 * derived from vertical positions: the top of a block's first line divided by the page height. The
 * headings met on the way are matched, in document order, against the list recorded in the body,
 * so both must hold the same headings in the same order.
 */
#include "layout_checks.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

using namespace kavrel::assets;

namespace {

// Adds the first line's offset inside the block, because the text can start lower than the block's
// rectangle, for instance when the line has been moved down to the next page.
qreal firstLineTop(const QTextDocument& doc, const QTextBlock& block) {
  qreal top = doc.documentLayout()->blockBoundingRect(block).top();
  if (block.layout() && block.layout()->lineCount() > 0) top += block.layout()->lineAt(0).y();
  return top;
}

}  // namespace

void expectPagedByTheRules(const ManualBody& body) {
  const QTextDocument& doc = *body.document;
  const qreal pageHeight = doc.pageSize().height();
  int headingIndex = 0;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const std::string text = block.text().left(40).toStdString();
    if (!block.text().isEmpty()) {
      ASSERT_NE(block.layout(), nullptr) << text;
      EXPECT_GT(block.layout()->lineCount(), 0) << "not laid out: " << text;
    }
    const int level = block.blockFormat().headingLevel();
    if (level == 0) continue;

    const qreal top = firstLineTop(doc, block);
    // Pages count from zero here: a top at 2.3 page heights gives page 2.
    const int page = int(top / pageHeight);
    ASSERT_LT(headingIndex, body.headings.size());
    EXPECT_EQ(body.headings[headingIndex++].bodyPage, page) << text;
    // The remainder is the position within the page, so a chapter may start at 0.59 of the height
    // but not at 0.6.
    if (level == 1) {
      EXPECT_LT(std::fmod(top, pageHeight) / pageHeight, 0.6) << "chapter begins too low: " << text;
    }

    // Blank blocks do not count as text following the heading. A heading with nothing after it
    // passes.
    QTextBlock next = block.next();
    while (next.isValid() && next.text().trimmed().isEmpty()) next = next.next();
    if (next.isValid()) {
      EXPECT_EQ(int(firstLineTop(doc, next) / pageHeight), page) << "stranded heading: " << text;
    }
  }
  // Catches recorded headings that the document does not contain.
  EXPECT_EQ(headingIndex, body.headings.size());
}
