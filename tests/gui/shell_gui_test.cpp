/*
 * Tests the Qt layer that both programs' dialogs share: error boxes, the progress window, the
 * worker that hands calls to the GUI thread, and the status label. Message boxes go to a hook that
 * records the request and answers it, so a test does not stop at a box. A progress window is
 * driven through a ProgressInfo, whose hEvent asks it to close and whose hThread reports that it
 * has gone. The tests then count the visible windows. The box hook and the language are global to
 * the process, so cleanup() resets both between tests.
 */
#include <QLabel>
#include <QProgressBar>
#include <QtTest>
#include <atomic>
#include <thread>

#include "platform/time.h"
#include "shell/qt/main_dialog.h"
#include "shell/qt/message_box.h"
#include "shell/qt/progress.h"
#include "shell/qt/qt_gui_side.h"
#include "shell/qt/status_text.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/shell_test_config.h"
#include "tests/support/language.h"

namespace {

using gui_test::VisibleProgressWindows;
// Shared and constant; a test that needs another value changes a copy, as progressPlacement does.
const shell::ProgramConfig& kConfig = gui_test::kShellConfig;

}  // namespace

class ShellGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this after each test and each data row, even a failed one. The hook is dropped
    // because it refers to locals of the test that has just ended. The last line keeps events
    // running until closing windows are gone, so the next test starts its count at zero.
    void cleanup() {
        shell::MessageBoxes::AnswerWith({});
        test_support::ResetLanguage();
        QTRY_VERIFY(VisibleProgressWindows().isEmpty());
    }

    void showErrorMessage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        // The caption follows the language alone, while the text is replaced only when it is
        // empty. Language 10, neither English nor Croatian, must fall back to English.
        QTest::newRow("english empty") << 9 << ""
                                       << "Error Message"
                                       << "Unknown Error !";
        QTest::newRow("croatian empty") << 26 << ""
                                        << "Poruka o pogrešci"
                                        << "Nepoznata greška !";
        QTest::newRow("other language is english") << 10 << ""
                                                   << "Error Message"
                                                   << "Unknown Error !";
        QTest::newRow("croatian text") << 26 << "Greška WiFi modula !"
                                       << "Poruka o pogrešci"
                                       << "Greška WiFi modula !";
    }
    void showErrorMessage() {
        QFETCH(int, language);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        g_wLanguage = uint16_t(language);
        // A list and not a single request, so a second box for the same error would be noticed.
        QList<shell::BoxRequest> boxes;
        shell::MessageBoxes::AnswerWith([&](const shell::BoxRequest& box) {
            boxes.append(box);
            return shell::IDOK;
        });
        // The view points into text without copying it and carries the length itself, so the empty
        // rows arrive as a view of length 0.
        shell::ShowErrorMessage(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    std::size_t(text.size())));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, caption);
        QCOMPARE(boxes[0].text, shown);
        QCOMPARE(int(boxes[0].icon), int(shell::BoxRequest::Icon::Error));
        QCOMPARE(int(boxes[0].buttons), int(shell::BoxRequest::Buttons::Ok));
    }

    // Passes a caption of 200 letters with its full length, so the cut to the first 127 must
    // happen inside the shell code and not in the test.
    void progressCaptionIsCut() {
        QWidget owner;
        owner.setGeometry(100, 100, 600, 400);
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        QString caption;
        for (int i = 0; i < 200; ++i) {
            caption.append(QChar(u'a' + i % 26));
        }
        shell::SetCaption(
            info, std::u16string_view(reinterpret_cast<const char16_t*>(caption.utf16()), 200));
        shell::StartProgress(info, kConfig);
        const auto shown = VisibleProgressWindows();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->windowTitle(), caption.left(127));
        auto* bar = shell::FindControl<QProgressBar>(shown[0], 1004);
        QVERIFY(bar != nullptr);
        // A range of 0 to 0 makes QProgressBar show a running busy bar instead of a percentage.
        QCOMPARE(bar->maximum(), 0);  // marquee
        shell::StopProgress(info, kConfig);
    }

    void progressPlacement_data() {
        QTest::addColumn<int>("offset");
        QTest::newRow("configurator") << -80;
        QTest::newRow("loader") << 0;
    }
    void progressPlacement() {
        QFETCH(int, offset);
        shell::ProgramConfig config = kConfig;
        config.progressOffsetY = offset;
        QWidget owner;
        // Odd sizes on purpose, to pin down the integer division. Without window decorations 601 /
        // 6 is 100 and 403 / 2 is 201, so the window belongs at (220, 211) with offset -80 and at
        // (220, 291) with offset 0.
        owner.setGeometry(120, 90, 601, 403);
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        shell::StartProgress(info, config);
        const auto shown = VisibleProgressWindows();
        QCOMPARE(shown.size(), 1);
        // The frame, not the client area, is the reference, so a title bar added by a window
        // manager is counted in.
        const QRect frame = owner.frameGeometry();
        QCOMPARE(shown[0]->pos(), QPoint(frame.left() + frame.width() / 6,
                                         frame.top() + frame.height() / 2 + offset));
        shell::StopProgress(info, config);
    }

    // A window started from a worker whose event is already set never stays on screen, and
    // its "gone" event tells the worker so.
    void progressSignalledBeforeShow() {
        QWidget owner;
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        std::thread worker([&] {
            shell::StartProgress(info, kConfig);
            info.hEvent->Set();
        });
        // Joining blocks the GUI thread without running events, so StartProgress must not wait for
        // the window when called from a worker. Nothing can have been shown or closed yet, which
        // is why hThread is still unset; the event loop inside QTRY_VERIFY then brings it.
        worker.join();
        QVERIFY(!info.hThread->IsSet());
        QTRY_VERIFY(info.hThread->IsSet());
        QVERIFY(VisibleProgressWindows().isEmpty());
        shell::StopProgress(info, kConfig);
    }

    void progressStopTwiceAndRestart() {
        QWidget owner;
        owner.show();
        shell::ProgressInfo info;
        info.pOwner = &owner;
        shell::SetCaption(info, u"first");
        shell::StartProgress(info, kConfig);
        QCOMPARE(VisibleProgressWindows().size(), 1);
        shell::StopProgress(info, kConfig);
        QVERIFY(VisibleProgressWindows().isEmpty());
        // A stop clears both events. That makes the second stop harmless and lets the same info be
        // started again with a new caption.
        QVERIFY(!info.hEvent && !info.hThread);
        shell::StopProgress(info, kConfig);
        shell::SetCaption(info, u"second");
        shell::StartProgress(info, kConfig);
        QCOMPARE(VisibleProgressWindows().size(), 1);
        QCOMPARE(VisibleProgressWindows()[0]->windowTitle(), QStringLiteral("second"));
        // Starting again without a stop replaces the earlier window instead of leaving it up.
        shell::StartProgress(info, kConfig);
        QCOMPARE(VisibleProgressWindows().size(), 1);
        shell::StopProgress(info, kConfig);
        QVERIFY(VisibleProgressWindows().isEmpty());
    }

    // The error box of a worker's operation comes after the progress window has gone, whether
    // the worker waited for that or only signalled it.
    void progressGoneBeforeErrorBox_data() {
        QTest::addColumn<bool>("waitForClose");
        QTest::newRow("close and wait") << true;
        QTest::newRow("signal only") << false;
    }
    void progressGoneBeforeErrorBox() {
        QFETCH(bool, waitForClose);
        QWidget owner;
        owner.show();
        // Starts at -1, so a box that never came is not mistaken for one with no window behind it.
        int windowsUnderBox = -1;
        shell::MessageBoxes::AnswerWith([&](const shell::BoxRequest&) {
            windowsUnderBox = int(VisibleProgressWindows().size());
            return shell::IDOK;
        });
        QObject context;
        shell::JobRunner worker(shell::QtGuiSide(&context));
        shell::ProgressInfo info;
        info.pOwner = &owner;
        std::atomic<bool> shownBeforeBox{false};
        QVERIFY(worker.Start([&] {
            shell::StartProgress(info, kConfig);
            // Proves that the window really was up before it is closed; otherwise finding none
            // under the box would mean nothing. CallOnGui returns after the call has run, so the
            // order of the steps holds.
            worker.CallOnGui([&] { shownBeforeBox = !VisibleProgressWindows().isEmpty(); });
            // CloseProgress returns when the window has gone, while setting hEvent merely asks for
            // it. In the second case the error box must still find the window closed.
            if (waitForClose) {
                shell::CloseProgress(info, kConfig);
            } else {
                info.hEvent->Set();
            }
            worker.CallOnGui([] { shell::ShowErrorMessage(u"failed"); });
        }));
        // Events have to run until the worker ends, because its calls need the GUI thread. Joining
        // right away would drop the ones still waiting.
        QTRY_VERIFY(!worker.Running());
        worker.Join();
        QVERIFY(shownBeforeBox);
        QCOMPARE(windowsUnderBox, 0);
        shell::StopProgress(info, kConfig);
    }

    // Counts calls by the thread they ran on, so one on the wrong thread shows up in offGui
    // instead of being lost. The second function given to Start runs when the job has finished,
    // and must also be on the GUI thread.
    void workerRunsCallsOnGuiThread() {
        QObject context;
        shell::JobRunner worker(shell::QtGuiSide(&context));
        std::atomic<int> onGui{0};
        std::atomic<int> offGui{0};
        bool finishedOnGui = false;
        QVERIFY(worker.Start(
            [&] {
                for (int i = 0; i < 5; ++i) {
                    worker.CallOnGui(
                        [&] { (QThread::currentThread() == qApp->thread() ? onGui : offGui)++; });
                }
            },
            [&] { finishedOnGui = QThread::currentThread() == qApp->thread(); }));
        QTRY_VERIFY(finishedOnGui);
        QCOMPARE(onGui.load(), 5);
        QCOMPARE(offGui.load(), 0);
    }

    // The GUI thread joining a worker that waits for the GUI thread must not deadlock: the
    // worker's pending call is dropped and it ends.
    void workerJoinWhileWaitingOnGui() {
        // On the heap, so the test can delete it at a chosen moment, before events run again.
        auto* context = new QObject;
        shell::JobRunner worker(shell::QtGuiSide(context));
        // Starts as true, so the false checked below must come from CallOnGui reporting a dropped
        // call.
        std::atomic<bool> callResult{true};
        bool ran = false;
        QVERIFY(worker.Start([&] { callResult = worker.CallOnGui([&] { ran = true; }); }));
        // Waits without running events, so the worker is certainly stuck in its call when Join
        // begins.
        while (worker.WaitingOnGui() == 0) {
            std::this_thread::yield();
        }
        const uint32_t start = platform::TickCount();
        worker.Join();
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32.
        QVERIFY(platform::TickCount() - start < 2000);
        QVERIFY(!callResult);
        delete context;  // drops the queued call
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // A status of two lines (the device busy) is shown whole: the one-line label grows upwards
    // from its bottom edge, which stays at the dialog's foot, and one line puts it back.
    void statusOfTwoLinesGrowsUpwards() {
        QWidget dialog;
        dialog.resize(400, 200);
        auto* status = new QLabel(&dialog);
        // QRect counts its bottom edge inside, so this label ends at y 188. Two lines of 15 pixels
        // need a height of at least 30, which moves the top to 159 or higher while 188 stays.
        const QRect one(30, 170, 300, 19);
        status->setGeometry(one);
        shell::SetLabelText(status, QStringLiteral("Device connected."));
        QCOMPARE(status->geometry(), one);
        shell::SetLabelText(status, QStringLiteral("Device not connected or busy !\n"
                                                   "The device is in use by another program."));
        QVERIFY(status->height() >= 2 * status->fontMetrics().lineSpacing());
        QCOMPARE(status->geometry().bottom(), one.bottom());
        QCOMPARE(status->x(), one.x());
        QCOMPARE(status->width(), one.width());
        QVERIFY(status->geometry().top() >= 0);
        // One line again must restore the first geometry exactly, so the growth may not add up
        // from one status to the next.
        shell::SetLabelText(status, QStringLiteral("Device connected."));
        QCOMPARE(status->geometry(), one);
    }
};

// Written out so that the temporary settings are in place after the application object and before
// the test object. The exit code is the number of failed tests, 0 when they pass.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui_test::TempSettings settings;
    ShellGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_gui_test.moc"
