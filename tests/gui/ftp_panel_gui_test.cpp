// The firmware-update panel: its controls alone, and over a main dialog bound to the emulator.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <atomic>
#include <memory>
#include <string>

#include "devsim/device/device.h"
#include "meshwarden/dialog/ftp_dialog.h"
#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/update/ftp_profile.h"
#include "platform/time.h"
#include "shell/qt/message_box.h"
#include "tests/gui/emulator_server.h"
#include "tests/gui/gui_test_support.h"

namespace {

using meshwarden::CFtpDlg;
using shell::FindControl;

QLineEdit* Edit(QWidget* panel, int id) {
    return FindControl<QLineEdit>(panel, id);
}

}  // namespace

class FtpPanelGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // One emulator per process: the link driver reads KOBRI_USB once, when it is loaded.
    void initTestCase() { QVERIFY(ServeOverUsbip(device, server)); }
    void cleanupTestCase() {
        server->Stop();
        server.reset();
    }
    // Each case meets the module as it left the factory and the pass-through closed.
    void init() {
        settings.Clear();
        QCOMPARE(QString::fromStdString(device.ModuleKnob("factory")), QString());
        device.PortReset();
        server->Attach();
    }
    void cleanup() {
        device.SetTrafficLog({});
        shell::MessageBoxes::AnswerWith({});
    }

    void controlsAndLimits() {
        CFtpDlg panel(nullptr);
        QCOMPARE(Edit(&panel, 1054)->maxLength(), 128);
        QCOMPARE(Edit(&panel, 1050)->maxLength(), 128);
        QCOMPARE(Edit(&panel, 1051)->maxLength(), 64);
        QCOMPARE(Edit(&panel, 1051)->echoMode(), QLineEdit::Password);
        auto* slider = FindControl<QSlider>(&panel, 1059);
        QCOMPARE(slider->minimum(), 5);
        QCOMPARE(slider->maximum(), 50);
        QCOMPARE(slider->tickPosition(), QSlider::NoTicks);
        slider->setValue(33);
        QCOMPARE(slider->toolTip(), QStringLiteral("33"));
        QCOMPARE(FindControl<QLabel>(&panel, 1060)->text(), QStringLiteral("Firmware :   n/a"));
        const std::pair<int, const char*> texts[] = {{1048, "FTP Host :"},  {1045, "User :"},
                                                     {1044, "Password :"},  {1046, "File :"},
                                                     {1047, "Directory :"}, {1057, "Timeout :"}};
        for (const auto& [id, text] : texts) {
            QCOMPARE(FindControl<QLabel>(&panel, id)->text(), QString::fromLatin1(text));
        }
        QCOMPARE(FindControl<QPushButton>(&panel, 1056)->text(), QStringLiteral("Default"));
        QCOMPARE(FindControl<QPushButton>(&panel, 1061)->text(), QStringLiteral("Custom"));
    }

    void defaultAndCustomButtons() {
        meshwarden::LinkChannel link;
        CFtpDlg panel(nullptr, nullptr, &link);
        link.m_module.m_bKnownModule = true;
        FindControl<QSlider>(&panel, 1059)->setValue(7);
        QTest::mouseClick(FindControl<QPushButton>(&panel, 1056), Qt::LeftButton);
        QCOMPARE(Edit(&panel, 1054)->text(), QStringLiteral("0.0.0.0:21"));
        QCOMPARE(Edit(&panel, 1050)->text(), QStringLiteral("roving"));
        QCOMPARE(Edit(&panel, 1051)->text(), meshwarden::FtpShippedDefaults().vendorPass);
        QCOMPARE(Edit(&panel, 1052)->text(), QStringLiteral("wifly-EZX.img"));
        QCOMPARE(Edit(&panel, 1053)->text(), QStringLiteral("public"));
        QCOMPARE(FindControl<QSlider>(&panel, 1059)->value(), 25);

        // No session bus here: the custom password is the default and is written nowhere.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvorin-bus");
        link.m_module.m_bKnownModule = false;
        FindControl<QSlider>(&panel, 1059)->setValue(7);
        QTest::mouseClick(FindControl<QPushButton>(&panel, 1061), Qt::LeftButton);
        const auto& shipped = meshwarden::FtpShippedDefaults();
        QCOMPARE(Edit(&panel, 1054)->text(), shipped.customSite + QStringLiteral(":21"));
        QCOMPARE(Edit(&panel, 1050)->text(), QStringLiteral("testing"));
        QCOMPARE(Edit(&panel, 1051)->text(), shipped.customPass);
        QCOMPARE(Edit(&panel, 1052)->text(), QStringLiteral("wifly-GSX.img"));
        QCOMPARE(Edit(&panel, 1053)->text(), QStringLiteral("testing_writable/WiFly"));
        QCOMPARE(FindControl<QSlider>(&panel, 1059)->value(), 25);
        QSettings stored;
        QCOMPARE(stored.value(QStringLiteral("FtpCustom/User")).toString(),
                 QStringLiteral("testing"));
        QVERIFY(!stored.contains(QStringLiteral("FtpCustom/Pass")));
    }

    // Typing keeps the caret where it was; only what the filter refuses goes.
    void hostAndUserFilters_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("host letter after colon") << 1054 << "10.0.0.1:21" << 10 << "x"
                                                 << "10.0.0.1:21";
        QTest::newRow("host blank") << 1054 << "10.0.0.1" << 2 << " "
                                    << "10.0.0.1";
        QTest::newRow("host digit after colon") << 1054 << "10.0.0.1:2" << 10 << "1"
                                                << "10.0.0.1:21";
        QTest::newRow("user blank") << 1050 << "roving" << 2 << " "
                                    << "roving";
        QTest::newRow("user letter") << 1050 << "roing" << 2 << "v"
                                     << "roving";
    }
    void hostAndUserFilters() {
        QFETCH(int, id);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        CFtpDlg panel(nullptr);
        panel.show();
        QLineEdit* edit = Edit(&panel, id);
        edit->setText(before);
        edit->setFocus();
        edit->setCursorPosition(caret);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), after);
        // The caret stays within the text, at most one past where the refused key went.
        QVERIFY(edit->cursorPosition() >= caret && edit->cursorPosition() <= caret + 1);
    }

    void escapeWithoutMainDialogIsSwallowed() {
        CFtpDlg panel(nullptr);
        panel.show();
        QTest::keyClick(Edit(&panel, 1054), Qt::Key_Escape);
        QVERIFY(panel.isVisible());
    }

    // Over a main dialog: the module's settings and version come into the fields; the main
    // dialog's Scan and the panel's buttons are held meanwhile; Escape ends the main dialog.
    void readsModuleSettingsAndHandsEscapeOn() {
        device.ModuleKnob("delay 50");
        meshwarden::DialogOptions options;
        options.searchOnInit = false;
        meshwarden::CMeshwardenDlg main(102, options);
        main.m_link.m_bConnected = true;
        main.show();
        auto* panel = new CFtpDlg(&main);
        QSignalSpy finished(panel, &CFtpDlg::InitFinished);
        panel->show();
        QTRY_VERIFY(!FindControl(&main, 1001)->isEnabled());
        QVERIFY(!FindControl(panel, 1056)->isEnabled());
        QVERIFY(finished.wait(20000));
        QVERIFY(FindControl(&main, 1001)->isEnabled());
        QVERIFY(FindControl(panel, 1061)->isEnabled());
        QCOMPARE(Edit(panel, 1054)->text(), QStringLiteral("0.0.0.0:21"));
        QCOMPARE(Edit(panel, 1050)->text(), QStringLiteral("roving"));
        QCOMPARE(Edit(panel, 1053)->text(), QStringLiteral("public"));
        QCOMPARE(Edit(panel, 1052)->text(), QStringLiteral("wifly-EZX.img"));
        QCOMPARE(FindControl<QSlider>(panel, 1059)->value(), 5);
        QCOMPARE(FindControl<QLabel>(panel, 1060)->text(), QStringLiteral("Firmware :   4.41"));
        QCOMPARE(panel->m_moduleFtp.strUser, std::u16string(u"roving"));

        int result = -1;
        QTimer::singleShot(0, panel,
                           [panel] { QTest::keyClick(Edit(panel, 1050), Qt::Key_Escape); });
        result = main.exec();
        QCOMPARE(result, int(shell::IDCANCEL));
        delete panel;
    }

    // Gone while the reader still waits for the module: the destructor stops it and waits, and
    // nothing of the panel is touched afterwards.
    void destroyedWhileReading() {
        device.ModuleKnob("delay 400");
        // The reader is mid-read once the module has its "get ftp": the answer is 400 ms away.
        const auto asked = std::make_shared<std::atomic<bool>>(false);
        device.SetTrafficLog([asked](const std::string& line) {
            if (line.rfind("module < get ftp", 0) == 0) {
                *asked = true;
            }
        });
        meshwarden::DialogOptions options;
        options.searchOnInit = false;
        meshwarden::CMeshwardenDlg main(102, options);
        main.m_link.m_bConnected = true;
        main.show();
        auto* panel = new CFtpDlg(&main);
        panel->show();
        QTRY_VERIFY_WITH_TIMEOUT(*asked, 30000);
        QVERIFY(panel->InitRunning());
        delete panel;
        QCoreApplication::processEvents();
        // The main dialog's controls that the reader held are given back.
        QVERIFY(FindControl(&main, 1001)->isEnabled());
        QVERIFY(FindControl(&main, 1010)->isEnabled());
    }

    // The real dialog: Update mode shows the panel with the module's settings over the list; the
    // update runs from the Update button; the dialog then ends to be built anew. A failure shows
    // its message with the module's last reply.
    void updateThroughTheDialog() { UpdateThroughTheDialog(QStringLiteral("ftp ok"), QString()); }
    void updateFailureThroughTheDialog() {
        UpdateThroughTheDialog(QStringLiteral("ftp fail"),
                               QStringLiteral("FTP update failed !\n\nFTP connecting to "
                                              "192.168.7.20\nFTP ERR\n<4.41>"));
    }

  private:
    void UpdateThroughTheDialog(const QString& ftpKnob, const QString& box) {
        QCOMPARE(QString::fromStdString(device.ModuleKnob(ftpKnob.toStdString())), QString());
        QStringList boxes;
        shell::MessageBoxes::AnswerWith([&boxes](const shell::BoxRequest& request) {
            boxes << request.text;
            return shell::IDOK;
        });
        meshwarden::DialogOptions options;
        options.searchOnInit = false;
        meshwarden::CMeshwardenDlg main(102, options);
        main.m_link.m_bConnected = true;
        main.SetAdvancedMode(true);
        int result = -1;
        QTimer::singleShot(0, &main, [&main] {
            auto* selector = FindControl<QComboBox>(&main, 1036);
            selector->setCurrentIndex(selector->findData(meshwarden::MODE_UPDATE));
        });
        QTimer::singleShot(100, &main, [&main] {
            CFtpDlg* panel = main.m_pFtpDlg;
            QVERIFY(panel != nullptr);
            QVERIFY(panel->isVisible());
            QVERIFY(!FindControl(&main, 1024)->isVisible());
            QCOMPARE(panel->geometry(), FindControl(&main, 1024)->geometry());
            // The reader may be done already when the module was left in command mode.
            QTRY_VERIFY_WITH_TIMEOUT(!panel->InitRunning(), 20000);
            QCOMPARE(Edit(panel, 1054)->text(), QStringLiteral("0.0.0.0:21"));
            QCOMPARE(Edit(panel, 1050)->text(), QStringLiteral("roving"));
            Edit(panel, 1054)->setText(QStringLiteral("192.168.7.20:21"));
            FindControl<QLineEdit>(&main, 1002)->setText(QStringLiteral("Gosti"));
            QTest::mouseClick(FindControl<QPushButton>(&main, 1001), Qt::LeftButton);
        });
        result = main.exec();
        QCOMPARE(result, int(shell::IDCANCEL));
        QVERIFY(main.m_bRestart);
        // The rebuilt dialog starts afresh: the device is not left in pass-through.
        QVERIFY(!device.PassThroughOpen());
        QVERIFY(!main.m_link.m_module.m_bDirectMode);
        shell::MessageBoxes::AnswerWith({});
        if (box.isEmpty()) {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
            QCOMPARE(QString::fromStdString(device.ModuleSetting("saved ftp addr")),
                     QStringLiteral("192.168.7.20"));
        } else {
            QCOMPARE(boxes, QStringList{box});
        }
    }

    // A connected main dialog shown in Update mode: its panel starts reading the module.
    static QComboBox* ShowInUpdateMode(meshwarden::CMeshwardenDlg& main) {
        main.m_link.m_bConnected = true;
        main.SetAdvancedMode(true);
        main.show();
        auto* selector = FindControl<QComboBox>(&main, 1036);
        selector->setCurrentIndex(selector->findData(meshwarden::MODE_UPDATE));
        return selector;
    }

  private slots:
    // Leaving Update mode destroys the panel, even while it still reads the module: the reader
    // stops at its next read, so the GUI thread waits a read or two, not the whole opening.
    void modeChangeDestroysPanel() {
        device.ModuleKnob("delay 400");
        meshwarden::DialogOptions options;
        options.searchOnInit = false;
        meshwarden::CMeshwardenDlg main(102, options);
        QComboBox* selector = ShowInUpdateMode(main);
        QPointer<CFtpDlg> panel = main.m_pFtpDlg;
        QVERIFY(panel);
        QTRY_VERIFY(panel->InitRunning());
        // Inside the opening: the pass-through is open, the module's answers still to come.
        QTRY_VERIFY_WITH_TIMEOUT(device.PassThroughOpen(), 10000);
        QElapsedTimer clock;
        clock.start();
        selector->setCurrentIndex(selector->findData(meshwarden::MODE_SCAN));
        const qint64 ms = clock.elapsed();
        qInfo("[ figure ] panel destroyed in %lld ms while its reader opened direct mode",
              static_cast<long long>(ms));
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QVERIFY(panel.isNull());
        QVERIFY(main.m_pFtpDlg == nullptr);
        QVERIFY(FindControl(&main, 1024)->isVisible());
        QVERIFY(FindControl(&main, 1001)->isEnabled());
        QVERIFY(FindControl(&main, 1010)->isEnabled());
    }

    // Exit while the reader opens direct mode: the reader is stopped and joined, then "QUITTT"
    // closes what it opened, and the dialog goes at once.
    void exitDuringReaderClosesPassThrough() {
        device.ModuleKnob("delay 400");
        meshwarden::DialogOptions options;
        options.searchOnInit = false;
        meshwarden::CMeshwardenDlg main(102, options);
        ShowInUpdateMode(main);
        QTRY_VERIFY_WITH_TIMEOUT(device.PassThroughOpen(), 10000);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(FindControl<QPushButton>(&main, 2), Qt::LeftButton);
        const qint64 ms = clock.elapsed();
        qInfo("[ figure ] Exit during the reader took %lld ms", static_cast<long long>(ms));
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QVERIFY(!main.isVisible());
        QVERIFY(!main.m_link.m_module.m_bDirectMode);
        QVERIFY(!device.PassThroughOpen());
    }

  private:
    gui_test::TempSettings settings;
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
};

QTEST_MAIN(FtpPanelGuiTest)
#include "ftp_panel_gui_test.moc"
