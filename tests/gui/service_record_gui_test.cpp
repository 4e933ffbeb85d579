// "Service record ...": the entry of both main dialogs' context menu, the window with the
// program's rows, its keyboard and screen-reader names, and "Save as PDF ...".

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "record/record_place.h"
#include "record/record_writer.h"
#include "record/service_record.h"
#include "shell/qt/service_record_window.h"
#include "shell/text/language.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/language.h"

namespace {

// The menus are the dialogs' own; these make them reachable from the test.
struct LoaderDialog : quillmount::CQuillmountDlg {
    using CQuillmountDlg::BuildContextMenu;
    using CQuillmountDlg::CQuillmountDlg;
};
// The using lines make the inherited method and constructors usable from outside and add no state,
// so the tests run the dialog's real code.
struct WifiDialog : meshwarden::CMeshwardenDlg {
    using CMeshwardenDlg::BuildContextMenu;
    using CMeshwardenDlg::CMeshwardenDlg;
};

// Builds a successful row for the given program. The time is left unset; a test that depends on
// exact times fills it in itself.
record::ServiceRow Row(const char* program, const char* operation, const std::string& what) {
    record::ServiceRow row;
    row.program = program;
    row.operation = operation;
    row.outcome = record::kOutcomeOk;
    row.deviceSerial = "DEVSIM0001";
    // rfind with position 0 is a starts-with test, so "quillmount-cli" counts as the loader too.
    // For the loader, what becomes the certificate subject; for another program it becomes the
    // network name.
    if (std::string(program).rfind("quillmount", 0) == 0) {
        row.oib = "12345678903";
        row.client.subject = what;
    } else {
        row.ssid = what;
    }
    return row;
}

}  // namespace

// The tests share one record file, record::DatabaseFile(), and Qt Test runs the slots in the order
// they are declared. A test that counts rows therefore deletes the file first; the others add a
// row of their own and accept whatever is there already.
class ServiceRecordGuiTest : public QObject {
    Q_OBJECT

  private slots:
    // The column types must match those in QFETCH exactly, which is why the language constants are
    // cast to int.
    void windowShowsTheProgramsRows_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstColumn");
        QTest::newRow("English") << int(shell::kLanguageEnglish) << "Service record"
                                 << "Time (UTC)";
        QTest::newRow("Croatian") << int(shell::kLanguageCroatian) << "Servisni zapisi"
                                  << "Vrijeme (UTC)";
    }
    void windowShowsTheProgramsRows() {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, firstColumn);
        // Each data row starts from an empty record.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            // The two suffixes are SQLite's write-ahead log and shared-memory file. They have to
            // go with the database, or an old log could be applied to the new one. Removing a file
            // that does not exist is no error here.
            std::filesystem::remove(record::DatabaseFile().string() + suffix);
        }
        // WriteRow returns something that is true on failure, hence the negation. The middle row
        // belongs to the other program and is there to be filtered out, while the quillmount-cli
        // row must be kept: three rows written, two shown.
        QVERIFY(!record::WriteRow(Row("quillmount-cli", record::kOperationStore, "CN=First")));
        QVERIFY(!record::WriteRow(Row("meshwarden", record::kOperationWifiSave, "Kavana")));
        QVERIFY(!record::WriteRow(Row("quillmount", record::kOperationStore, "CN=Second")));
        // Set before the window is built, so its title, headers and button texts are made in this
        // language.
        test_support::LanguageScope scope{uint16_t(language)};
        // The constructor already fills the table, so the checks below need no show().
        shell::ServiceRecordWindow window(QStringLiteral("quillmount"), nullptr);
        QCOMPARE(window.windowTitle(), title);
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("serviceRecordTable"));
        QVERIFY(table != nullptr);
        // This program's rows (its command line's too), newest first.
        QCOMPARE(table->rowCount(), 2);
        // The subject is looked for inside the cell of column 5 and not compared whole, so the
        // cell may hold other details as well.
        QVERIFY(table->item(0, 5)->text().contains(QStringLiteral("CN=Second")));
        QVERIFY(table->item(1, 5)->text().contains(QStringLiteral("CN=First")));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), firstColumn);
        QVERIFY(!table->accessibleName().isEmpty());
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            QVERIFY(!button->accessibleName().isEmpty());
            QVERIFY(button->text().contains(QLatin1Char('&')));  // a mnemonic for the keyboard
        }
    }

    // Walks the window by keys alone: the table has the focus first, Tab goes on to the PDF
    // button, and Escape pressed there closes the window. Focus needs a window that is really on
    // screen, so the test waits for exposure and then for the focus itself.
    void keyboardReachesTheButtons() {
        QVERIFY(!record::WriteRow(Row("quillmount", record::kOperationStore, "CN=Key")));
        shell::ServiceRecordWindow window(QStringLiteral("quillmount"), nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("serviceRecordTable"));
        QTRY_COMPARE(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("savePdf"));
        // Sent to the button and not to the window, so the test also proves that the button lets
        // Escape through to the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window.isVisible());
    }

    // A record of years holds many rows: the window reads a page, and the next one only when the
    // table is scrolled to its end.
    void pagesThroughTheRows() {
        // The row counts below are exact, so rows left by the earlier tests have to go.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(record::DatabaseFile().string() + suffix);
        }
        std::vector<record::ServiceRow> rows;
        for (int i = 0; i < 450; ++i) {
            record::ServiceRow row =
                Row("quillmount", record::kOperationStore, "CN=Shop " + std::to_string(i));
            char time[32];
            // Gives each row its own second, which makes newest first a definite order. Row 0 gets
            // 00:00:00 and row 449 gets 00:07:29, so "CN=Shop 449" must come first and "CN=Shop 0"
            // last.
            std::snprintf(time, sizeof(time), "2026-01-01T00:%02d:%02dZ", i / 60, i % 60);
            row.time = time;
            rows.push_back(row);
        }
        {
            // The block ends the life of db before the window reads the same file. The rows go in
            // with one AddAll call instead of 450 separate writes.
            record::Failure failure;
            auto db = record::ServiceRecord::Open(record::DatabaseFile(), true, failure);
            QVERIFY(db);
            QVERIFY(!db->AddAll(rows));
        }
        shell::ServiceRecordWindow window(QStringLiteral("quillmount"), nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("serviceRecordTable"));
        QCOMPARE(table->rowCount(), 200);
        QVERIFY(table->item(0, 5)->text().contains(QStringLiteral("CN=Shop 449")));
        // 450 rows in pages of 200: the first scroll brings 400, the second the last 50, and the
        // third finds nothing more and must not add rows twice.
        for (const int expected : {400, 450, 450}) {
            QApplication::processEvents();  // the scroll bar's range follows the new rows
            table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
            QCOMPARE(table->rowCount(), expected);
        }
        QVERIFY(table->item(449, 5)->text().endsWith(QStringLiteral("CN=Shop 0")));
        // Rows() has to grow together with the table, not stay at the first page.
        QCOMPARE(window.Rows().size(), std::size_t(450));
    }

    // Calls SavePdf with a path, so no file chooser opens. The check covers the PDF signature and
    // a minimum size, not the layout. The row written first makes sure there is something to
    // print, whatever ran before.
    void savesTheRowsAsPdf() {
        QVERIFY(!record::WriteRow(Row("meshwarden", record::kOperationWifiSave, "Skladiste")));
        shell::ServiceRecordWindow window(QStringLiteral("meshwarden"), nullptr);
        QVERIFY(!window.Rows().empty());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("record.pdf"));
        QVERIFY(window.SavePdf(file));
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.size() > 1000);
    }

    // Template 102 is the English dialog and 103 the Croatian one; both programs use the same pair
    // of entry texts.
    void contextMenuOpensTheWindow_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("entry");
        QTest::newRow("quillmount 102") << "quillmount" << 102 << "Service record ...";
        QTest::newRow("quillmount 103") << "quillmount" << 103 << "Servisni zapisi ...";
        QTest::newRow("meshwarden 102") << "meshwarden" << 102 << "Service record ...";
        QTest::newRow("meshwarden 103") << "meshwarden" << 103 << "Servisni zapisi ...";
    }
    void contextMenuOpensTheWindow() {
        QFETCH(QString, program);
        QFETCH(int, templateId);
        QFETCH(QString, entry);
        // The dialog is declared before the menu, so the menu is destroyed first, while the dialog
        // behind its actions still exists.
        std::unique_ptr<shell::MainDialog> dialog;
        std::unique_ptr<QMenu> menu;
        if (program == QLatin1String("quillmount")) {
            auto d = std::make_unique<LoaderDialog>(
                templateId, quillmount::DialogOptions{false, "libobx_interface_absent.so"});
            // The menu is built while d still has its test type, because BuildContextMenu is
            // opened up there. After the move only the shared base type is left.
            menu = d->BuildContextMenu();
            dialog = std::move(d);
        } else {
            auto d = std::make_unique<WifiDialog>(
                templateId, meshwarden::DialogOptions{false, "libkobri_absent.so"});
            menu = d->BuildContextMenu();
            dialog = std::move(d);
        }
        // Found by object name, which does not depend on the language; the visible text is checked
        // separately.
        QAction* action = menu->findChild<QAction*>(QStringLiteral("serviceRecord"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), entry);
        bool opened = false;
        // Must be set up before trigger(), which does not return until the modal window is closed.
        // The callback notes that the window came and rejects it; without that the test would
        // hang.
        gui_test::WhenModal<shell::ServiceRecordWindow>([&](shell::ServiceRecordWindow* w) {
            opened = true;
            w->reject();
        });
        action->trigger();
        QVERIFY(opened);
    }

  private:
    // A member, so it exists before the first test builds a dialog and lasts until the last one is
    // done.
    gui_test::TempSettings settings;
};

QTEST_MAIN(ServiceRecordGuiTest)
#include "service_record_gui_test.moc"
