#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "devsim/device/device.h"
#include "meshwarden/dialog/meshwarden_dialog.h"
#include "platform/time.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "shell/qt/message_box.h"
#include "tests/gui/emulator_server.h"
#include "tests/gui/gui_test_support.h"

namespace {

using shell::FindControl;

// Carries the control ids that differ between the two programs, so one test body can serve both.
struct Program {
    std::unique_ptr<shell::MainDialog> dialog;
    int statusId;
    QList<int> heldButtons;  // disabled while the search runs
};

// Any name other than "meshwarden" builds the quillmount dialog. Template 102 shows the English
// status texts; Connected passes 103 and expects "Uređaj povezan." instead.
Program Make(const QString& program, bool libraryPresent, int templateId = 102) {
    if (program == QLatin1String("meshwarden")) {
        meshwarden::DialogOptions options;
        if (!libraryPresent) {
            options.linkDriver = "libkobri_absent.so";
        }
        return {std::make_unique<meshwarden::CMeshwardenDlg>(templateId, options), 1022, {1001, 1}};
    }
    quillmount::DialogOptions options;
    if (!libraryPresent) {
        options.obxLibrary = "libobx_interface_absent.so";
    }
    return {
        std::make_unique<quillmount::CQuillmountDlg>(templateId, options), 1012, {1, 1000, 1003}};
}

QString Status(const Program& p) {
    return FindControl<QLabel>(p.dialog.get(), p.statusId)->text();
}

}  // namespace

class DeviceSearchGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // One emulator per process: the link driver reads KOBRI_USB once, when it is loaded.
    void initTestCase() { QVERIFY(ServeOverUsbip(device, server)); }
    void cleanupTestCase() {
        server->Stop();
        server.reset();
    }
    void init() { server->Attach(); }

    // A library that was not found stays unfound for the process, so these run in their own.
    void meshwardenLibraryMissing() {
        bool passed = false;
        if (!gui_test::OwnProcessFor("meshwardenLibraryMissing", passed)) {
            QVERIFY(passed);
            return;
        }
        LibraryMissing(QStringLiteral("meshwarden"));
    }
    void quillmountLibraryMissing() {
        bool passed = false;
        if (!gui_test::OwnProcessFor("quillmountLibraryMissing", passed)) {
            QVERIFY(passed);
            return;
        }
        LibraryMissing(QStringLiteral("quillmount"));
    }
    void meshwardenConnected() { Connected(QStringLiteral("meshwarden")); }
    void quillmountConnected() { Connected(QStringLiteral("quillmount")); }

    // No device: the buttons stay held for the whole 8 s search, then come back with the status.
    void meshwardenDetached() {
        Unplug();
        Program p = Make(QStringLiteral("meshwarden"), true);
        const uint32_t start = platform::TickCount();
        p.dialog->show();
        QTRY_VERIFY(p.dialog->Searching());
        for (int id : p.heldButtons) {
            QTRY_VERIFY(!FindControl(p.dialog.get(), id)->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!p.dialog->Searching(), 30000);
        const uint32_t elapsed = platform::TickCount() - start;
        QCOMPARE(Status(p), QStringLiteral("Device not connected or busy !"));
        QVERIFY2(elapsed >= 7900, qPrintable(QString::number(elapsed)));
        for (int id : p.heldButtons) {
            QVERIFY(FindControl(p.dialog.get(), id)->isEnabled());
        }
    }

    // Leaving while the search waits for a device: the dialog ends within a poll or so, and
    // nothing of it is used after it went.
    void exitDuringSearch_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("escape");
        QTest::newRow("meshwarden exit") << "meshwarden" << false;
        QTest::newRow("meshwarden escape") << "meshwarden" << true;
        QTest::newRow("quillmount exit") << "quillmount" << false;
        QTest::newRow("quillmount escape") << "quillmount" << true;
    }
    void exitDuringSearch() {
        QFETCH(QString, program);
        QFETCH(bool, escape);
        Unplug();
        Program p = Make(program, true);
        shell::MainDialog* dialog = p.dialog.get();
        uint32_t askedAt = 0;
        // Leave as soon as the search runs, whenever that is on a busy machine.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, dialog, [&poll, dialog, escape, &askedAt] {
            if (!dialog->Searching()) {
                return;
            }
            poll.stop();
            askedAt = platform::TickCount();
            if (escape) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                QTest::mouseClick(FindControl<QPushButton>(dialog, 2), Qt::LeftButton);
            }
        });
        poll.start();
        QCOMPARE(dialog->exec(), shell::IDCANCEL);
        const uint32_t took = platform::TickCount() - askedAt;
        QVERIFY(askedAt != 0);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QVERIFY(!dialog->Searching());
        QVERIFY(!dialog->m_bRestart);
        p.dialog.reset();
        QCoreApplication::processEvents();
    }

  private:
    // The device unplugged, and the driver of an earlier case told so: a search that starts
    // now finds no device.
    void Unplug() {
        server->Detach();
        meshwarden::LinkChannel link;
        link.Bind();
        QVERIFY(link.m_pLink != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!link.m_pLink->IsConnected(), 10000);
    }

    void LibraryMissing(const QString& program) {
        Program p = Make(program, false);
        const uint32_t start = platform::TickCount();
        p.dialog->show();
        QTRY_COMPARE(Status(p), QStringLiteral("OBX DLL library not found !"));
        QTRY_VERIFY(!p.dialog->Searching());
        // No poll at all: far below the first 40 ms sleep plus a busy machine's slack.
        QVERIFY(platform::TickCount() - start < 1500);
        for (int id : p.heldButtons) {
            QVERIFY(FindControl(p.dialog.get(), id)->isEnabled());
        }
    }

    void Connected(const QString& program) {
        Program p = Make(program, true, 103);
        p.dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(Status(p), QStringLiteral("Uređaj povezan.\nUređaj DEVSIM0001"),
                                  15000);
        QTRY_VERIFY(!p.dialog->Searching());
        for (int id : p.heldButtons) {
            QVERIFY(FindControl(p.dialog.get(), id)->isEnabled());
        }
        QVERIFY(server->Connected());
    }

    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
};

// The settings object follows the application and outlives the test run, because its temporary
// folder is removed when it is destroyed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui_test::TempSettings settings;
    DeviceSearchGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "device_search_gui_test.moc"
