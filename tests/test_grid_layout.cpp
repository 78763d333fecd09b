// The grid's column layout through the real window: hiding and showing
// columns from the heading menu and the Columns window, headings dragged to
// a new place leading copy, find and export, fitting a width by a
// double-click on a heading's edge, and the layout (with the sort and the
// filter) remembered per database and table beside the login's settings,
// which stay byte for byte as they were.

#include "oracle/TableModel.h"
#include "pages/ColumnsWindow.h"
#include "pages/DataGrid.h"
#include "pages/Form2.h"
#include "pages/Form3.h"
#include "pages/Forms.h"
#include "pages/FrozenColumns.h"
#include "pages/GridFilterRow.h"
#include "pages/GridFindBar.h"
#include "pages/GridLayout.h"
#include "pages/GridStatusLine.h"
#include "shell/CheckButton.h"
#include "shell/LayoutStore.h"
#include "shell/SettingsStore.h"
#include "support/PageSupport.h"
#include "support/RowWindowsSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

using namespace PageSupport;
using TestSupport::ScratchSqlite;

namespace {

const char* const kTable = R"(
    create table t (id integer primary key, a text, b text, c text);
    insert into t values (1, 'a1', 'b1', 'same');
    insert into t values (2, 'same', 'b2', 'same');
    insert into t values (3, 'a3', 'b3', 'c3');
)";

QPoint headingCentre(const DataGrid& grid, int c)
{
    const QHeaderView* header = grid.horizontalHeader();
    return {header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2};
}

// The heading menu over column c, as a right-click opens it: its entries,
// and the one named `press` chosen.
QStringList headingMenu(DataGrid& grid, int c, const QString& press, const QString& shot = {})
{
    QStringList items;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (!shot.isEmpty())
            maybeScreenshot(shot);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
            if (a->text() == press && a->isEnabled())
                chosen = a;
        }
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    QWidget* viewport = grid.horizontalHeader()->viewport();
    const QPoint at = headingCentre(grid, c);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    // The menu's own loop runs inside.
    QApplication::sendEvent(viewport, &event);
    return items;
}

// Runs `act` on the Columns window once it is up (it is modal).
void onColumnsWindow(std::function<void(ColumnsWindow&)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ColumnsWindow*>(w); window && window->isVisible()) {
                poll->deleteLater();
                poll->stop();
                act(*window);
                return;
            }
    });
    poll->start(20);
}

// Drags a heading by the mouse and drops it on another's place (left of
// that heading's middle, to land before it when moving left).
void dragHeading(DataGrid& grid, int c, int onto)
{
    QWidget* viewport = grid.horizontalHeader()->viewport();
    const QPoint from = headingCentre(grid, c);
    const QPoint to = headingCentre(grid, onto) - QPoint(grid.columnWidth(onto) / 4, 0);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = from + (to - from) * step / 5;
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

QStringList onScreen(const DataGrid& grid)
{
    QStringList names;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (const int c = header->logicalIndex(visual); !header->isSectionHidden(c))
            names << grid.model()->headerData(c, Qt::Horizontal).toString();
    return names;
}

QStringList ids(const DataGrid& grid)
{
    QStringList values;
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        if (!grid.Model()->isNewRowPlaceholder(r))
            values << cellText(grid, r, 0);
    return values;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void selectRow(DataGrid& grid, int row)
{
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(row, 0));
    grid.selectRow(row);
}

void findNext(DataGrid& grid, const QString& text)
{
    grid.openFind();
    grid.findBar()->textBox()->setText(text);
    QTest::keyClick(grid.findBar()->textBox(), Qt::Key_Return);
}

// Back to the chooser and the same table again, as the user goes.
DataGrid& reopen(const QString& table)
{
    QTest::mouseClick(GetForm3().Check1, Qt::LeftButton);
    chooseAndOpen(table);
    return *GetForm3().DataGrid1;
}

} // namespace

class TestGridLayout : public PageTest {
    Q_OBJECT

private slots:
    // Hide Column takes a column out of the screen, the keys, copy and
    // find; the Columns window brings it back, by keyboard, and keeps at
    // least one column shown.
    void hiddenColumnsAreSkippedAndComeBack()
    {
        ScratchSqlite db(kTable);
        DataGrid& grid = *startAndOpen(db.dataSource(), QStringLiteral("t")).DataGrid1;
        const QStringList items = headingMenu(grid, 1, QStringLiteral("Hide Column"), QStringLiteral("heading-menu"));
        QVERIFY(items.contains(QStringLiteral("Columns\u2026")));
        QVERIFY(items.contains(QStringLiteral("Reset Columns")));
        QVERIFY(grid.isColumnHidden(1));
        QCOMPARE(onScreen(grid), (QStringList{"id", "b", "c"}));

        grid.setFocus();
        grid.setCurrentIndex(grid.model()->index(0, 0));
        QTest::keyClick(&grid, Qt::Key_Right);
        QCOMPARE(grid.currentIndex().column(), 2);
        selectRow(grid, 0);
        QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("1\tb1\tsame"));
        QTRY_VERIFY2(grid.statusLine()->text().startsWith(QStringLiteral("Count: 3 ")), qPrintable(grid.statusLine()->text()));
        // "same" in the hidden a of row 2 is passed over for its c.
        grid.setCurrentIndex(grid.model()->index(1, 0));
        findNext(grid, QStringLiteral("same"));
        QCOMPARE(grid.currentIndex(), grid.model()->index(1, 3));
        // One value pasted over a block spanning the hidden column fills only what shows.
        QGuiApplication::clipboard()->setText(QStringLiteral("7"));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.visualRect(grid.model()->index(2, 0)).center());
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          grid.visualRect(grid.model()->index(2, 2)).center());
        QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(db.query("select a, b from t where id = 7").at(0).at(0), std::optional<std::string>("a3"));
        QCOMPARE(db.query("select a, b from t where id = 7").at(0).at(1), std::optional<std::string>("7"));
        // Reading the table again keeps it hidden, and its width for when it shows.
        QTest::keyClick(&grid, Qt::Key_F5);
        QVERIFY(grid.isColumnHidden(1));

        // Hiding the current column moves the current cell to one shown.
        grid.setCurrentIndex(grid.model()->index(1, 2));
        headingMenu(grid, 2, QStringLiteral("Hide Column"));
        QVERIFY(!grid.isColumnHidden(grid.currentIndex().column()));
        QCOMPARE(grid.currentIndex().row(), 1);

        bool okWhenNone = true;
        QStringList listed;
        onColumnsWindow([&](ColumnsWindow& window) {
            maybeScreenshot(QStringLiteral("columns-window"));
            QListWidget* list = window.list();
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
            // Unticking every column leaves OK off.
            for (int i = 0; i < list->count(); ++i) {
                list->setCurrentRow(i);
                if (list->item(i)->checkState() == Qt::Checked)
                    QTest::keyClick(list, Qt::Key_Space);
            }
            okWhenNone = window.okButton()->isEnabled();
            // a and c back, by the keyboard, then Enter.
            for (int i : {0, 1, 3}) {
                list->setCurrentRow(i);
                QTest::keyClick(list, Qt::Key_Space);
            }
            QTest::keyClick(list, Qt::Key_Return);
        });
        headingMenu(grid, 0, QStringLiteral("Columns\u2026"));
        QCOMPARE(listed, (QStringList{"id+", "a-", "b-", "c+"}));
        QVERIFY(!okWhenNone);
        QCOMPARE(onScreen(grid), (QStringList{"id", "a", "c"}));
        QVERIFY(grid.columnWidth(1) > 10);

        // The last column shown cannot be hidden.
        headingMenu(grid, 1, QStringLiteral("Hide Column"));
        headingMenu(grid, 3, QStringLiteral("Hide Column"));
        QVERIFY(headingMenu(grid, 0, {}).contains(QStringLiteral("Hide Column (off)")));
        QCOMPARE(onScreen(grid), (QStringList{"id"}));
    }

    // A heading dragged to a new place leads copy, find and export; a
    // double-click on a heading's edge fits the column, but never wider
    // than the rows' room.
    void movedColumnsLeadCopyFindAndExport()
    {
        ScratchSqlite db(kTable);
        db.exec("insert into t values (4, '" + std::string(3000, 'x') + "', 'b4', 'c4')");
        DataGrid& grid = *startAndOpen(db.dataSource(), QStringLiteral("t")).DataGrid1;
        dragHeading(grid, 3, 1); // c before a
        QCOMPARE(onScreen(grid), (QStringList{"id", "c", "a", "b"}));

        selectRow(grid, 0);
        QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("1\tsame\ta1\tb1"));
        // Along a row in the order on the screen: c before a.
        grid.setCurrentIndex(grid.model()->index(1, 0));
        findNext(grid, QStringLiteral("same"));
        QCOMPARE(grid.currentIndex(), grid.model()->index(1, 3));
        findNext(grid, QStringLiteral("same"));
        QCOMPARE(grid.currentIndex(), grid.model()->index(1, 1));

        const QString csv = QDir(db.dir()).filePath(QStringLiteral("moved.csv"));
        {
            RowWindowsSupport::FileDialogAnswer answer(csv);
            grid.exportRows();
            QVERIFY(answer.answered());
        }
        QVERIFY(fileBytes(csv).startsWith("id,c,a,b\r\n1,same,a1,b1\r\n"));

        QHeaderView* header = grid.horizontalHeader();
        const int before = grid.columnWidth(1);
        grid.setColumnWidth(1, 30);
        const QPoint edge(header->sectionViewportPosition(1) + header->sectionSize(1) - 1, header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
        QVERIFY2(grid.columnWidth(1) > 30, qPrintable(QString::number(grid.columnWidth(1))));
        QVERIFY(grid.columnWidth(1) >= before);
        QVERIFY(grid.columnWidth(1) <= grid.viewport()->width());
    }

    // Order, widths, hidden columns, sort and filter come back with the
    // table (on the same page and after the pages are made anew), apart
    // for each table; the login's settings file is not touched and the
    // layout file holds no password; Reset Columns forgets it all.
    void layoutIsRememberedPerTable()
    {
        ScratchSqlite db(std::string(kTable) + "create table u (id integer primary key, a text);"
                                               "insert into u values (1, 'x');");
        const QString password = QStringLiteral("Pw-never-in-layouts");
        DataGrid* grid = startAndOpen(db.dataSource(), QStringLiteral("t"), QStringLiteral("me"), password).DataGrid1;
        const QString settings = SettingsFilePath(QStringLiteral("Marrowick"));
        const QByteArray settingsBefore = fileBytes(settings);
        QVERIFY(settingsBefore.contains(password.toUtf8()));

        dragHeading(*grid, 3, 0);
        headingMenu(*grid, 2, QStringLiteral("Hide Column"));
        grid->setColumnWidth(1, 177);
        grid->sortBy(1, true);
        grid->toggleFilterRow();
        typeFilter(*grid, 0, QStringLiteral(">1"));
        const auto check = [](DataGrid& g) {
            QCOMPARE(onScreen(g), (QStringList{"c", "id", "a"}));
            QCOMPARE(g.columnWidth(1), 177);
            QCOMPARE(g.Model()->sortOrder().column, 1);
            QVERIFY(g.Model()->sortOrder().descending);
            QVERIFY(g.filterRow()->isVisible());
            QCOMPARE(g.filterRow()->text(0), QStringLiteral(">1"));
            QCOMPARE(ids(g), (QStringList{"2", "3"}));
            QVERIFY(!g.isColumnHidden(g.currentIndex().column()));
        };
        grid = &reopen(QStringLiteral("t"));
        check(*grid);
        if (QTest::currentTestFailed())
            return;
        // Another table keeps its own.
        grid = &reopen(QStringLiteral("u"));
        QCOMPARE(onScreen(*grid), (QStringList{"id", "a"}));
        QVERIFY(grid->filterRow()->isHidden());
        DestroyFormsForTests();
        grid = startAndOpen(db.dataSource(), QStringLiteral("t"), QStringLiteral("me"), password).DataGrid1;
        check(*grid);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(fileBytes(settings), settingsBefore);
        const QString layouts = GridLayout::filePath();
        QCOMPARE(QFileInfo(layouts).absolutePath(), QFileInfo(settings).absolutePath());
        QVERIFY(fileBytes(layouts).contains("\"t\""));
        QVERIFY(!fileBytes(layouts).contains(password.toUtf8()));
        QCOMPARE(QFile::permissions(layouts) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

        headingMenu(*grid, 0, QStringLiteral("Reset Columns"));
        QCOMPARE(onScreen(*grid), (QStringList{"id", "a", "b", "c"}));
        QCOMPARE(grid->Model()->sortOrder().column, -1);
        QVERIFY(grid->filterRow()->isHidden());
        QCOMPARE(ids(*grid), (QStringList{"1", "2", "3"}));
        QVERIFY(grid->columnWidth(1) != 177);
        QVERIFY(!fileBytes(layouts).contains("\"t\""));
        grid = &reopen(QStringLiteral("t"));
        QCOMPARE(onScreen(*grid), (QStringList{"id", "a", "b", "c"}));
        QVERIFY(grid->filterRow()->isHidden());
        QCOMPARE(fileBytes(settings), settingsBefore);
    }

    // The columns up to one kept in place while the rows scroll sideways:
    // they take clicks and typing as the grid does, a cell right of them is
    // never left under them, and they are remembered.
    void frozenColumnsStayWhileScrollingSideways()
    {
        std::string sql = "create table w (id integer primary key, name text";
        for (int c = 1; c <= 8; ++c)
            sql += ", c" + std::to_string(c) + " text";
        sql += ");";
        for (int r = 1; r <= 3; ++r) {
            sql += "insert into w values (" + std::to_string(r) + ", 'name " + std::to_string(r) + "'";
            for (int c = 1; c <= 8; ++c)
                sql += ", 'a value wide enough to need scrolling " + std::to_string(c) + "'";
            sql += ");";
        }
        ScratchSqlite db(sql);
        DataGrid* grid = startAndOpen(db.dataSource(), QStringLiteral("w")).DataGrid1;
        const QStringList items = headingMenu(*grid, 1, QStringLiteral("Freeze Columns Up to Here"));
        QVERIFY(items.contains(QStringLiteral("Unfreeze Columns (off)")));
        FrozenColumns* frozen = grid->columnLayout()->frozen();
        QVERIFY(frozen && frozen->isVisible());
        QScrollBar* sideways = grid->horizontalScrollBar();
        sideways->setValue(sideways->maximum());
        QVERIFY(sideways->value() > 0);
        QCOMPARE(frozen->geometry().left(), grid->viewport()->geometry().left());
        QCOMPARE(frozen->columnViewportPosition(1), frozen->columnWidth(0));
        QVERIFY(frozen->isColumnHidden(2));
        const auto index = [grid](int row, int column) { return grid->model()->index(row, column); };

        const int scrolled = sideways->value();
        QTest::mouseClick(frozen->viewport(), Qt::LeftButton, Qt::NoModifier, frozen->visualRect(index(1, 1)).center());
        QCOMPARE(grid->currentIndex(), index(1, 1));
        QCOMPARE(sideways->value(), scrolled);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor && frozen->isAncestorOf(editor));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("typed"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!frozen->indexWidget(index(1, 1)));
        QTRY_VERIFY2(grid->hasFocus(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(db.query("select name from w where id = 2").at(0).at(0), std::optional<std::string>("typed"));

        grid->setCurrentIndex(index(0, 1));
        QCOMPARE(sideways->value(), scrolled);
        sideways->setValue(sideways->maximum());
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex(), index(0, 2));
        QVERIFY(grid->visualRect(index(0, 2)).left() >= frozen->frozenWidth());
        // The filter boxes of the columns kept in place stay over them.
        grid->toggleFilterRow();
        QTRY_VERIFY(grid->filterRow()->box(1)->isVisible());
        QCOMPARE(grid->filterRow()->box(1)->x(), frozen->columnViewportPosition(1));
        QCOMPARE(frozen->horizontalHeader()->y() + frozen->horizontalHeader()->height() + grid->filterRow()->height(),
                 frozen->viewport()->y());
        maybeScreenshot(QStringLiteral("frozen-columns"));
        grid->toggleFilterRow();

        grid = &reopen(QStringLiteral("w"));
        QVERIFY(grid->columnLayout()->frozen());
        QCOMPARE(grid->columnLayout()->frozen()->count(), 2);
        headingMenu(*grid, 0, QStringLiteral("Unfreeze Columns"));
        QVERIFY(!grid->columnLayout()->frozen());
    }

    // A column remembered that is gone is passed over (a sort by it too), a
    // new one shows at the right; a database is known without its password.
    void columnsGoneOrAddedSinceAreHandled()
    {
        ScratchSqlite db(kTable);
        DataGrid* grid = startAndOpen(db.dataSource(), QStringLiteral("t")).DataGrid1;
        dragHeading(*grid, 2, 0);
        headingMenu(*grid, 3, QStringLiteral("Hide Column"));
        grid->sortBy(2, false);
        DestroyFormsForTests();
        db.exec("alter table t drop column b; alter table t add column d text;");
        grid = startAndOpen(db.dataSource(), QStringLiteral("t")).DataGrid1;
        QCOMPARE(onScreen(*grid), (QStringList{"id", "a", "d"}));
        QVERIFY(grid->isColumnHidden(2)); // c
        QCOMPARE(grid->Model()->sortOrder().column, -1);
        QCOMPARE(ids(*grid), (QStringList{"1", "2", "3"}));

        const QString one = LayoutStore::DatabaseKey(QStringLiteral("postgresql://me:secret1@db.example/sales"));
        QCOMPARE(LayoutStore::DatabaseKey(QStringLiteral("postgresql://me:other@db.example/sales")), one);
        QCOMPARE(LayoutStore::DatabaseKey(QStringLiteral("odbc:DSN=x;PWD={a;b};UID=me")),
                 LayoutStore::DatabaseKey(QStringLiteral("odbc:DSN=x;PWD=c;UID=me")));
        QVERIFY(LayoutStore::DatabaseKey(QStringLiteral("postgresql://me:secret1@db.example/other")) != one);
        QVERIFY(!one.contains(QStringLiteral("secret")));
    }
};

DERVANTA_PAGE_TEST_MAIN(TestGridLayout)
#include "test_grid_layout.moc"
