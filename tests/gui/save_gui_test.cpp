// Save through the real dialog, the real libobx_interface.so and the emulator, with boxes and
// file dialogs answered by the test.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/dialog/file_dialog.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/qt/message_box.h"
#include "shell/qt/progress.h"
#include "shell/settings/settings.h"
#include "tests/gui/emulator_server.h"
#include "tests/gui/gui_test_support.h"

namespace {

using shell::FindControl;

// A client certificate that names no OIB, so a pass may store it under any valid OIB without a
// certificate warning.
const QString kClient = QStringLiteral("client/check-no-oib.p12");

// The macro must expand to a string literal, because the compiler joins it with the slash before
// QStringLiteral sees it. A name such as root/root.cer then becomes a path inside the fixture
// folder, whatever the working directory.
QString Fixture(const QString& relative) {
    return QStringLiteral(QUILLMOUNT_FIXTURES "/") + relative;
}

// The text the openssl command line wrote for a fixture (make-fixtures.sh).
std::string ExpectedText(const QString& name) {
    // An unreadable file gives an empty string, not an error. That would equal an empty slot, so
    // saveFlow first checks that one of the expected texts has content.
    QFile file(Fixture(QStringLiteral("expected/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Looks for a visible progress window among the application's top-level windows. A hidden one
// doesn't count, so a window that still exists after the work has ended isn't taken for an open
// one.
bool ProgressShowing() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<shell::ProgressWindow*>(widget) && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

// What one message box looked like at the moment it was asked for. The box handler in init fills
// it by position, so the order of the fields must match the order of the values there.
struct Shown {
    QString caption;
    QString text;
    // Sampled inside the box handler, while the Save that raised the box is still waiting for its
    // answer. Looking afterwards would find the progress window gone.
    bool progressOpen;
    bool question;  // warning icon, OK and Cancel, Cancel the default
};

}  // namespace

// Drives the real dialog through clicks on numbered controls and checks the outcome in the
// emulated device, the recorded boxes and the service record. Open builds a dialog, waits for its
// device search and fills it in; Save clicks and waits until the work has ended; the handlers set
// in init answer whatever the dialog asks meanwhile. The emulator lives as long as the class, so
// slots filled by one test or data row are still there for the next, while the dialog and the
// recorded boxes start afresh.
class SaveGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // One emulator per process: the library reads KOBRI_USB once, when it is loaded.
    void initTestCase() { QVERIFY(ServeOverUsbip(device, server)); }
    void cleanupTestCase() {
        server->Stop();
        server.reset();
    }
    // Qt Test calls this before each test function and again for each data row. It attaches the
    // device because noDevice ends with it detached. The answer goes back to Cancel, so a question
    // a test didn't expect stops the Save. nextFile keeps its last value, so a test sets it before
    // clicking an Add button.
    void init() {
        server->Attach();
        shown.clear();
        requests.clear();
        answer = shell::IDCANCEL;
        // Stands in for the modal box: it notes the request and returns the current answer at
        // once, so no test blocks on a window nobody can click.
        shell::MessageBoxes::AnswerWith([this](const shell::BoxRequest& r) {
            shown.push_back({r.caption, r.text, ProgressShowing(),
                             r.icon == shell::BoxRequest::Icon::Warning &&
                                 r.buttons == shell::BoxRequest::Buttons::OkCancel &&
                                 r.cancelIsDefault});
            return answer;
        });
        // The path is read when the dialog asks, so it has to be set before the click. An empty
        // path plays the part of a cancelled file dialog.
        quillmount::FileDialogs::AnswerWith([this](const quillmount::FileRequest& r) {
            requests.push_back(r);
            return nextFile;
        });
    }
    // Runs after a failed test too, so its dialog never reaches the next one. The dialog goes
    // first, while the handlers are still there to answer it; then the handlers, which capture
    // this object, are taken out.
    void cleanup() {
        dialog.reset();
        shell::MessageBoxes::AnswerWith({});
        quillmount::FileDialogs::AnswerWith({});
    }

    // The whole job in either language; the second Save asks before loading again.
    // The service record's rows, newest first.
    static std::vector<record::ServiceRow> RecordRows() {
        // Opens the record anew on each call, so a test sees what is stored now and not an earlier
        // view.
        record::Failure failure;
        auto db = record::ServiceRecord::Open(record::DatabaseFile(), false, failure);
        // A record that can't be opened looks like one without rows. saveFlow still notices,
        // because it wants one row more than before and would get zero.
        return db ? db->Rows({}, failure) : std::vector<record::ServiceRow>{};
    }
    // Template 102 is the English dialog, 103 the Croatian one. The texts are compared exactly,
    // spelling and line breaks included, so a change of wording in the dialog needs the same
    // change here.
    void saveFlow_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("caption");
        QTest::newRow("English") << 102
                                 << "The Client Certificate is already loaded.\nUpdate anyway ?"
                                 << "Load Client Certificate";
        QTest::newRow("Croatian") << 103 << "Certificat Klijenta je već unešen.\nUnijeti svejedno ?"
                                  << "Učitaj Certifiakt Klijenta";
    }
    void saveFlow() {
        QFETCH(int, templateId);
        QFETCH(QString, question);
        QFETCH(QString, caption);
        Open(templateId);
        // Open clicked Add for the client and then for the root, so request 0 is the client's file
        // dialog and request 1 the root's.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].title, templateId == 102
                                        ? QStringLiteral("Open Clent Certificate")
                                        : QStringLiteral("Otvori Certifikat Klijenta"));
        QCOMPARE(requests[1].filters.size(), 2);
        QCOMPARE(FindControl<QListWidget>(dialog.get(), 1002)->item(0)->text(),
                 QStringLiteral("check-no-oib.p12"));
        // The password field is usable because a client file is listed; listsAndMode checks the
        // opposite after Delete.
        QVERIFY(FindControl(dialog.get(), 1006)->isEnabled());
        // Earlier tests and rows may have left rows in the record, so the test looks at the growth
        // and not at a fixed count.
        const std::size_t rowsBefore = RecordRows().size();
        // The tooltip is filled in some time after the search ends, hence the polling check.
        QTRY_VERIFY(!FindControl<QLabel>(dialog.get(), 1012)->toolTip().isEmpty());
        // The program's first pass meets an empty device, which cannot hold what was stored.
        if (device.SlotText(devsim::kSlotClient).empty()) {
            QVERIFY(!FindControl<QLabel>(dialog.get(), 1012)
                         ->toolTip()
                         .startsWith(templateId == 102 ? QStringLiteral("The device holds what")
                                                       : QStringLiteral("Uređaj sadrži ono")));
        }
        // No box is expected: Open entered an OIB that isn't in the device yet, and the client
        // certificate names none that could contradict it. The answer is still Cancel, so a
        // question would also keep the slots from being written.
        Save();
        // value(0) is allowed on an empty list, which is the passing case here; an index of 0
        // would not be.
        QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        // The box stays silent; the status line says that it worked.
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1012)->text(),
                 templateId == 102
                     ? QStringLiteral("Stored and verified in the device DEVSIM0001.")
                     : QStringLiteral("Spremljeno i provjereno u uređaju DEVSIM0001."));
        // Exactly what the openssl command line writes for the two files.
        QVERIFY(!ExpectedText(QStringLiteral("check-no-oib.key.txt")).empty());
        QCOMPARE(device.SlotText(devsim::kSlotClient),
                 ExpectedText(QStringLiteral("check-no-oib.cert.txt")));
        QCOMPARE(device.SlotText(devsim::kSlotKey),
                 ExpectedText(QStringLiteral("check-no-oib.key.txt")));
        QCOMPARE(device.SlotText(devsim::kSlotRoot), ExpectedText(QStringLiteral("root.cert.txt")));
        QCOMPARE(QString::fromStdString(device.Url()), Field(1008));
        QVERIFY(FindControl(dialog.get(), 1)->isEnabled());
        QVERIFY(FindControl(dialog.get(), 2)->isEnabled());

        // The dialog's Save left its row in the service record.
        const auto rows = RecordRows();
        // Exactly one new row, and the newest comes first, so rows[0] is the one this Save wrote.
        QCOMPARE(rows.size(), rowsBefore + 1);
        QCOMPARE(rows[0].program, std::string("quillmount"));
        QCOMPARE(rows[0].outcome, std::string("ok"));
        QCOMPARE(rows[0].deviceSerial, std::string("DEVSIM0001"));
        // ... and the comparison with the record is of that row.
        QTRY_VERIFY2(FindControl<QLabel>(dialog.get(), 1012)
                         ->toolTip()
                         .startsWith(templateId == 102 ? QStringLiteral("The device holds what")
                                                       : QStringLiteral("Uređaj sadrži ono")),
                     qPrintable(FindControl<QLabel>(dialog.get(), 1012)->toolTip()));

        // A new dialog shows what the device now holds.
        const QString savedOib = Field(1009);
        const QString savedUrl = Field(1008);
        // The new dialog is built before the assignment destroys the old one, so for a moment both
        // exist.
        dialog = std::make_unique<quillmount::CQuillmountDlg>(templateId);
        dialog->show();
        // The OIB comes from the device, not from the test, so this wait covers the new dialog's
        // search and gets 15 s instead of the default of 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(Field(1009), savedOib, 15000);
        QTRY_COMPARE(Field(1008), savedUrl);
        QTRY_VERIFY(!dialog->Searching());
        // ... and, against the record, that it holds what was stored.
        QTRY_VERIFY2(FindControl<QLabel>(dialog.get(), 1012)
                         ->toolTip()
                         .startsWith(templateId == 102 ? QStringLiteral("The device holds what")
                                                       : QStringLiteral("Uređaj sadrži ono")),
                     qPrintable(FindControl<QLabel>(dialog.get(), 1012)->toolTip()));
        // The same files go in again, but the OIB field is left as the device filled it. That
        // match with the stored slots is what brings up the question; a fresh OIB from Open would
        // pass without one.
        nextFile = Fixture(kClient);
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1000), Qt::LeftButton);
        FindControl<QLineEdit>(dialog.get(), 1006)->setText(QStringLiteral("Secret-2024"));
        nextFile = Fixture(QStringLiteral("root/root.cer"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1003), Qt::LeftButton);

        // With OK the Save goes on past the question. Exactly one box afterwards means that the
        // second store raised no error.
        answer = shell::IDOK;
        Save();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, question);
        QCOMPARE(shown[0].caption, caption);
        // The question comes before the progress window opens, unlike the error box further down.
        QVERIFY(!shown[0].progressOpen);
        QVERIFY(shown[0].question);

        // A refused line: the box comes over the still open progress window, nothing changes.
        QVERIFY(devsim::ApplyKnob(device, server.get(), "refuseline 230 1").empty());
        // Kept to show that a failed Save leaves the user's entries alone: the same OIB and the
        // one listed root file are still there afterwards, ready for another try.
        const QString oib = Field(1009);
        Save();
        // The list keeps growing within a test: entry 0 is the question of the previous Save, 1
        // the question of this one, 2 the error.
        QCOMPARE(shown.size(), 3);  // the question again, then the box
        QCOMPARE(shown[2].text,
                 templateId == 102
                     ? QStringLiteral("Load Certificate failed !\nThe device may now hold only "
                                      "part of the new certificates. Store them again.")
                     : QStringLiteral("Neuspješni unos Certifikata !\nUređaj možda sada sadrži "
                                      "samo dio novih certifikata. Spremite ih ponovno."));
        // A Save that did not prove the device takes the success off the status line.
        QCOMPARE(FindControl<QLabel>(dialog.get(), 1012)->text(),
                 templateId == 102 ? QStringLiteral("Device connected.\nDevice DEVSIM0001")
                                   : QStringLiteral("Uređaj povezan.\nUređaj DEVSIM0001"));
        QVERIFY(shown[2].progressOpen);
        QCOMPARE(Field(1009), oib);
        QCOMPARE(FindControl<QListWidget>(dialog.get(), 1004)->count(), 1);
    }

    // Files that call for every certificate warning: one question in the dialog's language before
    // anything is sent, asked like the "already loaded" ones.
    void certificateWarnings_data() {
        // Both OIBs share their first ten digits with the certificate's 12345678903. Those ten
        // allow only 3 as the check digit, so an ending of 1 or 2 gives two warnings at once: it
        // differs from the certificate, and it isn't a valid OIB.
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("oib");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("question");
        // All warnings arrive in one box, one per line and in this order, with the closing
        // question last. Dates follow the language: 2019-01-31 in English, 31.01.2019. in
        // Croatian.
        QTest::newRow("English")
            << 102 << "12345678901"
            << "Warning"
            << "The client certificate is not valid today (valid from 2019-01-31 to 2020-01-31).\n"
               "The client certificate names OIB 12345678903; the OIB field holds 12345678901.\n"
               "12345678901 is not a valid OIB (11 digits ending in a check digit).\n"
               "The root certificate is not a CA certificate. Certificate 2 in the file is one; "
               "only the first is stored.\n"
               "Store anyway ?";
        QTest::newRow("Croatian")
            << 103 << "12345678902"
            << "Upozorenje"
            << "Certifikat klijenta danas nije valjan (valjan od 31.01.2019. do 31.01.2020.).\n"
               "Certifikat klijenta navodi OIB 12345678903, a polje OIB sadrži 12345678902.\n"
               "12345678902 nije ispravan OIB (11 znamenki s kontrolnom znamenkom).\n"
               "Glavni certifikat nije certifikat izdavatelja (CA). Certifikat 2 u datoteci to "
               "jest; sprema se samo prvi.\n"
               "Ipak spremiti ?";
    }
    void certificateWarnings() {
        QFETCH(int, templateId);
        QFETCH(QString, oib);
        QFETCH(QString, caption);
        QFETCH(QString, question);
        // Opens without files because this test brings its own pair; the OIB that Open enters is
        // replaced by the row's below.
        Open(templateId, false, false);
        nextFile = Fixture(QStringLiteral("client/check-expired.p12"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1000), Qt::LeftButton);
        FindControl<QLineEdit>(dialog.get(), 1006)->setText(QStringLiteral("Secret-2024"));
        nextFile = Fixture(QStringLiteral("root/check-leaf-then-ca.pem"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1003), Qt::LeftButton);
        FindControl<QLineEdit>(dialog.get(), 1009)->setText(oib);

        // The emulator's frame count is the proof that Cancel stops everything: if even one frame
        // reached the device during the Save, the number would differ.
        const int before = device.FramesReceived();
        Save();  // answered with Cancel
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, caption);
        QCOMPARE(shown[0].text, question);
        QVERIFY(shown[0].question);
        QVERIFY(!shown[0].progressOpen);
        QCOMPARE(device.FramesReceived(), before);
        QVERIFY(!ProgressShowing());
        // After a Cancel the dialog must be usable again, since the second Save below is made from
        // the same one.
        QVERIFY(FindControl(dialog.get(), 1)->isEnabled());
        QVERIFY(FindControl(dialog.get(), 2)->isEnabled());

        // Same dialog and same entries, only the answer differs, so what reaches the slot now is
        // due to the OK.
        answer = shell::IDOK;
        Save();
        QCOMPARE(shown.size(), 2);  // the question again, and no error after it
        QCOMPARE(shown[1].text, question);
        QVERIFY(!device.SlotText(devsim::kSlotClient).empty());
        // The marker is 27 characters long: five dashes, BEGIN, a blank, CERTIFICATE and five
        // dashes. Only the start is compared here; saveFlow compares whole texts.
        QCOMPARE(QString::fromStdString(device.SlotText(devsim::kSlotClient)).left(27),
                 QStringLiteral("-----BEGIN CERTIFICATE-----"));
    }

    // Save's checks, in their order.
    void saveChecks_data() {
        // Each row breaks one condition and leaves those checked before it in order. An empty box
        // text means that the Save ends silently, and progressOpen is then not looked at.
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("oib");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("progressOpen");
        QTest::newRow("no client") << false << true << "123"
                                   << "https://x"
                                   << "" << false;
        QTest::newRow("no root") << true << false << "123"
                                 << "https://x"
                                 << "The Root Certificate is empty !" << false;
        QTest::newRow("empty OIB") << true << true << ""
                                   << "https://x"
                                   << "Invalid OIB detected !" << false;
        // The only row whose box appears over the progress window, so the URL is checked after
        // that window opens and the other conditions before. 123 is no valid OIB, yet this is the
        // sole box: the Save ends here without a certificate question.
        QTest::newRow("bad URL") << true << true << "123"
                                 << "http://x"
                                 << "Invalid URL detected !\nThe URL must be https:// followed "
                                    "by the address."
                                 << true;
    }
    void saveChecks() {
        QFETCH(bool, client);
        QFETCH(bool, root);
        QFETCH(QString, oib);
        QFETCH(QString, url);
        QFETCH(QString, box);
        QFETCH(bool, progressOpen);
        Open(102, client, root);
        // Replaces the valid OIB and the URL that Open left in the fields, so the row alone
        // decides which check fails.
        FindControl<QLineEdit>(dialog.get(), 1009)->setText(oib);
        FindControl<QLineEdit>(dialog.get(), 1008)->setText(url);
        const int before = device.FramesReceived();
        Save();
        if (box.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, box);
            QCOMPARE(shown[0].caption, QStringLiteral("Error Message"));
            QCOMPARE(shown[0].progressOpen, progressOpen);
        }
        // Holds for each row, including the one that got as far as the progress window.
        QCOMPARE(device.FramesReceived(), before);  // nothing sent
    }

    // No device: the 8 s wait behind the progress window, then the box.
    // A company's shared record that cannot be reached: the Save still succeeds, and the status
    // line says what waits and why.
    void sharedRecordUnreachable() {
        // An existing but empty folder serves as the host, so there is no server to be found in it
        // and the attempt ends with a local "No such file" instead of a wait on the network.
        const QTemporaryDir nowhere;
        // Set before Open, so it is in force for the dialog's whole life up to the end of the
        // Save.
        qputenv("TALVORIN_RECORD_SERVER", ("host=" + nowhere.path() + " dbname=x").toUtf8());
        Open(102);
        Save();
        // Removed before the first check. A failing QVERIFY leaves the function at once and would
        // otherwise leave the variable set for the tests that follow.
        qunsetenv("TALVORIN_RECORD_SERVER");
        QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        const QString status = FindControl<QLabel>(dialog.get(), 1012)->text();
        // The count must be at least 1 but is otherwise open, as rows from earlier Saves may be
        // waiting too. The optional letters accept both "1 row waits" and "2 rows wait".
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "^[1-9][0-9]* rows? waits? to be sent to the shared record: .*No such file"))
                .match(status)
                .hasMatch(),
            qPrintable(status));
        QVERIFY(!status.contains(QLatin1Char('\n')));
        // The row in the local record says ok although the shared one was out of reach: the
        // outcome is about the device.
        QCOMPARE(RecordRows().front().outcome, std::string(record::kOutcomeOk));
    }
    void noDevice() {
        server->Detach();
        dialog = std::make_unique<quillmount::CQuillmountDlg>(102);
        dialog->show();
        // The start-up search has to be over first, or its time would be mixed up with the wait
        // that the timer measures.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Searching(), 30000);
        QElapsedTimer timer;
        timer.start();
        Save();
        // The lower bound is 100 ms under the 8 s wait, which leaves room for timer inaccuracy but
        // still catches a Save that gives up early. Save itself allows 30 s.
        QVERIFY2(timer.elapsed() >= 7900, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("OBX Device not connected or busy !"));
    }

    // A device attached after the start-up search: the dialog finds it by itself, reads what it
    // holds and says so; unplugged again, the status line says that too.
    void lateDevice() {
        server->Detach();
        // Gives the device a URL that is neither of the defaults, so finding it in the field later
        // proves that it was read from the device. An empty result from ApplyKnob means the knob
        // was accepted.
        QVERIFY(
            devsim::ApplyKnob(device, server.get(), "urlanswer on https://late.example/x").empty());
        dialog = std::make_unique<quillmount::CQuillmountDlg>(102);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Searching(), 30000);
        // One pointer serves the whole test, because the dialog isn't replaced here.
        auto* status = FindControl<QLabel>(dialog.get(), 1012);
        QCOMPARE(status->text(), QStringLiteral("Device not connected or busy !"));
        QVERIFY(Field(1008).isEmpty());

        // Without a device there is nothing to compare with the record, so the tooltip stays
        // empty; it has to empty again after the unplugging below.
        QVERIFY(status->toolTip().isEmpty());
        // From here on nobody touches the dialog. Each change must come from its own watching, so
        // the checks poll for up to 15 s.
        server->Attach();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                                  QStringLiteral("Device connected.\nDevice DEVSIM0001"), 15000);
        QTRY_COMPARE(Field(1008), QStringLiteral("https://late.example/x"));
        QTRY_VERIFY(FindControl(dialog.get(), 1)->isEnabled());
        // ... and compares it with the service record, as the start-up search does.
        QTRY_VERIFY(!status->toolTip().isEmpty());

        server->Detach();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Device not connected or busy !"),
                                  15000);
        QTRY_VERIFY(status->toolTip().isEmpty());
        // Takes the special URL back, as the device is shared with the later tests. The attach
        // that follows also shows that a second arrival is noticed like the first.
        QVERIFY(devsim::ApplyKnob(device, server.get(), "urlanswer off").empty());
        server->Attach();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                                  QStringLiteral("Device connected.\nDevice DEVSIM0001"), 15000);
    }

    // With no device at start-up the URL field stays empty; the mode button fills it with its
    // mode's URL.
    void modeFillsAnEmptyUrl() {
        server->Detach();
        dialog = std::make_unique<quillmount::CQuillmountDlg>(102);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Searching(), 30000);
        QVERIFY(Field(1008).isEmpty());
        auto* mode = FindControl<QPushButton>(dialog.get(), 1007);
        // The mode is stored in the settings and may have been changed by another test, so the
        // start state is read and not assumed.
        const bool wasTest = mode->isChecked();
        QTest::mouseClick(mode, Qt::LeftButton);
        const quillmount::Endpoints endpoints;
        // The click has already flipped the mode: if it was test before, the production URL is
        // expected now, and the other way round.
        QCOMPARE(Field(1008), QString::fromStdU16String(wasTest ? endpoints.ProductionUrl()
                                                                : endpoints.TestUrl()));
        // Back, so the stored mode is as the next test expects it.
        QTest::mouseClick(mode, Qt::LeftButton);
        QCOMPARE(mode->isChecked(), wasTest);
    }

    // Add and Delete keep one file per list; the mode button swaps the default URL.
    void listsAndMode() {
        Open(102);
        // Open has already listed one client file, so a count of 1 after this second Add shows
        // that the new file replaced it.
        nextFile = Fixture(QStringLiteral("client/rsa-aes256.p12"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1000), Qt::LeftButton);
        auto* list = FindControl<QListWidget>(dialog.get(), 1002);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("rsa-aes256.p12"));
        // The list shows the bare file name, while the member keeps the full path.
        QCOMPARE(dialog->m_clientPaths, QStringList{nextFile});
        nextFile.clear();  // cancelled: nothing shown, nothing changed
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1000), Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1001), Qt::LeftButton);
        QCOMPARE(list->count(), 0);
        QVERIFY(dialog->m_clientPaths.isEmpty());
        // Without a client file the password has no use: the field is locked and also emptied, so
        // the old password can't be applied to the next file.
        QVERIFY(!FindControl(dialog.get(), 1006)->isEnabled());
        QVERIFY(FindControl<QLineEdit>(dialog.get(), 1006)->text().isEmpty());

        auto* mode = FindControl<QPushButton>(dialog.get(), 1007);
        // Open waited for a URL from the device or the default, so this relies on earlier Saves
        // having stored the production URL and on the mode still being production.
        QCOMPARE(Field(1008),
                 QStringLiteral("https://cis.porezna-uprava.hr:8449/FiskalizacijaService"));
        QTest::mouseClick(mode, Qt::LeftButton);
        QCOMPARE(mode->text(), QStringLiteral("Test"));
        QCOMPARE(Field(1008),
                 QStringLiteral("https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest"));
        // Read from the stored settings right after the click, without closing the dialog. The
        // fallback is 0, so a 2 can only come from a stored value.
        QCOMPARE(shell::GetProfileInt(QStringLiteral("DefaultUrlMode"), 0), 2);
        QVERIFY(shown.isEmpty());
    }

    // An OIB pasted with blanks or a line end around it arrives as its digits; what cannot be
    // an OIB is refused as before.
    void pastedOib() {
        Open(102, false, false);
        auto* oib = FindControl<QLineEdit>(dialog.get(), 1009);
        // Blanks, tabs and line ends are dropped only around the text. A blank in the middle, a
        // twelfth digit or a letter makes the whole paste fail, and the field stays empty instead
        // of holding part of it.
        const struct {
            QString pasted;
            QString field;
        } cases[] = {
            {QStringLiteral(" 12345678903 "), QStringLiteral("12345678903")},
            {QStringLiteral("12345678903\r\n"), QStringLiteral("12345678903")},
            {QStringLiteral("\t\t98765432106\n"), QStringLiteral("98765432106")},
            {QStringLiteral("123 456"), QString()},
            {QStringLiteral("123456789012"), QString()},
            {QStringLiteral(" 12a "), QString()},
        };
        for (const auto& c : cases) {
            oib->clear();
            oib->setFocus();
            QApplication::clipboard()->setText(c.pasted);
            oib->paste();
            QCOMPARE(oib->text(), c.field);
        }
        oib->clear();
        // Typing is judged key by key, unlike a paste: the blanks and the x are dropped one at a
        // time and the digits between them remain, giving 123.
        QTest::keyClicks(oib, QStringLiteral(" 12 3x"));
        QCOMPARE(oib->text(), QStringLiteral("123"));
    }

    // ProductionHost and TestHost are read where README says: the program's settings file.
    void hostsFromSettings() {
        // Relies on XDG_CONFIG_HOME being set for this process; the settings file is looked for in
        // a folder below it.
        const QString folder =
            QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Talvorin");
        QVERIFY(QDir().mkpath(folder));
        QFile conf(folder + QStringLiteral("/Quillmount.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Mode 1 is production, so the single click further down has to lead to the test host. The
        // file is written and closed before the dialog is built, so its contents are on disk when
        // the dialog starts.
        conf.write(
            "[General]\nDefaultUrlMode=1\nProductionHost=cis.talvorin.example\n"
            "TestHost=cistest.talvorin.example\n");
        conf.close();
        dialog = std::make_unique<quillmount::CQuillmountDlg>(102);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Searching(), 15000);
        auto* url = FindControl<QLineEdit>(dialog.get(), 1008);
        // The field may hold a URL read from the device, so the production URL built from the
        // configured host is put in. The button can then swap it: the host and the path change,
        // the port stays 8449.
        url->setText(QStringLiteral("https://cis.talvorin.example:8449/FiskalizacijaService"));
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1007), Qt::LeftButton);
        QCOMPARE(url->text(),
                 QStringLiteral("https://cistest.talvorin.example:8449/FiskalizacijaServiceTest"));
        // The dialog goes before its settings file, and the file is removed so that these hosts
        // don't outlast the test.
        dialog.reset();
        QVERIFY(conf.remove());
    }

  private:
    // Brings up a dialog that is ready to be saved. Passing false leaves out the client or the
    // root for tests that need it missing or add their own. A failed check in here returns only
    // from this helper; the calling test carries on with the failure already noted.
    void Open(int templateId, bool client = true, bool root = true) {
        dialog = std::make_unique<quillmount::CQuillmountDlg>(templateId);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Searching(), 15000);
        QTRY_VERIFY(!Field(1008).isEmpty());  // the device's URL, or the default one
        if (client) {
            nextFile = Fixture(kClient);
            QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1000), Qt::LeftButton);
            FindControl<QLineEdit>(dialog.get(), 1006)->setText(QStringLiteral("Secret-2024"));
        }
        if (root) {
            nextFile = Fixture(QStringLiteral("root/root.cer"));
            QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1003), Qt::LeftButton);
        }
        // Each pass its own valid OIB, so slots stored by an earlier pass never match.
        static int pass = 0;
        // The counter runs on across tests and data rows. The first call gives 1000000001, to
        // which the check digit 8 is added, making the eleven digits 10000000018; the second
        // starts from 1000000002.
        const std::string first = std::to_string(1000000000LL + ++pass);
        FindControl<QLineEdit>(dialog.get(), 1009)
            ->setText(QString::fromStdString(first + quillmount::OibCheckDigit(first)));
    }
    // Clicks Save and returns once the work has ended. Saving must be true right after the click,
    // even for input that the first check refuses, so the work outlasts the click handler. The 30
    // s limit has to stay well above the 8 s wait for a missing device.
    void Save() {
        QTest::mouseClick(FindControl<QPushButton>(dialog.get(), 1), Qt::LeftButton);
        QVERIFY(dialog->Saving());
        // Button 2 is locked while a Save runs; saveFlow checks that it is usable again
        // afterwards.
        QVERIFY(!FindControl(dialog.get(), 2)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Saving(), 30000);
    }
    // Looks the control up on each call, so the polling checks see the current text of the current
    // dialog.
    QString Field(int id) { return FindControl<QLineEdit>(dialog.get(), id)->text(); }

    // Declared before the server and the dialog, so it is destroyed after both of them.
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
    std::unique_ptr<quillmount::CQuillmountDlg> dialog;
    QList<Shown> shown;
    QList<quillmount::FileRequest> requests;
    QString nextFile;
    int answer = shell::IDCANCEL;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The settings file is named as the program names it: Quillmount.conf.
    QCoreApplication::setApplicationName(QStringLiteral("Quillmount"));
    // Created before the test object and therefore destroyed after it, so the temporary settings
    // are in place for the whole run.
    gui_test::TempSettings settings;
    SaveGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "save_gui_test.moc"
