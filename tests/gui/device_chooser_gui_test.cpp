// Three registers on one USB/IP server and none named: the certificate loader asks which one
// before its device library loads, and works on that one alone.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"
#include "meshwarden/dialog/meshwarden_dialog.h"
#include "quillmount/dialog/file_dialog.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "quillmount/store/oib_text.h"
#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/qt/device_chooser.h"
#include "shell/qt/message_box.h"
#include "tests/gui/gui_test_support.h"

namespace {

using shell::FindControl;

QString Fixture(const QString& relative) {
    return QStringLiteral(QUILLMOUNT_FIXTURES "/") + relative;
}

}  // namespace

// The slots share one three-register setup, and each of them hands its body to a separate process,
// because picking a device changes the process environment and decides which device the library
// works with. A slot that creates the loader dialog leaves it in the member, so cleanupTestCase
// destroys it.
class DeviceChooserGuiTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // The number ties index, serial and bus id together: n = 2 gives devices[1], serial
        // DEVSIM0002 and bus id 1-2. Port 0 lets the system pick a free port.
        for (int n = 1; n <= 3; ++n) {
            devsim::UsbIdentity identity;
            identity.serial = "DEVSIM000" + std::to_string(n);
            devices.push_back(std::make_unique<devsim::Device>());
            servers.push_back(std::make_unique<devsim::UsbipServer>(
                *devices.back(), "127.0.0.1", 0, "1-" + std::to_string(n), identity));
        }
        // Only the first server is started. The other two are reached through it as peers, so the
        // single address in KOBRI_USB offers all three registers.
        servers[0]->AddPeer(*servers[1]);
        servers[0]->AddPeer(*servers[2]);
        // Start has to come before Port is read below, since the port is not fixed in advance.
        QVERIFY(servers[0]->Start());
        qputenv("KOBRI_USB",
                QStringLiteral("usbip://127.0.0.1:%1").arg(servers[0]->Port()).toUtf8());
        // A serial inherited from the caller's environment would already name a device, and the
        // checks on this variable would no longer show what the chooser did.
        qunsetenv("KOBRI_USB_SERIAL");
        shell::MessageBoxes::AnswerWith([this](const shell::BoxRequest& r) {
            shown.push_back(r.text);
            return shell::IDCANCEL;
        });
        // The answer is read when a file is asked for, not now, so a test sets nextFile before
        // each click that opens a file dialog.
        quillmount::FileDialogs::AnswerWith(
            [this](const quillmount::FileRequest&) { return nextFile; });
    }
    // The dialog goes first, while the server still runs. Both handlers capture this object, so
    // they are cleared before it is destroyed.
    void cleanupTestCase() {
        dialog.reset();
        shell::MessageBoxes::AnswerWith({});
        quillmount::FileDialogs::AnswerWith({});
        servers[0]->Stop();
    }

    // The list names each device for the screen reader and takes the arrow keys and Enter; the
    // second one picked, the store goes into it and nowhere else.
    void pickingTheSecondStoresIntoItAlone() {
        bool passed = false;
        // A false return means the body is not to run in this process, and passed holds the result
        // to report.
        if (!gui_test::OwnProcessFor("pickingTheSecondStoresIntoItAlone", passed)) {
            QVERIFY(passed);
            return;
        }
        bool looked = false;
        // The handler is registered before the dialog is constructed because the constructor
        // itself brings up the modal chooser.
        gui_test::WhenModal<shell::DeviceChooser>([&](shell::DeviceChooser* chooser) {
            auto* list = chooser->findChild<QListWidget*>(shell::DeviceChooser::kListName);
            QVERIFY(list != nullptr);
            QCOMPARE(list->accessibleName(), QStringLiteral("Devices attached"));
            QCOMPARE(list->count(), 3);
            for (int row = 0; row < 3; ++row) {
                QVERIFY2(list->item(row)->text().startsWith(
                             QStringLiteral("DEVSIM000%1  usbip://").arg(row + 1)),
                         qPrintable(list->item(row)->text()));
            }
            const auto labels = chooser->findChildren<QLabel*>();
            QVERIFY(std::any_of(labels.begin(), labels.end(),
                                [list](QLabel* l) { return l->buddy() == list; }));
            QCOMPARE(chooser->focusWidget(), list);
            // The first row is current at the start, so one Down moves to row 1, which is
            // DEVSIM0002.
            QTest::keyClick(list, Qt::Key_Down);
            // A failed check above returns from this lambda only. The flag then stays false, and
            // the test fails at the check after construction.
            looked = true;
            QTest::keyClick(list, Qt::Key_Return);
        });
        dialog = std::make_unique<quillmount::CQuillmountDlg>(102);
        QVERIFY(looked);
        QCOMPARE(qgetenv("KOBRI_USB_SERIAL"), QByteArray("DEVSIM0002"));
        dialog->show();
        // Clicks on a disabled button do nothing, so the test waits for the search to end before
        // using the controls.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Searching(), 15000);
        nextFile = Fixture(QStringLiteral("client/check-no-oib.p12"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1000), Qt::LeftButton);
        FindControl<QLineEdit>(dialog.get(), 1006)->setText(QStringLiteral("Secret-2024"));
        nextFile = Fixture(QStringLiteral("root/root.cer"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1003), Qt::LeftButton);
        // The ten digits get their computed check digit appended, giving an eleven-digit number.
        const std::string first = "1000000042";
        FindControl<QLineEdit>(dialog.get(), 1009)
            ->setText(QString::fromStdString(first + quillmount::OibCheckDigit(first)));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Saving(), 30000);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0)));
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1012)->text(),
                 QStringLiteral("Stored and verified in the device DEVSIM0002."));
        QVERIFY(!devices[1]->SlotText(devsim::kSlotClient).empty());
        // Zero frames is stricter than an empty slot: the devices that were not picked must not
        // even have been queried.
        QCOMPARE(devices[0]->FramesReceived(), 0);
        QCOMPARE(devices[2]->FramesReceived(), 0);
        record::Failure failure;
        auto db = record::ServiceRecord::Open(record::DatabaseFile(), false, failure);
        QVERIFY(db != nullptr);
        const auto rows = db->Rows({}, failure);
        QVERIFY(!rows.empty());
        QCOMPARE(QString::fromStdString(rows.front().deviceSerial), QStringLiteral("DEVSIM0002"));
    }

    // Escape closes the list: no device is taken and the program closes.
    void closingTheChooserTakesNoDevice() {
        bool passed = false;
        if (!gui_test::OwnProcessFor("closingTheChooserTakesNoDevice", passed)) {
            QVERIFY(passed);
            return;
        }
        gui_test::WhenModal<shell::DeviceChooser>(
            [](shell::DeviceChooser* chooser) { QTest::keyClick(chooser, Qt::Key_Escape); });
        dialog = std::make_unique<quillmount::CQuillmountDlg>(102);
        // Construction has returned with the chooser cancelled: no serial was published and the
        // device library was not loaded.
        QVERIFY(qgetenv("KOBRI_USB_SERIAL").isEmpty());
        QVERIFY(g_hObxLibrary == nullptr);
        dialog->show();
        // The window closes through the event loop after show, so its disappearance is polled for.
        QTRY_VERIFY(!dialog->isVisible());
        for (const auto& device : devices) {
            QCOMPARE(device->FramesReceived(), 0);
        }
    }

    // The WiFi configurator asks the same way and names the device it took in its status line.
    void configuratorWorksOnThePickedDevice() {
        bool passed = false;
        if (!gui_test::OwnProcessFor("configuratorWorksOnThePickedDevice", passed)) {
            QVERIFY(passed);
            return;
        }
        gui_test::WhenModal<shell::DeviceChooser>([](shell::DeviceChooser* chooser) {
            auto* list = chooser->findChild<QListWidget*>(shell::DeviceChooser::kListName);
            QVERIFY(list != nullptr);
            // Rows count from 0, so row 2 is DEVSIM0003.
            list->setCurrentRow(2);
            QTest::keyClick(list, Qt::Key_Return);
        });
        auto configurator = std::make_unique<meshwarden::CMeshwardenDlg>(102);
        QCOMPARE(qgetenv("KOBRI_USB_SERIAL"), QByteArray("DEVSIM0003"));
        configurator->show();
        QTRY_COMPARE_WITH_TIMEOUT(FindControl<QLabel>(configurator.get(), 1022)->text(),
                                  QStringLiteral("Device connected.\nDevice DEVSIM0003"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!configurator->Searching(), 15000);
        // Destroying the configurator first makes the counts below include anything sent while it
        // shuts down.
        configurator.reset();
        QCOMPARE(devices[0]->FramesReceived(), 0);
        QCOMPARE(devices[1]->FramesReceived(), 0);
    }

  private:
    // Members are destroyed in reverse order, so the servers go before the devices they were given
    // by reference.
    std::vector<std::unique_ptr<devsim::Device>> devices;
    std::vector<std::unique_ptr<devsim::UsbipServer>> servers;  // the first runs the others
    std::unique_ptr<quillmount::CQuillmountDlg> dialog;
    QStringList shown;
    QString nextFile;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillmount"));
    gui_test::TempSettings settings;
    DeviceChooserGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "device_chooser_gui_test.moc"
