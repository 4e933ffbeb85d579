// The progress window's behaviour towards the user and the window manager, the start-up loop's
// end, the worker's later hand-overs, the search's end before a dialog's members go, and the
// keyboard route to the system menu.

#include <QLineEdit>
#include <QMenu>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "shell/qt/application.h"
#include "shell/qt/main_dialog.h"
#include "shell/qt/message_box.h"
#include "shell/qt/progress.h"
#include "shell/qt/qt_gui_side.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/shell_test_config.h"

namespace {

using gui_test::VisibleProgressWindows;
const shell::ProgramConfig& kConfig = gui_test::kShellConfig;

shell::ProgressWindow* ShownProgressWindow() {
    return VisibleProgressWindows().value(0, nullptr);
}

// A main dialog with one edit field, its search open to the test.
class TestDialog : public shell::MainDialog {
  public:
    TestDialog() : shell::MainDialog(kConfig) {
        edit = new QLineEdit(this);
        edit->setGeometry(10, 10, 200, 24);
        resize(400, 200);
    }
    using shell::MainDialog::JoinSearch;
    using shell::MainDialog::StartDeviceSearch;
    QLineEdit* edit;
};

// Marks its own end, so a search can tell whether the dialog's members are still there.
struct Probe {
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    ~Probe() { *alive = false; }
};

class SearchingDialog : public TestDialog {
  public:
    ~SearchingDialog() override { JoinSearch(); }
    Probe probe;
};

}  // namespace

class ShellWindowGuiTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { QTRY_VERIFY(ShownProgressWindow() == nullptr); }

    // Escape and the window manager's close leave the window up; only the record's event ends it.
    void progressOnlyOwnerCloses() {
        QWidget owner;
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        shell::StartProgress(info, kConfig);
        const QPointer<shell::ProgressWindow> window = ShownProgressWindow();
        QVERIFY(window != nullptr);
        QTest::keyClick(window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(window != nullptr && window->isVisible());
        QVERIFY(!window->close());
        QCoreApplication::processEvents();
        QCOMPARE(ShownProgressWindow(), window.data());
        shell::StopProgress(info, kConfig);
        QVERIFY(ShownProgressWindow() == nullptr);
    }

    // Typing goes on into the dialog while the start-up search's window is up: the window is
    // shown without activation and takes no focus. (The offscreen platform activates every
    // window it shows, so what a window manager is told is checked here; under Xvfb with
    // openbox the dialog keeps the focus.)
    void progressShownWithoutActivation() {
        QWidget owner;
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        info.bModal = false;
        shell::StartProgress(info, kConfig);
        shell::ProgressWindow* window = ShownProgressWindow();
        QVERIFY(window != nullptr);
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(window->windowHandle() != nullptr);
        QVERIFY(window->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        shell::StopProgress(info, kConfig);
    }

    // Transient for its owner, and it keeps its place over the owner when the owner moves (a
    // window manager places the dialog only after the window has been shown).
    void progressFollowsOwner() {
        QWidget owner;
        owner.setGeometry(100, 100, 600, 400);
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        shell::StartProgress(info, kConfig);
        shell::ProgressWindow* window = ShownProgressWindow();
        QVERIFY(window != nullptr);
        QCOMPARE(window->parentWidget(), &owner);
        QVERIFY(window->isWindow());
        owner.move(300, 250);
        const QRect frame = owner.frameGeometry();
        QTRY_COMPARE(window->pos(), QPoint(frame.left() + frame.width() / 6,
                                           frame.top() + frame.height() / 2 - 80));
        shell::StopProgress(info, kConfig);
    }

    // Only a dialog that asked for a restart is built again; a loop ended from outside (0) or any
    // other end ends the program.
    void startupLoopRebuildsOnlyOnRestart_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("ended from outside") << 0 << false << 1;
        QTest::newRow("ok") << int(shell::IDOK) << false << 1;
        QTest::newRow("cancel") << int(shell::IDCANCEL) << false << 1;
        QTest::newRow("other result") << 7 << false << 1;
        QTest::newRow("restart") << int(shell::IDCANCEL) << true << 2;
    }
    void startupLoopRebuildsOnlyOnRestart() {
        QFETCH(int, result);
        QFETCH(bool, restart);
        QFETCH(int, dialogs);
        int built = 0;
        shell::InitInstance([&](int) -> std::unique_ptr<shell::MainDialog> {
            if (++built > 3) {
                return nullptr;  // a loop that would go on for ever stops here
            }
            auto dialog = std::make_unique<TestDialog>();
            // The first dialog ends as the row says; a rebuilt one ends with OK.
            const bool first = built == 1;
            QTimer::singleShot(0, dialog.get(), [d = dialog.get(), first, result, restart] {
                d->m_bRestart = first && restart;
                d->done(first ? result : shell::IDOK);
            });
            return dialog;
        });
        QCOMPARE(built, dialogs);
    }

    // A hand-over from an operation's thread after the search job was joined still runs.
    void workerHandOverAfterJoinedJob() {
        QObject context;
        shell::JobRunner worker(shell::QtGuiSide(&context));
        QVERIFY(worker.Start([] {}));
        QTRY_VERIFY(!worker.Running());
        worker.Join();
        std::atomic<bool> done{false};
        std::atomic<bool> result{false};
        bool ran = false;
        std::thread operation([&] {
            result = worker.CallOnGui([&] { ran = true; });
            done = true;
        });
        QTRY_VERIFY(done);
        operation.join();
        QVERIFY(result);
        QVERIFY(ran);
    }

    // A dialog destroyed while its search runs ends the search before its own members go.
    void searchEndsBeforeMembersGo() {
        auto dialog = std::make_unique<SearchingDialog>();
        auto probeAlive = dialog->probe.alive;
        std::atomic<bool> searching{false};
        auto aliveAtEnd = std::make_shared<std::atomic<bool>>(false);
        QVERIFY(dialog->StartDeviceSearch(
            [&searching, probeAlive, aliveAtEnd](const std::function<bool()>& stop) {
                searching = true;
                while (!stop()) {
                    std::this_thread::yield();
                }
                *aliveAtEnd = probeAlive->load();
            }));
        QTRY_VERIFY(searching);
        dialog.reset();
        QVERIFY(*aliveAtEnd);
        QVERIFY(!*probeAlive);
    }

    // The Menu key and Shift+F10 open the system menu from anywhere, an edit field included.
    void systemMenuFromKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("shift f10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void systemMenuFromKeyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TestDialog dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.edit->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QStringList entries;
        QTimer::singleShot(0, &dialog, [&entries] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) {
                    entries << action->text();
                }
                menu->close();
            }
        });
        QTest::keyClick(dialog.edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(entries, (QStringList{"About ...", "Select Language ..."}));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui_test::TempSettings settings;
    ShellWindowGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_window_gui_test.moc"
