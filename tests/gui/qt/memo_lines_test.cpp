#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/qt/TMemoLines.h"

namespace {

QStringList ShownLines(const QPlainTextEdit& memo) {
  QStringList shown;
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
    shown << block.text();
  }
  return shown;
}

}  // namespace

class MemoLinesTest : public QObject {
  Q_OBJECT

 private slots:
  // The run's work list is the lines' bytes: whatever the memo shows, Get gives back exactly
  // what Add and Put were given, and each line is one shown line.
  void KeepsEveryLinesBytesAndShowsOneLineEach() {
    struct Case {
      std::string bytes;
      QString shown;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"\xD0\xB8\xD1\x81\xD1\x82\xD0\xBE\xD1\x80\xD0\xB8\xD1\x8F", "история"},
        {"two\nlines", "two\uFFFDlines"},
        {"carriage\rreturn", "carriage\uFFFDreturn"},
        {"tab\there", "tab\uFFFDhere"},
        {"line\xE2\x80\xA8separator", "line\uFFFDseparator"},
        {"paragraph\xE2\x80\xA9separator", "paragraph\uFFFDseparator"},
        {std::string("nul\0inside", 10), "nul\uFFFDinside"},
    };
    QPlainTextEdit memo;
    TMemoLines lines(memo);
    for (const Case& c : cases) lines.Add(c.bytes);
    // Bytes that are no valid UTF-8 are shown somehow, but kept as they are.
    const std::string notUtf8 = "\xFF\xFE\x80name";
    lines.Put(1, notUtf8);

    QCOMPARE(lines.Count(), static_cast<int>(cases.size()));
    QCOMPARE(memo.document()->blockCount(), lines.Count());
    const QStringList shown = ShownLines(memo);
    for (int i = 0; i < lines.Count(); ++i) {
      if (i == 1) continue;
      QCOMPARE(lines.Get(i), cases[i].bytes);
      QCOMPARE(shown[i], cases[i].shown);
    }
    QCOMPARE(lines.Get(1), notUtf8);
    QVERIFY(shown[1].endsWith("name"));
  }

  void ClearLeavesNoLinesAndTheNextAddIsTheFirst() {
    QPlainTextEdit memo;
    TMemoLines lines(memo);
    lines.Add("one");
    lines.Add("two");
    lines.Clear();
    QCOMPARE(lines.Count(), 0);
    QCOMPARE(memo.toPlainText(), QString());

    lines.Add("again");
    lines.Add("");
    QCOMPARE(lines.Count(), 2);
    QCOMPARE(ShownLines(memo), QStringList({"again", ""}));
  }

  void AnIndexOutsideTheLinesThrowsAndChangesNothing() {
    QPlainTextEdit memo;
    TMemoLines lines(memo);
    lines.Add("only");
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Get(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Get(-1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Put(1, "x"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Put(-1, "x"));
    QCOMPARE(ShownLines(memo), QStringList({"only"}));
    QCOMPARE(lines.Get(0), "only");
  }

  // A rewritten line is brought into view: the log box follows the run.
  void APutIsBroughtIntoView() {
    QPlainTextEdit memo;
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    memo.resize(300, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    TMemoLines lines(memo);
    for (int i = 0; i < 1000; ++i) lines.Add("file" + std::to_string(i));

    for (int index : {0, 500, 999}) {
      const std::string line = "file" + std::to_string(index) + " ------- 3 events added";
      lines.Put(index, line);
      QCOMPARE(memo.textCursor().blockNumber(), index);
      QVERIFY(memo.viewport()->rect().contains(memo.cursorRect()));
      QCOMPARE(ShownLines(memo)[index], QString::fromStdString(line));
    }
  }
};

QTEST_MAIN(MemoLinesTest)
#include "memo_lines_test.moc"
