// talvorin-screenshots <folder>: renders every dialog of both programs in both languages to PNG
// files, each under a drawn title bar (offscreen rendering has no window manager to draw one).
// With KOBRI_USB pointing at an emulator, the main dialogs show their connected status.
// talvorin-screenshots --screen <file>: saves the whole screen of $DISPLAY (used by run.sh).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "meshwarden/dialog/ftp_dialog.h"
#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/dialog/program_config.h"
#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/dialog/file_dialog.h"
#include "quillmount/dialog/program_config.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "shell/qt/about_dialog.h"
#include "shell/qt/application.h"
#include "shell/qt/lang_dialog.h"
#include "shell/qt/message_box.h"
#include "shell/qt/progress.h"
#include "shell/qt/qstring.h"

namespace {

// Runs the event loop for at least ms milliseconds, so posted events, timers and repaints happen
// before a picture is taken or a state is asked again. A plain sleep would hold them all back.
// Handlers may call it again from inside, as the message box hook below does.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The window under a drawn title bar.
QImage Framed(QWidget* window) {
    // grab() renders the widget into a pixmap by itself, so it needs no visible screen and brings
    // no window frame along.
    const QPixmap body = window->grab();
    constexpr int kBar = 26;
    // One pixel of the grey fill stays visible as a border. A body of 400 x 300 gives an image of
    // 402 x 327: row 0 is border, rows 1 to 25 the bar, rows 26 to 325 the body and row 326 border
    // again.
    QImage image(body.width() + 2, body.height() + kBar + 1, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 96));
    QPainter painter(&image);
    painter.fillRect(1, 1, body.width(), kBar - 1, QColor(228, 232, 240));
    int x = 8;
    // With an icon the title moves right: the icon covers x 6 to 23, so text from x 30 clears it.
    // Without one the text starts at x 8.
    if (!window->windowIcon().isNull()) {
        painter.drawPixmap(6, 4, window->windowIcon().pixmap(18, 18));
        x = 30;
    }
    QFont font = window->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, 1, body.width() - x, kBar - 1), Qt::AlignVCenter,
                     window->windowTitle());
    painter.drawPixmap(1, kBar, body);
    painter.end();
    return image;
}

// Prints the outcome as well as returning it, so a run with several pictures names the one that
// failed while the callers only add up a bool.
bool Write(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool ok = image.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Shows the window long enough to be laid out and painted, then hides it instead of closing it.
// The caller keeps the window and may save it again in another state, as SaveMeshwardenFlows does.
bool Save(QWidget* window, const QDir& folder, const QString& name) {
    window->show();
    Settle(150);
    const bool ok = Write(Framed(window), folder, name);
    window->hide();
    return ok;
}

// With an emulator and the files named by QUILLMOUNT_CLIENT, QUILLMOUNT_ROOT and
// QUILLMOUNT_PASSWORD: the loader after a successful Save, and the question a second Save asks
// (answered with Cancel, so the device is not written twice). Certificate warnings are answered
// with OK.
bool SaveQuillmountSave(const QDir& folder, int templateId) {
    const QString client = qEnvironmentVariable("QUILLMOUNT_CLIENT");
    const QString root = qEnvironmentVariable("QUILLMOUNT_ROOT");
    // A missing variable skips these pictures and counts as success, so a run without an emulator
    // can still end with exit status 0.
    if (client.isEmpty() || root.isEmpty() || qEnvironmentVariableIsEmpty("KOBRI_USB")) {
        return true;
    }
    quillmount::CQuillmountDlg dialog(templateId);
    dialog.show();
    QElapsedTimer timer;
    timer.start();
    // The wait is bounded: after ten seconds the code goes on even if the search has not ended, so
    // a silent device cannot hang the run.
    while (dialog.Searching() && timer.elapsed() < 10000) {
        Settle(50);
    }
    QString next = client;
    // The hook holds next by reference. Changing next between the two clicks therefore gives the
    // first button the client file and the second the root file. It is removed right after, before
    // the local it refers to goes away.
    quillmount::FileDialogs::AnswerWith([&next](const quillmount::FileRequest&) { return next; });
    dialog.findChild<QPushButton*>(QStringLiteral("ctl_1000"))->click();
    next = root;
    dialog.findChild<QPushButton*>(QStringLiteral("ctl_1003"))->click();
    quillmount::FileDialogs::AnswerWith({});
    dialog.findChild<QLineEdit*>(QStringLiteral("ctl_1006"))
        ->setText(qEnvironmentVariable("QUILLMOUNT_PASSWORD"));
    // The sum needs 64 bits, hence the LL. Template 102 gives 12345678102 and template 103 gives
    // 12345678103, so the two language runs store under different numbers.
    dialog.findChild<QLineEdit*>(QStringLiteral("ctl_1009"))
        ->setText(QString::number(12345678000LL + templateId));
    bool ok = true;
    // Stays null until the hook below draws a box into it, so it also tells whether a box other
    // than a certificate warning has come up.
    QImage question;
    // Stands in for the real boxes while this function runs. It captures locals by reference, so
    // it must be taken out again before the function returns. Certificate warnings leave at the
    // first test; other boxes are drawn into question and answered with Cancel.
    shell::MessageBoxes::AnswerWith([&](const shell::BoxRequest& r) {
        // The certificate warnings (this OIB is not the one a real certificate names) are not
        // what these pictures show: store anyway.
        if (r.caption == shell::ToQString(shell::PickText(quillmount::WarningCaption()))) {
            return shell::IDOK;
        }
        QMessageBox box(r.icon == shell::BoxRequest::Icon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Critical,
                        r.caption, r.text,
                        r.buttons == shell::BoxRequest::Buttons::Ok
                            ? QMessageBox::Ok
                            : QMessageBox::Ok | QMessageBox::Cancel);
        // show() returns at once, where exec() would wait for a user. The hook can then let the
        // box paint and grab it.
        box.show();
        Settle(150);
        // The box is pasted into the middle of the dialog's picture, because each window is
        // grabbed on its own. With a picture 702 wide and a box 302 wide it starts at x 200.
        QImage image = Framed(&dialog);
        const QImage boxImage = Framed(&box);
        QPainter painter(&image);
        painter.drawImage((image.width() - boxImage.width()) / 2,
                          (image.height() - boxImage.height()) / 2, boxImage);
        painter.end();
        question = image;
        return shell::IDCANCEL;
    });
    // The same button is clicked twice: the first Save should go through without a box, and the
    // second should ask because the first has already stored. The rounds cannot be swapped.
    for (const char* name : {"saved", "question"}) {
        dialog.findChild<QPushButton*>(QStringLiteral("ctl_1"))->click();
        // Restarted in each round, so the second Save gets its own 30 seconds.
        timer.restart();
        while (dialog.Saving() && timer.elapsed() < 30000) {
            Settle(50);
        }
        Settle(100);
        if (QByteArray(name) == "saved") {
            // A box during the first Save makes question non-null. The picture is then not written
            // and the result turns false, since it would not show an undisturbed Save.
            ok &= question.isNull() && Write(Framed(&dialog), folder,
                                             QStringLiteral("quillmount_%1_saved").arg(templateId));
            // What the picture's status line says, for the reader without eyes (run.sh's test).
            std::printf("status: %s\n",
                        qPrintable(shell::FindControl<QLabel>(&dialog, 1012)->text()));
        } else {
            ok &= !question.isNull() &&
                  Write(question, folder, QStringLiteral("quillmount_%1_question").arg(templateId));
        }
    }
    shell::MessageBoxes::AnswerWith({});
    return ok;
}

// Works for both programs because it needs just three things of Dialog: a constructor taking a
// template and options, show() and Searching(). The file is named after program and template, such
// as quillmount_103.png.
template <class Dialog, class Options>
bool SaveMain(const QDir& folder, const QString& program, int templateId) {
    Dialog dialog(templateId, Options{});
    dialog.show();
    QElapsedTimer timer;
    timer.start();
    // Lets the event loop run before Searching() is first asked, so a search that starts from an
    // event is already under way and the loop does not end too early.
    Settle(100);
    while (dialog.Searching() && timer.elapsed() < 10000) {
        Settle(50);
    }
    Settle(100);  // the search's progress window goes within one poll
    return Save(&dialog, folder, QStringLiteral("%1_%2").arg(program).arg(templateId));
}

// With an emulator behind KOBRI_USB: the scanned network list in the language's dialog, and for
// 102 the console mode after "ver".
bool SaveMeshwardenFlows(const QDir& folder, int templateId, bool console = true) {
    meshwarden::CMeshwardenDlg dialog(templateId, meshwarden::DialogOptions{});
    dialog.show();
    QElapsedTimer timer;
    timer.start();
    // Waits for an operation started just before: 100 ms for it to begin, then up to 60 seconds
    // until done() is true, then 150 ms for the dialog to repaint. The timer is shared but
    // restarted in each call. After a timeout the caller simply goes on.
    const auto settle = [&](auto done) {
        timer.restart();
        Settle(100);
        while (!done() && timer.elapsed() < 60000) {
            Settle(50);
        }
        Settle(150);
    };
    settle([&] { return !dialog.Searching(); });
    shell::FindControl<QPushButton>(&dialog, 1001)->click();
    settle([&] { return !dialog.Busy(); });
    auto* list = shell::FindControl<QListWidget>(&dialog, 1024);
    // Picks the second network, so the scan must have found at least two. Selecting a row does not
    // count as a double click, so that signal is emitted by hand to run the dialog's handler.
    list->setCurrentRow(1);
    emit list->itemDoubleClicked(list->item(1));
    bool ok = Save(&dialog, folder, QStringLiteral("meshwarden_%1_scan").arg(templateId));
    std::printf("networks: %d\n", int(list->count()));
    if (templateId == 102 && console) {
        dialog.SetAdvancedMode(true);
        shell::FindControl<QComboBox>(&dialog, 1036)->setCurrentIndex(2);
        shell::FindControl<QLineEdit>(&dialog, 1039)->setText(QStringLiteral("ver"));
        // The button that ran the scan is used again, now in advanced mode, to send the typed
        // command.
        shell::FindControl<QPushButton>(&dialog, 1001)->click();
        settle([&] { return !dialog.Busy(); });
        ok &= Save(&dialog, folder, QStringLiteral("meshwarden_102_console"));
        dialog.SetAdvancedMode(false);
    }
    return ok;
}

bool SaveShellDialogs(const QDir& folder, const QString& program,
                      const shell::ProgramConfig& config) {
    bool ok = true;
    for (int id : {100, 101}) {
        shell::CAboutDlg about(id, config);
        // Framed draws the icon only when the window has one, so it is set here before the
        // picture.
        about.setWindowIcon(QIcon(config.iconPath));
        ok &= Save(&about, folder, QStringLiteral("%1_%2").arg(program).arg(id));
    }
    QWidget owner;
    owner.setGeometry(100, 100, 700, 450);
    owner.show();
    for (uint16_t language : {shell::kLanguageEnglish, shell::kLanguageCroatian}) {
        // This global keeps its last value, Croatian, after the loop. Code that runs later and
        // depends on it must set it again.
        g_wLanguage = language;
        shell::ProgressInfo info;
        info.pOwner = &owner;
        info.bModal = false;
        shell::SetCaption(info, shell::PickText(config.searching));
        shell::StartProgress(info, config);
        // StartProgress hands back no window, so it is looked up among the top-level widgets. The
        // visibility test passes over progress windows that are already hidden but not yet
        // deleted.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<shell::ProgressWindow*>(widget);
            if (window != nullptr && window->isVisible()) {
                ok &= Save(window, folder,
                           QStringLiteral("%1_131_%2").arg(program, language == 26 ? "hr" : "en"));
            }
        }
        shell::StopProgress(info, config);
    }
    return ok;
}

const char kUsage[] =
    "usage: talvorin-screenshots FOLDER     render every dialog of both programs in both\n"
    "                                       languages to PNG files in FOLDER\n"
    "       talvorin-screenshots --screen FILE   save the whole screen of $DISPLAY to FILE\n"
    "       talvorin-screenshots --work FOLDER   only the two main dialogs at work, in English:\n"
    "                                       the loader after a Save, the configurator after a\n"
    "                                       scan (the store and the emulator as below)\n"
    "Without a display, set QT_QPA_PLATFORM=offscreen. KOBRI_USB pointing at an emulator shows\n"
    "the connected status. With QUILLMOUNT_CLIENT, QUILLMOUNT_ROOT and QUILLMOUNT_PASSWORD set\n"
    "it also STORES those certificates into the device KOBRI_USB names (under OIBs of its\n"
    "own, answering the certificate warnings with OK): point it at an emulator, never at a\n"
    "customer's device. A folder whose name starts with '-' is given as ./-NAME.\n";

}  // namespace

// Exit status 0 means that the pictures asked for were written or skipped for want of an emulator,
// 1 that something failed, and 2 that the arguments were wrong.
int main(int argc, char** argv) {
    // Before Qt sees the arguments: --help needs no display, and an option is never a folder.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const bool screen = argc == 3 && std::strcmp(argv[1], "--screen") == 0;
    const bool work = argc == 3 && std::strcmp(argv[1], "--work") == 0;
    // A lone --screen or --work, without its second argument, also lands here: argc is 2 and the
    // word starts with '-'.
    if (!screen && !work && (argc != 2 || argv[1][0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication app(argc, argv);
    if (screen) {
        const bool saved =
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2]));
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", argv[2]);
        return saved ? 0 : 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[work ? 2 : 1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Never a user's settings: the dialogs read theirs from an empty temporary folder.
    QTemporaryDir settingsDir;
    // Has to come before the first dialog, since the path applies to QSettings objects created
    // later. The folder object outlives the dialogs because it is declared before them in main.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));

    // Qt's own texts in each template's language, as the programs' start-up loop sets them.
    const auto language = [](int templateId) {
        shell::UseQtTranslation(templateId == 103 ? shell::kLanguageCroatian
                                                  : shell::kLanguageEnglish);
    };
    // Results are joined with &= and not &&, so the right side still runs after a failure and one
    // bad picture does not cost the rest.
    bool ok = true;
    if (work) {
        language(102);
        ok &= SaveQuillmountSave(folder, 102);
        ok &= SaveMeshwardenFlows(folder, 102, false);
        return ok ? 0 : 1;
    }
    // The plain main dialogs come before SaveQuillmountSave, so their pictures are taken before
    // this run has stored anything in the device.
    for (int id : {102, 103}) {
        language(id);
        ok &= SaveMain<meshwarden::CMeshwardenDlg, meshwarden::DialogOptions>(folder, "meshwarden",
                                                                              id);
        ok &= SaveMain<quillmount::CQuillmountDlg, quillmount::DialogOptions>(folder, "quillmount",
                                                                              id);
    }
    for (int id : {102, 103}) {
        language(id);
        ok &= SaveQuillmountSave(folder, id);
    }
    if (qEnvironmentVariableIsSet("KOBRI_USB")) {
        for (int id : {102, 103}) {
            language(id);
            ok &= SaveMeshwardenFlows(folder, id);
        }
    }
    // The loops above end with 103, so Qt's own texts are put back to English for the remaining
    // dialogs.
    language(102);
    ok &= SaveShellDialogs(folder, "meshwarden", meshwarden::ConfiguratorConfig());
    ok &= SaveShellDialogs(folder, "quillmount", quillmount::LoaderConfig());
    shell::CLangDlg lang;
    ok &= Save(&lang, folder, QStringLiteral("lang_132"));
    meshwarden::CFtpDlg ftp(nullptr);
    ftp.OnDefault();
    ok &= Save(&ftp, folder, QStringLiteral("meshwarden_141"));
    return ok ? 0 : 1;
}
