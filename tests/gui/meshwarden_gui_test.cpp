// The WiFi configurator's dialog against the emulated device: Scan, double-click, Save and Test
// in both languages, Ctrl+C, the masking toggle, the mode selector and the console.

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "devsim/device.h"
#include "devsim/knobs.h"
#include "devsim/usbip_server.h"
#include "meshwarden/meshwarden_dialog.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "tests/gui/gui_test_support.h"

namespace {

using meshwarden::CMeshwardenDlg;
using shell::FindControl;

constexpr int kLongMs = 60000;

}  // namespace

// Each function runs in a process of its own (see CMakeLists.txt).
class MeshwardenGuiTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        settings.Clear();
        server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0);
        QVERIFY(server->Start());
        qputenv("KOBRI_USB",
                QStringLiteral("usbip://127.0.0.1:%1/1-1").arg(server->Port()).toUtf8());
        boxes.clear();
        shell::MessageBoxes::AnswerWith([this](const shell::BoxRequest& box) {
            boxes << box.text;
            return shell::IDOK;
        });
    }
    void cleanup() {
        shell::MessageBoxes::AnswerWith({});
        server->Stop();
        server.reset();
    }

    void scanSaveTestEnglish() {
        auto dialog = Open(102);
        Scan(*dialog);
        auto* list = FindControl<QListWidget>(dialog.get(), 1024);
        QCOMPARE(list->count(), 5);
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
        Click(*dialog, 1029);
        QCOMPARE(device.ModuleSetting("joined"), std::string("0"));  // joined, pinged, left
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        QVERIFY(FindControl(dialog.get(), 1)->isEnabled());
        QVERIFY(FindControl(dialog.get(), 2)->isEnabled());

        // WEP: the derived key is shown and sent.
        DoubleClick(*dialog, 2);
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
        FindControl<QLineEdit>(dialog.get(), 1002)->setText(QStringLiteral("  "));
        Click(*dialog, 1);
        QCOMPARE(boxes, QStringList{QStringLiteral("WiFi SSID je prazan !")});
        device.ModuleKnob("join fail");
        FindControl<QLineEdit>(dialog.get(), 1002)->setText(QStringLiteral("Gosti"));
        Click(*dialog, 1029);
        QCOMPARE(boxes.last(), QStringLiteral("WiFi veza test neuspješan !"));
        device.FailCommand(213, true);
        Scan(*dialog);
        QCOMPARE(boxes.last(), QStringLiteral("Neuspjeh u otvaranju direktnog moda !"));
        QCOMPARE(FindControl<QListWidget>(dialog.get(), 1024)->count(), 0);
    }

    void copyLines_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("copied");
        QTest::newRow("English") << 102 << QStringLiteral("one\ntwo\nthree\n");
        QTest::newRow("Croatian") << 103 << QStringLiteral("two\n");
    }
    void copyLines() {
        QFETCH(int, templateId);
        QFETCH(QString, copied);
        auto dialog = Open(templateId, false);
        auto* list = FindControl<QListWidget>(dialog.get(), 1024);
        list->addItems({QStringLiteral("one  "), QStringLiteral("two"), QStringLiteral("three")});
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        auto* ssid = FindControl<QLineEdit>(dialog.get(), 1002);
        ssid->setFocus();
        QTest::keyClick(ssid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        list->setCurrentRow(1);
        if (templateId == 102) {
            list->selectAll();
        }
        QTest::keyClick(ssid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    void maskingToggle() {
        {
            auto dialog = Open(102, false);
            auto* phrase = FindControl<QLineEdit>(dialog.get(), 1003);
            auto* box = FindControl<QPushButton>(dialog.get(), 1032);
            QVERIFY(box->isChecked());  // never written: masked
            QCOMPARE(phrase->echoMode(), QLineEdit::Password);
            box->click();
            QCOMPARE(phrase->echoMode(), QLineEdit::Normal);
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
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QStringLiteral("<4.41>"));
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
        QVERIFY(dialog->m_link.m_bDirectMode);
        QCOMPARE(QString::fromStdString(devsim::ApplyKnob(device, server.get(), "detach")),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->m_link.m_bDirectMode, 10000);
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

  private:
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
    static void Click(CMeshwardenDlg& dialog, int id) {
        FindControl<QPushButton>(&dialog, id)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), kLongMs);
    }
    static void Scan(CMeshwardenDlg& dialog) { Click(dialog, 1001); }
    static void DoubleClick(CMeshwardenDlg& dialog, int row) {
        auto* list = FindControl<QListWidget>(&dialog, 1024);
        list->setCurrentRow(row);
        emit list->itemDoubleClicked(list->item(row));
    }

    gui_test::TempSettings settings;
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
    QStringList boxes;
};

QTEST_MAIN(MeshwardenGuiTest)
#include "meshwarden_gui_test.moc"
