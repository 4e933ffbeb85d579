/*
 * Drives the dialogs of two programs with simulated clicks and keys and checks how they choose a
 * language, rebuild themselves, fill their menus and About boxes, and exit. Template 102 carries
 * the English texts and goes with a stored Lang of 9; template 103 carries the Croatian ones and
 * goes with 26. The language tests run shell::InitInstance with a factory that records the
 * template ids it is asked for and schedules the Exit click, while the other tests build a dialog
 * directly. Answers to modal boxes are registered before the action that opens them. The stored
 * settings are shared by the tests, so cleanup wipes them after each data row.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "shell/qt/about_dialog.h"
#include "shell/qt/application.h"
#include "shell/qt/lang_dialog.h"
#include "shell/qt/message_box.h"
#include "shell/settings/settings.h"
#include "tests/gui/gui_test_support.h"
#include "tests/meshwarden/fake_module_link.h"

namespace {

using shell::FindControl;

// Both programs without their device library, so the start-up search ends at once with the
// library-missing status instead of waiting for a device.
std::unique_ptr<shell::MainDialog> MakeDialog(const QString& program, int templateId) {
    // Any name other than "meshwarden" falls through to the quillmount dialog, so a misspelt
    // program in a data row would not be reported here.
    if (program == QLatin1String("meshwarden")) {
        return std::make_unique<meshwarden::CMeshwardenDlg>(
            templateId, meshwarden::DialogOptions{true, "libkobri_absent.so"});
    }
    return std::make_unique<quillmount::CQuillmountDlg>(
        templateId, quillmount::DialogOptions{true, "libobx_interface_absent.so"});
}

// The two templates number their controls independently, so the label with the search's result has
// to be looked up per program.
int StatusId(const QString& program) {
    return program == QLatin1String("meshwarden") ? 1022 : 1012;
}

// Gives an invalid QVariant when nothing is stored, which toInt() turns into 0; that matches
// neither 9 nor 26, so a language that was never written fails the comparisons.
QVariant StoredLang() {
    return QSettings(QStringLiteral("Talvorin"), QCoreApplication::applicationName())
        .value(QStringLiteral("Lang"));
}

// Clears the program's whole settings, not just Lang, before writing. An invalid value therefore
// leaves the state of a first start, and a test that needs another key must set it after this
// call.
void StoreLang(const QVariant& value) {
    QSettings settings(QStringLiteral("Talvorin"), QCoreApplication::applicationName());
    settings.clear();
    if (value.isValid()) {
        settings.setValue(QStringLiteral("Lang"), value);
    }
}

// Entries are addressed by position: 0 is About and 1 is the language choice, the order
// contextMenu checks. An index past the end gives null.
QAction* MenuEntry(QMenu& menu, int index) {
    const auto actions = menu.actions();
    return index < actions.size() ? actions[index] : nullptr;
}

// Button 2 is Exit. QTest delivers the click synchronously, so the dialog's handler has finished
// when this returns and the caller can look at the outcome straight away.
void ClickExit(shell::MainDialog* dialog) {
    QTest::mouseClick(FindControl<QPushButton>(dialog, 2), Qt::LeftButton);
}

}  // namespace

class StartupGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this after each data row, passed or failed, so a Lang or ShowPassChars value
    // left by one row cannot decide the next one's start.
    void cleanup() { StoreLang({}); }

    // Only a stored 26 opens template 103. Nothing stored, another number such as 10, or the text
    // "hr" falls back to 102, and the fallback is expected to be written back as 9.
    void startLanguage_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("written");
        for (const char* program : {"meshwarden", "quillmount"}) {
            // The QByteArray makes p + " english" a concatenation; two plain character pointers
            // could not be added.
            const QByteArray p(program);
            const QString name = QString::fromLatin1(program);
            QTest::newRow(p + " first start") << name << QVariant() << 102 << 9;
            QTest::newRow(p + " english") << name << QVariant(9) << 102 << 9;
            QTest::newRow(p + " croatian") << name << QVariant(26) << 103 << 26;
            QTest::newRow(p + " other number") << name << QVariant(10) << 102 << 9;
            QTest::newRow(p + " not a number") << name << QVariant("hr") << 102 << 9;
        }
    }
    // Runs the whole start-up loop once for a stored value. The factory notes what it sees before
    // it builds the dialog, and the checks follow after the loop has ended.
    void startLanguage() {
        QFETCH(QString, program);
        QFETCH(QVariant, stored);
        QFETCH(int, templateId);
        QFETCH(int, written);
        StoreLang(stored);
        QList<int> opened;
        QVariant storedWhileOpen;
        QString qtCancel;
        shell::InitInstance([&](int id) {
            opened.append(id);
            // Read inside the factory, so the check shows that the language was already written
            // back before the dialog existed, not at exit.
            storedWhileOpen = StoredLang();
            // Qt's own standard buttons follow the language (Debian's Qt catalogue).
            qtCancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
            auto dialog = MakeDialog(program, id);
            // The zero timer fires once the event loop runs, after the factory has handed the
            // dialog over. With the dialog as its context, the timer is dropped if the dialog goes
            // first.
            QTimer::singleShot(0, dialog.get(), [d = dialog.get()] { ClickExit(d); });
            return dialog;
        });
        // A list of exactly one id also shows that leaving through Exit does not build a second
        // dialog.
        QCOMPARE(opened, QList<int>{templateId});
        QCOMPARE(storedWhileOpen.toInt(), written);
        QCOMPARE(g_wLanguage, uint16_t(written));
        QCOMPARE(qtCancel, written == 26 ? QStringLiteral("Odustani") : QStringLiteral("Cancel"));
    }

    // The language dialog through the context menu: the dialog is rebuilt in the same process
    // only when the language changed; the rebuilt one searches again and still answers Exit.
    void switchLanguage_data() {
        // "opened" lists the template ids in the order they are expected. Escape is not a plain
        // cancel here: it settles on English, so from Croatian it rebuilds (103, then 102, with 9
        // written), while from English it changes nothing and 102 is opened once.
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("opened");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("status");
        for (const char* program : {"meshwarden", "quillmount"}) {
            const QByteArray p(program);
            const QString name = QString::fromLatin1(program);
            QTest::newRow(p + " to croatian") << name << 9 << "Hrvatski" << QList<int>{102, 103}
                                              << 26 << "OBX DLL biblioteka nije pronađena !";
            QTest::newRow(p + " escape in croatian")
                << name << 26 << "escape" << QList<int>{103, 102} << 9
                << "OBX DLL library not found !";
            QTest::newRow(p + " to english") << name << 26 << "English" << QList<int>{103, 102} << 9
                                             << "OBX DLL library not found !";
            QTest::newRow(p + " same language")
                << name << 9 << "English" << QList<int>{102} << 9 << "OBX DLL library not found !";
            QTest::newRow(p + " escape in english")
                << name << 9 << "escape" << QList<int>{102} << 9 << "OBX DLL library not found !";
        }
    }
    // The first dialog opens the language dialog and answers it; the last expected dialog is
    // polled until its search has reported and is then closed with Exit. When the language stays,
    // one dialog plays both parts.
    void switchLanguage() {
        QFETCH(QString, program);
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(QList<int>, opened);
        QFETCH(int, written);
        QFETCH(QString, status);
        StoreLang(start);
        QList<int> seen;
        QString lastStatus;
        bool languageDone = false;
        QString preset;
        shell::InitInstance([&](int id) {
            seen.append(id);
            auto dialog = MakeDialog(program, id);
            shell::MainDialog* d = dialog.get();
            // The language step belongs to the first dialog alone; a rebuilt one repeating it
            // would switch or rebuild again.
            if (seen.size() == 1) {
                QTimer::singleShot(0, d, [d, action, &languageDone, &preset] {
                    // Registered before the menu entry is triggered, since the handler has to be
                    // waiting when the language dialog comes up.
                    gui_test::WhenModal<shell::CLangDlg>([action, &preset](shell::CLangDlg* lang) {
                        // Taken before anything is selected, so it holds the language the dialog
                        // offered by itself.
                        preset = FindControl<QComboBox>(lang, 1033)->currentText();
                        if (action == QLatin1String("escape")) {
                            QTest::keyClick(lang, Qt::Key_Escape);
                            return;
                        }
                        auto* list = FindControl<QComboBox>(lang, 1033);
                        // The entry is found by its text, so the order of the list does not
                        // matter. An unknown text would give -1, which clears the selection.
                        list->setCurrentIndex(list->findText(action));
                        QTest::mouseClick(FindControl<QPushButton>(lang, 1), Qt::LeftButton);
                    });
                    // The menu is kept in a local variable so that it outlives the triggered
                    // action; languageDone is set only after trigger() has returned.
                    auto menu = d->BuildSystemMenu();
                    MenuEntry(*menu, 1)->trigger();
                    languageDone = true;
                });
            }
            // With {102, 103} this holds on the second call, with {102} already on the first,
            // where the language step is still to come.
            if (seen.size() == int(opened.size())) {
                // The last dialog (the first one when the language stays): once the language
                // step is over and its own search has reported, it must still answer Exit.
                auto* poll = new QTimer(d);
                // The timer is a child of the dialog and ends with it. Each tick copies the
                // label's text, so the final status is still at hand once the dialog has been
                // destroyed.
                QObject::connect(poll, &QTimer::timeout, d,
                                 [d, poll, &lastStatus, &languageDone, program] {
                                     lastStatus = FindControl<QLabel>(d, StatusId(program))->text();
                                     // All three conditions count: without languageDone a dialog
                                     // that stays could be closed before its language step, and
                                     // without the other two Exit could come before the search has
                                     // reported and ended.
                                     if (languageDone && !lastStatus.isEmpty() && !d->Searching()) {
                                         // Stopped before the click, so that no further tick can
                                         // press Exit again while the dialog is closing.
                                         poll->stop();
                                         ClickExit(d);
                                     }
                                 });
                poll->start(20);
            }
            return dialog;
        });
        // The preselected entry has to follow the language the program started in, whatever the
        // row then does with it.
        QCOMPARE(preset, start == 26 ? QStringLiteral("Hrvatski") : QStringLiteral("English"));
        QCOMPARE(seen, opened);
        QCOMPARE(StoredLang().toInt(), written);
        QCOMPARE(lastStatus, status);
    }

    // Leaving with direct mode open tells the device to end it; when that fails the user
    // hears of it, and the program ends all the same.
    void exitWithDirectModeOpen() {
        QList<QString> boxes;
        // Takes the place of the user for message boxes: each one is recorded as caption|text and
        // answered with OK, so exec() does not wait for anybody.
        shell::MessageBoxes::AnswerWith([&](const shell::BoxRequest& box) {
            boxes.append(box.caption + QLatin1Char('|') + box.text);
            return shell::IDOK;
        });
        meshwarden::CMeshwardenDlg dialog(103,
                                          meshwarden::DialogOptions{false, "libkobri_absent.so"});
        // Direct mode is only claimed, by setting the flag; no device stands behind it. The
        // attempt to close it on Exit therefore fails, which is the case wanted here.
        dialog.m_link.m_module.m_bDirectMode = true;
        QTimer::singleShot(0, &dialog, [&dialog] { ClickExit(&dialog); });
        QCOMPARE(dialog.exec(), shell::IDCANCEL);
        // The handler holds a reference to the local list, so it must not outlive this function;
        // an empty one replaces it.
        shell::MessageBoxes::AnswerWith({});
        QCOMPARE(boxes, QList<QString>{QStringLiteral(
                            "Poruka o pogrešci|Greška u zatvaranju direktnog moda !")});
        // Without a restart request the start-up loop would end the program instead of building
        // the dialog again.
        QVERIFY(!dialog.m_bRestart);
    }

    // "QUITTT" goes out short with the device still there: the box, the status line saying what
    // is left, the dialog kept once; the next Exit tries again and ends it.
    void exitThatCannotClose() {
        QList<QString> boxes;
        shell::MessageBoxes::AnswerWith([&](const shell::BoxRequest& box) {
            boxes.append(box.text);
            return shell::IDOK;
        });
        // Declared before the dialog, which is given a pointer to it, so the fake is destroyed
        // after the dialog.
        testing_link::FakeModuleLink fake;
        // "QUITTT" has six characters, so a limit of 5 makes the write come out one short. The
        // fake still records the whole text, as the check of fake.written shows.
        fake.writeLimit = 5;
        meshwarden::CMeshwardenDlg dialog(102,
                                          meshwarden::DialogOptions{false, "libkobri_absent.so"});
        dialog.m_link.m_pLink = &fake;
        dialog.m_link.m_module.m_bDirectMode = true;
        QString status;
        // Both clicks are made in one callback: the first must leave the dialog up, the second
        // must end it. The status is read between them, while it still shows the result of the
        // first attempt.
        QTimer::singleShot(0, &dialog, [&] {
            ClickExit(&dialog);
            status = FindControl<QLabel>(&dialog, 1022)->text();
            QVERIFY(dialog.isVisible());
            ClickExit(&dialog);
        });
        QCOMPARE(dialog.exec(), shell::IDCANCEL);
        shell::MessageBoxes::AnswerWith({});
        QCOMPARE(status,
                 QStringLiteral("Failed to Close WiFi direct mode ! The device may still be "
                                "in pass-through: run meshwarden-cli status."));
        // One box for each click: the second attempt fails like the first, but this time the
        // dialog ends all the same.
        QCOMPARE(boxes, (QList<QString>{QStringLiteral("Failed to Close WiFi direct mode !"),
                                        QStringLiteral("Failed to Close WiFi direct mode !")}));
        // The text appears twice, which shows that the second Exit really tried again and did not
        // just close the dialog.
        QCOMPARE(QString::fromStdString(fake.written), QStringLiteral("QUITTTQUITTT"));
        // Neither attempt succeeded, so the flag has to stay set even though the dialog has ended.
        QVERIFY(dialog.m_link.m_module.m_bDirectMode);
    }

    void contextMenu_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QString>("language");
        QTest::newRow("meshwarden 102")
            << "meshwarden" << 102 << "About TALVORIN WiFi Configurator ..."
            << "Select Language ...";
        QTest::newRow("meshwarden 103")
            << "meshwarden" << 103 << "O TALVORIN WiFi Konfiguratora ..."
            << "Izbor jezika ...";
        QTest::newRow("quillmount 102")
            << "quillmount" << 102 << "About TALVORIN Certificate Loader ..."
            << "Select Language ...";
        QTest::newRow("quillmount 103")
            << "quillmount" << 103 << "O TALVORIN Certifikat Utovarivača ..."
            << "Izbor jezika ...";
    }
    // Builds the menu without showing the dialog. The order of the two entries matters beyond this
    // test, because others pick them by index through MenuEntry.
    void contextMenu() {
        QFETCH(QString, program);
        QFETCH(int, templateId);
        QFETCH(QString, about);
        QFETCH(QString, language);
        auto dialog = MakeDialog(program, templateId);
        auto menu = dialog->BuildSystemMenu();
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(MenuEntry(*menu, 0)->text(), about);
        QCOMPARE(MenuEntry(*menu, 1)->text(), language);
        // With this policy Qt passes a context menu request to the widget's own contextMenuEvent
        // handler.
        QCOMPARE(dialog->contextMenuPolicy(), Qt::DefaultContextMenu);
    }

    // "owned" says whether the About box has the main dialog as its parent: expected for
    // meshwarden, not for quillmount, in both languages.
    void aboutDialog_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("owned");
        QTest::newRow("meshwarden 102") << "meshwarden" << 102 << "About TALVORIN WiFi Configurator"
                                        << "TALVORIN WiFi Configurator, Version 1.0.0.7" << true;
        QTest::newRow("meshwarden 103") << "meshwarden" << 103 << "O TALVORIN WiFi Konfiguratora"
                                        << "TALVORIN WiFi Konfigurator, Verzija 1.0.0.7" << true;
        QTest::newRow("quillmount 102")
            << "quillmount" << 102 << "About TALVORIN Certificate Loader"
            << "TALVORIN Certificate Loader, Version 1.0.0.8" << false;
        QTest::newRow("quillmount 103")
            << "quillmount" << 103 << "O TALVORIN Certifikat Utovarivača"
            << "TALVORIN Certifikat Utovarivač, Verzija 1.0.0.8" << false;
    }
    void aboutDialog() {
        QFETCH(QString, program);
        QFETCH(int, templateId);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(bool, owned);
        auto dialog = MakeDialog(program, templateId);
        QString seenCaption;
        QString seenName;
        // Starts as the opposite of the expected value, so the comparison fails if the About box
        // never appears and the handler below never runs.
        bool seenOwned = !owned;
        // The texts are copied while the box is open, and the click on button 1 then closes it so
        // that the triggered action can return.
        gui_test::WhenModal<shell::CAboutDlg>([&](shell::CAboutDlg* about) {
            seenCaption = about->windowTitle();
            seenName = about->findChild<QLabel*>(QStringLiteral("name"))->text();
            seenOwned = about->parentWidget() == dialog.get();
            QTest::mouseClick(FindControl<QPushButton>(about, 1), Qt::LeftButton);
        });
        auto menu = dialog->BuildSystemMenu();
        MenuEntry(*menu, 0)->trigger();
        QCOMPARE(seenCaption, caption);
        QCOMPARE(seenName, name);
        QCOMPARE(seenOwned, owned);
        // Unlike a change of language, looking at the About box must not lead to a rebuild.
        QVERIFY(!dialog->m_bRestart);
    }

    // Every control of the template is there under its id, in the state the dialog starts in.
    void templateControls_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("saveText");
        for (int id : {102, 103}) {
            const QByteArray t = QByteArray::number(id);
            QTest::newRow("meshwarden " + t)
                << "meshwarden" << id
                << (id == 102 ? "TALVORIN WiFi Configurator" : "TALVORIN WiFi Konfigurator")
                << (id == 102 ? "Save" : "Spremi");
            QTest::newRow("quillmount " + t)
                << "quillmount" << id
                << (id == 102 ? "TALVORIN Certifikat Loader" : "TALVORIN Certifikat Utovarivač")
                << (id == 102 ? "Save" : "Spremi");
        }
    }
    // Checks the controls common to both programs first, then branches, because the same id can
    // stand for different controls in the two templates.
    void templateControls() {
        QFETCH(QString, program);
        QFETCH(int, templateId);
        QFETCH(QString, title);
        QFETCH(QString, saveText);
        // The order matters: this call wipes the settings, so ShowPassChars has to be stored after
        // it and before the dialog is built.
        StoreLang(QVariant());
        QSettings(QStringLiteral("Talvorin"), QCoreApplication::applicationName())
            .setValue(QStringLiteral("ShowPassChars"), 1);
        auto dialog = MakeDialog(program, templateId);
        dialog->show();
        QCOMPARE(dialog->windowTitle(), title);
        auto* save = FindControl<QPushButton>(dialog.get(), 1);
        // The null check comes first, so a missing button fails the test instead of crashing it.
        QVERIFY(save && save->isDefault());
        QCOMPARE(save->text(), saveText);
        const bool wifi = program == QLatin1String("meshwarden");
        const QList<int> ids = wifi ? QList<int>{1,    2,    1029, 1001, 1055, 1024, 1036, 1039,
                                                 1002, 1003, 1032, 1010, 1030, 1031, 1022}
                                    : QList<int>{1,    2,    1000, 1002, 1001, 1004, 1003,
                                                 1005, 1006, 1008, 1009, 1012, 1007};
        for (int id : ids) {
            // The id is passed as the message, since the loop would otherwise not tell which
            // control is missing.
            QVERIFY2(FindControl(dialog.get(), id) != nullptr, qPrintable(QString::number(id)));
        }
        if (wifi) {
            // isHidden() is true only for a control hidden in its own right, whereas !isVisible()
            // would also be true whenever its parent is not shown.
            QVERIFY(FindControl(dialog.get(), 1036)->isHidden());
            QVERIFY(FindControl(dialog.get(), 1039)->isHidden());
            QVERIFY(!FindControl(dialog.get(), 1029)->isEnabled());
            QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1002)->maxLength(), 128);
            QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1003)->maxLength(), 64);
            // With ShowPassChars stored as 1, button 1032 is expected to come up checked, yet the
            // password field still starts masked.
            QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1003)->echoMode(), QLineEdit::Password);
            QVERIFY(FindControl<QPushButton>(dialog.get(), 1032)->isChecked());
            auto* profile = FindControl<QComboBox>(dialog.get(), 1010);
            // No device has supplied any profiles, so the list holds just the built-in default in
            // the template's language.
            QCOMPARE(profile->count(), 1);
            QCOMPARE(profile->currentText(), templateId == 103
                                                 ? QStringLiteral("Tvornička postavka")
                                                 : QStringLiteral("Default"));
            QCOMPARE(FindControl<QLabel>(dialog.get(), 1030)->text(),
                     templateId == 103 ? QStringLiteral("Modalitet Aut.:   n/a")
                                       : QStringLiteral("Auth. Mode:   n/a"));
            QVERIFY(FindControl<QLabel>(dialog.get(), 1031)->text().isEmpty());
            // The two language templates differ in more than their texts: the list in 102 allows a
            // multiple selection, the one in 103 a single one.
            QCOMPARE(FindControl<QListWidget>(dialog.get(), 1024)->selectionMode(),
                     templateId == 102 ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
        } else {
            auto* oib = FindControl<QLineEdit>(dialog.get(), 1009);
            // At most 11 digits (the validator's limit; the field's own is higher, for pastes).
            QTest::keyClicks(oib, QStringLiteral("123456789012"));
            QCOMPARE(oib->text(), QStringLiteral("12345678901"));
            oib->clear();
            // The letter is refused as it is typed and the digits after it are still taken, so
            // "12a3" leaves "123".
            QTest::keyClicks(oib, QStringLiteral("12a3"));
            QCOMPARE(oib->text(), QStringLiteral("123"));
            QVERIFY(!FindControl(dialog.get(), 1006)->isEnabled());
            QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1006)->maxLength(), 40);
            QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1008)->maxLength(), 1024);
            QVERIFY(FindControl<QPushButton>(dialog.get(), 1007)->isCheckable());
        }
        // Keeps the event loop running until the search is over, so the dialog is not destroyed in
        // the middle of it. It also shows that the search ends by itself when the library is
        // missing.
        QTRY_VERIFY(!dialog->Searching());
    }
};

// The application object comes first because widgets cannot be created without one; settings and
// test are destroyed before it, in reverse order. The result of qExec becomes the exit code, which
// is non-zero when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui_test::TempSettings settings;
    StartupGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_gui_test.moc"
