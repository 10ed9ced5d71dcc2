#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/qt/TMemoLines.h"

namespace {

QStringList ShownLines(const QListView& memo) {
  QStringList shown;
  for (int row = 0; row < memo.model()->rowCount(); ++row) {
    shown << memo.model()->index(row, 0).data().toString();
  }
  return shown;
}

// A memo as the window makes it: one row a line, never wrapped, scrolled by the pixel.
void MakeLikeTheWindows(QListView& memo) {
  memo.setUniformItemSizes(true);
  memo.setWordWrap(false);
  memo.setTextElideMode(Qt::ElideNone);
  memo.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  memo.resize(300, 200);
  memo.show();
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
    QListView memo;
    TMemoLines lines(memo);
    for (const Case& c : cases) lines.Add(c.bytes);
    // Bytes that are no valid UTF-8 are shown somehow, but kept as they are.
    const std::string notUtf8 = "\xFF\xFE\x80name";
    lines.Put(1, notUtf8);
    lines.Show();

    QCOMPARE(lines.Count(), static_cast<int>(cases.size()));
    QCOMPARE(memo.model()->rowCount(), lines.Count());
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
    QListView memo;
    TMemoLines lines(memo);
    lines.Add("one");
    lines.Add("two");
    lines.Show();
    lines.Clear();
    QCOMPARE(lines.Count(), 0);
    QCOMPARE(ShownLines(memo), QStringList());

    lines.Add("again");
    lines.Add("");
    lines.Show();
    QCOMPARE(lines.Count(), 2);
    QCOMPARE(ShownLines(memo), QStringList({"again", ""}));
  }

  void AnIndexOutsideTheLinesThrowsAndChangesNothing() {
    QListView memo;
    TMemoLines lines(memo);
    lines.Add("only");
    lines.Show();
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Get(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Get(-1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Put(1, "x"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, lines.Put(-1, "x"));
    lines.Show();
    QCOMPARE(ShownLines(memo), QStringList({"only"}));
    QCOMPARE(lines.Get(0), "only");
  }

  // Changes reach the memo when shown, all at once, whatever their order: the lines added as
  // one insertion of rows, the rows put as one change (a view repaints rows only when told).
  void AShowTellsTheMemoOfEveryChangeAtOnce() {
    QListView memo;
    TMemoLines lines(memo);
    lines.Add("a");
    lines.Add("b");
    lines.Put(1, "b1");  // before b has its row
    QCOMPARE(memo.model()->rowCount(), 0);
    lines.Show();
    QCOMPARE(ShownLines(memo), QStringList({"a", "b1"}));

    QSignalSpy changed(&lines, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&lines, &QAbstractItemModel::rowsInserted);
    lines.Put(1, "b2");
    lines.Add("c");
    lines.Put(0, "a1");
    lines.Put(2, "c1");
    QCOMPARE(changed.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(memo.model()->rowCount(), 2);
    lines.Show();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
    QCOMPARE(changed[0][1].value<QModelIndex>().row(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 2);
    QCOMPARE(inserted[0][2].toInt(), 2);
    QCOMPARE(ShownLines(memo), QStringList({"a1", "b2", "c1"}));
    lines.Show();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(inserted.count(), 1);
  }

  // Once shown, the line changed last is in view: the log box follows the run.
  void TheLineChangedLastIsBroughtIntoView() {
    QListView memo;
    MakeLikeTheWindows(memo);
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    TMemoLines lines(memo);
    for (int i = 0; i < 1000; ++i) lines.Add("file" + std::to_string(i));
    lines.Show();
    QVERIFY(memo.viewport()->rect().contains(memo.visualRect(memo.model()->index(999, 0))));

    for (int index : {0, 500, 999}) {
      const std::string line = "file" + std::to_string(index) + " ------- 3 events added";
      lines.Put(index, line);
      lines.Show();
      QVERIFY(memo.viewport()->rect().intersects(memo.visualRect(memo.model()->index(index, 0))));
      QCOMPARE(ShownLines(memo)[index], QString::fromStdString(line));
    }
  }

  // The lines cannot be edited, but the one selected can be copied, as it is shown.
  void TheLineSelectedCanBeCopied() {
    QListView memo;
    memo.setEditTriggers(QAbstractItemView::NoEditTriggers);
    MakeLikeTheWindows(memo);
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    TMemoLines lines(memo);
    lines.Add("first");
    lines.Add("second\nline files equal");
    lines.Show();
    QVERIFY(!(memo.model()->flags(memo.model()->index(1, 0)) & Qt::ItemIsEditable));
    memo.setCurrentIndex(memo.model()->index(1, 0));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("second\uFFFDline files equal"));
    QTest::keyClick(&memo, Qt::Key_F2);  // the edit key of other views
    QCOMPARE(lines.Get(1), "second\nline files equal");
  }

  // Lines are never cut: the memo scrolls as far right as the widest line, however it got
  // so wide (added so, or rewritten so), and every row is one line high.
  void TheMemoScrollsToTheEndOfTheWidestLine() {
    QListView memo;
    MakeLikeTheWindows(memo);
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    TMemoLines lines(memo);
    const QFontMetrics metrics(memo.font());
    const std::string wide(200, 'w');
    for (const bool added : {true, false}) {
      lines.Clear();
      for (int i = 0; i < 100; ++i) lines.Add("file" + std::to_string(i));
      // Shown and laid out before the wide line comes, as during a run.
      lines.Show();
      QCoreApplication::processEvents();
      if (added) lines.Add(wide);
      if (!added) lines.Put(40, wide);
      lines.Show();
      QCoreApplication::processEvents();
      const int row = added ? 100 : 40;
      const QRect rect = memo.visualRect(memo.model()->index(row, 0));
      QVERIFY2(rect.width() >= metrics.horizontalAdvance(QString::fromStdString(wide)),
               qPrintable(QString::number(rect.width())));
      QVERIFY(rect.height() >= metrics.height());
      QVERIFY(rect.height() <= 2 * metrics.height());
      // Scrolled to its right end, the line's end is in view.
      memo.horizontalScrollBar()->setValue(memo.horizontalScrollBar()->maximum());
      const QRect scrolled = memo.visualRect(memo.model()->index(row, 0));
      QVERIFY2(scrolled.right() <= memo.viewport()->rect().right() + 1,
               qPrintable(QString("%1 > %2").arg(scrolled.right()).arg(memo.viewport()->width())));
      memo.horizontalScrollBar()->setValue(0);
    }
  }
};

QTEST_MAIN(MemoLinesTest)
#include "memo_lines_test.moc"
