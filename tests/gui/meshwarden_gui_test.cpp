// The WiFi configurator's dialog against the emulated device: Scan, double-click, Save and Test
// in both languages, Ctrl+C in the list, the masking toggle, the mode selector (from the
// keyboard too) and the console.

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "meshwarden/dialog/meshwarden_dialog.h"
#include "shell/qt/message_box.h"
#include "shell/settings/settings.h"
#include "tests/gui/emulator_server.h"
#include "tests/gui/gui_test_support.h"

namespace {

using meshwarden::CMeshwardenDlg;
using shell::FindControl;

// Upper bound in milliseconds for the device search and for one dialog operation. The waits end as
// soon as their condition holds, so only a failing run spends it.
constexpr int kLongMs = 60000;

}  // namespace

// QtTest runs the private slots as cases, with init and cleanup around each case and each data
// row. The device and its server live for the whole run, while every case builds its own dialog.
// What a case changes on the device therefore lasts until the next init puts it back.
class MeshwardenGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // One emulator per process: the link driver reads KOBRI_USB once, when it is loaded.
    void initTestCase() { QVERIFY(ServeOverUsbip(device, server)); }
    void cleanupTestCase() {
        // ServeOverUsbip fills the pointer before it tries to listen, so it is not null here even
        // when initTestCase failed.
        server->Stop();
        server.reset();
    }
    // Each case meets the device as new: the module as it left the factory, no command made to
    // fail, the pass-through closed, the device plugged in.
    void init() {
        // Cases write AdvancedMode and ShowPassChars. Without this, maskingToggle could not count
        // on finding a value that was never written.
        settings.Clear();
        // The knob answers with an empty string when it worked; other text fails the comparison
        // and is printed with it.
        QCOMPARE(QString::fromStdString(device.ModuleKnob("factory")), QString());
        // scanSaveCroatian ends with this command still failing, so it is undone here and not
        // there; a case that stops halfway is covered too.
        device.FailCommand(213, false);
        device.PortReset();
        server->Attach();
        boxes.clear();
        requests.clear();
        // Answering here keeps a message box from waiting for a user. `boxes` takes the text
        // alone, for short comparisons, and `requests` the whole request, for its caption and
        // icon.
        shell::MessageBoxes::AnswerWith([this](const shell::BoxRequest& box) {
            boxes << box.text;
            requests << box;
            return shell::IDOK;
        });
        // The lock is the one ClearLog and ModuleInput take, so a line can be added while the test
        // reads the log.
        device.SetTrafficLog([this](const std::string& line) {
            std::lock_guard lock(logMu);
            log.push_back(line);
        });
    }
    void cleanup() {
        // Both callbacks capture this object, so they are taken off before the log is emptied.
        shell::MessageBoxes::AnswerWith({});
        device.SetTrafficLog({});
        ClearLog();
    }

    void scanSaveTestEnglish() {
        auto dialog = Open(102);
        Scan(*dialog);
        auto* list = FindControl<QListWidget>(dialog.get(), 1024);
        QCOMPARE(list->count(), 5);
        // Typed before the double-click on purpose: picking a network fills in the SSID and must
        // leave the passphrase alone, as the saved "tajna lozinka" shows below.
        FindControl<QLineEdit>(dialog.get(), 1003)->setText(QStringLiteral("tajna lozinka"));
        DoubleClick(*dialog, 1);
        QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1002)->text(),
                 QStringLiteral("Kavana Kod Mosta"));
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1030)->text(),
                 QStringLiteral("Auth. Mode:   MIXED"));
        QVERIFY(FindControl(dialog.get(), 1029)->isEnabled());
        Click(*dialog, 1);
        QCOMPARE(device.ModuleSetting("saved wlan ssid"), std::string("Kavana Kod Mosta"));
        QCOMPARE(device.ModuleSetting("saved wlan pass"), std::string("tajna lozinka"));
        // Drops what the scan and the save sent, so that the list below holds the commands of the
        // Test button alone.
        ClearLog();
        Click(*dialog, 1029);
        // Blanks travel as "$", so "Kavana Kod Mosta" becomes "Kavana$Kod$Mosta". The carriage
        // return that ends a command appears in the log as a backslash and an r, hence the doubled
        // backslash.
        QCOMPARE(ModuleInput(),
                 (QStringList{QStringLiteral("set wlan pass tajna$lozinka\\r"),
                              QStringLiteral("set ip dhcp 1\\r"),
                              QStringLiteral("join Kavana$Kod$Mosta\\r"),
                              QStringLiteral("ping localhost 2\\r"), QStringLiteral("leave\\r")}));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        QVERIFY(FindControl(dialog.get(), 1)->isEnabled());
        QVERIFY(FindControl(dialog.get(), 2)->isEnabled());

        // WEP: the derived key is shown and sent.
        DoubleClick(*dialog, 2);
        // Setting the text is enough to refresh the label, no button is needed. The three letters
        // "abc" give a key of 26 hex digits, that is 13 bytes.
        FindControl<QLineEdit>(dialog.get(), 1003)->setText(QStringLiteral("abc"));
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1031)->text(),
                 QStringLiteral("EFEFEEDAE197ED614B582E1490"));
        Click(*dialog, 1);
        QCOMPARE(device.ModuleSetting("saved wlan key"), std::string("EFEFEEDAE197ED614B582E1490"));
        FindControl<QLineEdit>(dialog.get(), 1003)->clear();
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1031)->text(), QString());
    }

    void scanSaveCroatian() {
        auto dialog = Open(103);
        Scan(*dialog);
        QCOMPARE(FindControl<QListWidget>(dialog.get(), 1024)->count(), 5);
        DoubleClick(*dialog, 3);  // Gosti, open
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1030)->text(),
                 QStringLiteral("Modalitet Aut.:   Open"));
        Click(*dialog, 1);
        QCOMPARE(device.ModuleSetting("saved wlan ssid"), std::string("Gosti"));
        QVERIFY(boxes.isEmpty());
        // A pasted CR would end "set wlan pass" early and run the rest as a command of its own.
        FindControl<QLineEdit>(dialog.get(), 1003)->setText(QStringLiteral("tajna\rsave"));
        // Emptied before the refused save, so that an empty ModuleInput afterwards proves the
        // check came before anything was sent to the module.
        ClearLog();
        Click(*dialog, 1);
        QCOMPARE(boxes, QStringList{QStringLiteral("Neispravan znak u SSID-u ili zaporci !")});
        QCOMPARE(requests.last().caption, QStringLiteral("Poruka o pogrešci"));
        QCOMPARE(requests.last().icon, shell::BoxRequest::Icon::Error);
        QVERIFY(ModuleInput().isEmpty());
        // The comparisons with a whole list need it to hold the boxes of one step only; the later
        // checks look at the last box instead.
        boxes.clear();
        FindControl<QLineEdit>(dialog.get(), 1003)->clear();
        // Two blanks, not an empty field: an SSID made of blanks alone must be refused as empty
        // too.
        FindControl<QLineEdit>(dialog.get(), 1002)->setText(QStringLiteral("  "));
        Click(*dialog, 1);
        QCOMPARE(boxes, QStringList{QStringLiteral("WiFi SSID je prazan !")});
        device.ModuleKnob("join fail");
        FindControl<QLineEdit>(dialog.get(), 1002)->setText(QStringLiteral("Gosti"));
        Click(*dialog, 1029);
        // The box shows the module's own words under the message.
        QCOMPARE(boxes.last(), QStringLiteral("WiFi veza test neuspješan !\n\nAuto-Assoc Gosti "
                                              "chan=0 mode=NONE FAILED\n<4.41>"));
        // From here on direct mode cannot be opened, so the scan ends in a message and the list
        // that held five networks before is left empty.
        device.FailCommand(213, true);
        Scan(*dialog);
        QCOMPARE(boxes.last(), QStringLiteral("Neuspjeh u otvaranju direktnog moda !"));
        QCOMPARE(FindControl<QListWidget>(dialog.get(), 1024)->count(), 0);
    }

    // Ctrl+C pressed where the lines are: the dialog's copy (trimmed, each ended by LF) is what
    // stays on the clipboard, not the list's own copy of its current line. Text marked in the
    // SSID field is what Ctrl+C copies there.
    void copyLines_data() {
        // The rows vary what is selected, which line is current and what is marked in the SSID
        // field. An empty `markedSsid` leaves the focus in the list, and "untouched" as the result
        // means that nothing was copied.
        QTest::addColumn<int>("templateId");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<QString>("markedSsid");
        QTest::addColumn<QString>("copied");
        QTest::newRow("English, three selected") << 102 << true << 1 << ""
                                                 << "one\ntwo\nthree\n";
        QTest::newRow("English, none selected") << 102 << false << -1 << ""
                                                << "untouched";
        QTest::newRow("Croatian, the current line") << 103 << false << 0 << ""
                                                    << "one\n";
        // All three lines stay selected in the list while the key goes to the SSID field, so the
        // result shows that the marked text wins. It gets no line feed.
        QTest::newRow("English, SSID marked") << 102 << true << 1 << "Gosti"
                                              << "Gosti";
    }
    void copyLines() {
        QFETCH(int, templateId);
        QFETCH(bool, selectAll);
        QFETCH(int, currentRow);
        QFETCH(QString, markedSsid);
        QFETCH(QString, copied);
        auto dialog = Open(templateId, false);
        // Focus and the key press depend on an active window, so the case waits for it before it
        // touches the fields.
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        auto* list = FindControl<QListWidget>(dialog.get(), 1024);
        list->addItems({QStringLiteral("one  "), QStringLiteral("two"), QStringLiteral("three")});
        list->setFocus();
        // NoUpdate moves the current line without selecting it; a plain setCurrentRow would select
        // it as well and blur the difference between the rows.
        list->setCurrentRow(currentRow, QItemSelectionModel::NoUpdate);
        if (selectAll) {
            list->selectAll();
        }
        QWidget* target = list;
        if (!markedSsid.isEmpty()) {
            auto* ssid = FindControl<QLineEdit>(dialog.get(), 1002);
            ssid->setText(markedSsid);
            ssid->selectAll();
            ssid->setFocus();
            target = ssid;
        }
        // A known text on the clipboard tells "copied nothing" from "copied an empty string".
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    // The Menu key and Shift+F10 offer what the right click offers, "Advanced Mode" included.
    void advancedModeFromKeyboard_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("entry");
        QTest::newRow("English, menu key")
            << 102 << int(Qt::Key_Menu) << int(Qt::NoModifier) << "Advanced Mode";
        QTest::newRow("Croatian, shift f10")
            << 103 << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "Advanced Mode";
    }
    void advancedModeFromKeyboard() {
        QFETCH(int, templateId);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, entry);
        auto dialog = Open(templateId, false);
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        auto* ssid = FindControl<QLineEdit>(dialog.get(), 1002);
        ssid->setFocus();
        QStringList entries;
        // Queued before the key press because the menu is expected to hold that call until it
        // closes; the timer then fires while the menu is up. With no menu open `entries` stays
        // empty and the count below fails.
        QTimer::singleShot(0, dialog.get(), [&entries, &entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == entry) {
                    action->trigger();
                }
            }
            // Triggering an action from code does not close the menu, so it is closed here to let
            // the key press return.
            menu->close();
        });
        QTest::keyClick(ssid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // About, Select Language, Service record, Advanced Mode.
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.last(), entry);
        QVERIFY(FindControl<QComboBox>(dialog.get(), 1036)->isVisible());
        QCOMPARE(shell::GetProfileInt(QStringLiteral("AdvancedMode"), 0), 1);
    }

    // The first dialog lives in a scope of its own and is gone before the second opens, so the
    // second can know the choice only from the stored setting.
    void maskingToggle() {
        {
            auto dialog = Open(102, false);
            auto* phrase = FindControl<QLineEdit>(dialog.get(), 1003);
            auto* box = FindControl<QPushButton>(dialog.get(), 1032);
            // Something to see on any desktop: the theme's icon, or a glyph without a theme.
            QVERIFY(!box->text().isEmpty() || !box->icon().isNull());
            QVERIFY(box->isChecked());  // never written: masked
            QCOMPARE(phrase->echoMode(), QLineEdit::Password);
            box->click();
            QCOMPARE(phrase->echoMode(), QLineEdit::Normal);
            // The default of -1 sets a missing value apart from the stored 0, which stands for
            // unmasked.
            QCOMPARE(shell::GetProfileInt(QStringLiteral("ShowPassChars"), -1), 0);
        }
        auto dialog = Open(102, false);
        QVERIFY(!FindControl<QPushButton>(dialog.get(), 1032)->isChecked());
        QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1003)->echoMode(), QLineEdit::Normal);
    }

    void selectorAndConsole() {
        auto dialog = Open(102);
        auto* selector = FindControl<QComboBox>(dialog.get(), 1036);
        QVERIFY(!selector->isVisible());
        dialog->SetAdvancedMode(true);
        QVERIFY(selector->isVisible());
        QCOMPARE(shell::GetProfileInt(QStringLiteral("AdvancedMode"), 0), 1);
        QCOMPARE(selector->count(), 3);
        QCOMPARE(selector->itemText(2), QStringLiteral("Command"));
        selector->setCurrentIndex(2);
        QCOMPARE(dialog->m_nMode, meshwarden::MODE_COMMAND);
        QCOMPARE(FindControl<QGroupBox>(dialog.get(), 1055)->title(), QStringLiteral("Command"));
        QCOMPARE(FindControl<QPushButton>(dialog.get(), 1001)->text(), QStringLiteral("Execute"));
        QVERIFY(!FindControl(dialog.get(), 1)->isEnabled());
        auto* command = FindControl<QLineEdit>(dialog.get(), 1039);
        QVERIFY(command->isVisible());
        command->setText(QStringLiteral("ver"));
        Click(*dialog, 1001);
        auto* list = FindControl<QListWidget>(dialog.get(), 1024);
        // The command "ver" leaves two lines in the list, the second being the module's prompt.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QStringLiteral("<4.41>"));
        // Leaving advanced mode from the console must also bring back Scan mode, its button text
        // and the Save button, and empty the list of the console's output.
        dialog->SetAdvancedMode(false);
        QVERIFY(!selector->isVisible());
        QCOMPARE(dialog->m_nMode, meshwarden::MODE_SCAN);
        QCOMPARE(FindControl<QPushButton>(dialog.get(), 1001)->text(), QStringLiteral("Scan"));
        QVERIFY(FindControl(dialog.get(), 1)->isEnabled());
        QCOMPARE(list->count(), 0);
    }

    // Unplugged and plugged in again between two operations, with the pass-through open: the
    // idle dialog notices the device going, so the next Save opens the pass-through afresh.
    void unplugForgetsPassThrough() {
        auto dialog = Open(102);
        Scan(*dialog);
        QVERIFY(dialog->m_link.m_module.m_bDirectMode);
        QCOMPARE(QString::fromStdString(devsim::ApplyKnob(device, server.get(), "detach")),
                 QString());
        // This wait runs the event loop, which lets the dialog's idle check notice the loss.
        // quickReplugForgetsPassThrough avoids exactly that.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->m_link.m_module.m_bDirectMode, 10000);
        // Done while the device is detached, so that it comes back with the pass-through closed,
        // as after a real unplugging.
        device.PortReset();
        QCOMPARE(QString::fromStdString(devsim::ApplyKnob(device, server.get(), "attach")),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(dialog->m_link.m_pLink->IsConnected(), 10000);
        FindControl<QLineEdit>(dialog.get(), 1002)->setText(QStringLiteral("Gosti"));
        Click(*dialog, 1);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        QCOMPARE(QString::fromStdString(device.ModuleSetting("saved wlan ssid")),
                 QStringLiteral("Gosti"));
    }

    // Gone and back while the dialog's idle check cannot run (the GUI thread is held here): the
    // driver's detach alone must tell the channel that the pass-through went with the device, or
    // Save writes module commands to the device's OBX side.
    void quickReplugForgetsPassThrough() {
        auto dialog = Open(102);
        Scan(*dialog);
        QVERIFY(dialog->m_link.m_module.m_bDirectMode);
        iKOBRI* link = dialog->m_link.m_pLink;
        // Sleeps between looks instead of running the event loop, so no timer of the dialog can
        // fire meanwhile. It gives up after ten seconds and returns whether the wanted state was
        // reached.
        const auto waitFor = [link](bool connected) {
            QElapsedTimer timer;
            timer.start();
            while (link->IsConnected() != connected && timer.elapsed() < 10000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return link->IsConnected() == connected;
        };
        QCOMPARE(QString::fromStdString(devsim::ApplyKnob(device, server.get(), "detach")),
                 QString());
        QVERIFY(waitFor(false));
        device.PortReset();
        QCOMPARE(QString::fromStdString(devsim::ApplyKnob(device, server.get(), "attach")),
                 QString());
        QVERIFY(waitFor(true));
        // Without this the first entry below would come from the scan, which may have entered
        // command mode as well.
        ClearLog();
        FindControl<QLineEdit>(dialog.get(), 1002)->setText(QStringLiteral("Gosti"));
        Click(*dialog, 1);
        // Opened afresh: the first thing the module hears is the way into its command mode.
        QCOMPARE(ModuleInput().value(0), QStringLiteral("$$$"));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        QCOMPARE(QString::fromStdString(device.ModuleSetting("saved wlan ssid")),
                 QStringLiteral("Gosti"));
    }

  private:
    // Builds and shows a dialog, then runs the event loop until its device search is over. A
    // search that does not end only leaves a warning, and the case goes on with the dialog. The
    // caller owns the result; pass false for `search` when the case needs no device.
    std::unique_ptr<CMeshwardenDlg> Open(int templateId, bool search = true) {
        meshwarden::DialogOptions options;
        options.searchOnInit = search;
        auto dialog = std::make_unique<CMeshwardenDlg>(templateId, options);
        dialog->show();
        if (!QTest::qWaitFor([&] { return !dialog->Searching(); }, kLongMs)) {
            qWarning("the device search did not end");
        }
        return dialog;
    }
    // Presses the button, then waits until the dialog is no longer busy. That works only if the
    // dialog is busy by the time click() returns. A disabled button ignores the click, and the
    // wait then ends at once. By default a timeout marks the test as failed but returns from this
    // helper only, so the calling case runs on.
    static void Click(CMeshwardenDlg& dialog, int id) {
        FindControl<QPushButton>(&dialog, id)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), kLongMs);
    }
    static void Scan(CMeshwardenDlg& dialog) { Click(dialog, 1001); }
    // Emits the list's signal directly instead of sending mouse events, so no position on the
    // screen matters. The row must exist, since item() gives null for others.
    static void DoubleClick(CMeshwardenDlg& dialog, int row) {
        auto* list = FindControl<QListWidget>(&dialog, 1024);
        list->setCurrentRow(row);
        emit list->itemDoubleClicked(list->item(row));
    }

    void ClearLog() {
        std::lock_guard lock(logMu);
        log.clear();
    }
    // What the module was sent since the last ClearLog, one entry per command line; the driver's
    // 32-byte pieces of a long line are joined.
    QStringList ModuleInput() {
        std::lock_guard lock(logMu);
        QStringList input;
        bool open = false;
        for (const std::string& line : log) {
            if (line.rfind("module < ", 0) != 0) {
                continue;
            }
            // Nine is the length of "module < ", the prefix checked above.
            const QString piece = QString::fromStdString(line.substr(9));
            if (open) {
                input.last() += piece;
            } else {
                input << piece;
            }
            // An entry stays open until its carriage return has come. A command of 40 bytes
            // arrives as 32 and 8: the first piece has no ending, so the second is appended to it.
            // "$$$" is sent without a carriage return and counts as complete, or the next command
            // would be glued to it.
            open = !input.last().endsWith(QStringLiteral("\\r")) &&
                   input.last() != QStringLiteral("$$$");
        }
        return input;
    }

    gui_test::TempSettings settings;
    // Guards `log`; the callback, ClearLog and ModuleInput take it for each access.
    std::mutex logMu;
    std::vector<std::string> log;
    QList<shell::BoxRequest> requests;
    devsim::Device device;
    // Declared after `device`, which it is built on, so it would be destroyed first even if
    // cleanupTestCase had not reset it.
    std::unique_ptr<devsim::UsbipServer> server;
    QStringList boxes;
};

// Creates the application object before the test object. The include that follows is needed
// because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(MeshwardenGuiTest)
#include "meshwarden_gui_test.moc"
