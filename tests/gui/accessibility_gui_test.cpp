// Both programs for keyboard and screen-reader users: every control a user can reach has a name,
// read through Qt's own accessibility interface (what the desktop's accessibility bus sees); no
// two buttons share one; the tab order is the templates' visual order; the status lines announce
// their changes; and one whole flow per program runs on key events alone against the emulator.

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "devsim/device/device.h"
#include "meshwarden/dialog/ftp_dialog.h"
#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/dialog/program_config.h"
#include "quillmount/dialog/file_dialog.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "quillmount/store/obx_commands.h"
#include "shell/qt/about_dialog.h"
#include "shell/qt/application.h"
#include "shell/qt/lang_dialog.h"
#include "shell/qt/message_box.h"
#include "tests/gui/emulator_server.h"
#include "tests/gui/gui_test_support.h"

namespace {

using shell::FindControl;

constexpr int kLongMs = 60000;

QString Fixture(const QString& relative) {
    return QStringLiteral(QUILLMOUNT_FIXTURES "/") + relative;
}

int IdOf(const QWidget* widget) {
    if (widget == nullptr || !widget->objectName().startsWith(QLatin1String("ctl_"))) {
        return -1;
    }
    return widget->objectName().mid(4).toInt();
}

// What the walk through the accessibility tree found wrong, one line each.
struct Walk {
    const QWidget* window = nullptr;
    QSet<const QWidget*> reached;
    QStringList buttonNames;
    QStringList problems;
};

void WalkTree(QAccessibleInterface* parent, Walk& walk) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        const auto* widget = child != nullptr ? qobject_cast<QWidget*>(child->object()) : nullptr;
        // List items and pop-up windows are Qt's own and named by their content.
        if (widget == nullptr || widget->window() != walk.window) {
            continue;
        }
        walk.reached.insert(widget);
        const QString name = child->text(QAccessible::Name).trimmed();
        if (child->state().focusable && name.isEmpty()) {
            walk.problems << widget->objectName() + QStringLiteral(" has no name");
        }
        if (qobject_cast<const QAbstractButton*>(widget) != nullptr) {
            if (walk.buttonNames.contains(name)) {
                walk.problems << QStringLiteral("two buttons are named \"%1\"").arg(name);
            }
            walk.buttonNames << name;
        }
        WalkTree(child, walk);
    }
}

Walk WalkWindow(QWidget* window) {
    Walk walk;
    walk.window = window;
    WalkTree(QAccessible::queryAccessibleInterface(window), walk);
    // A control the tree does not lead to would pass unchecked.
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() == window && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            !walk.reached.contains(widget)) {
            walk.problems << widget->objectName() + QStringLiteral(" is not in the tree");
        }
    }
    return walk;
}

// Leaves a dialog with Escape, as a user does, however the test ends: Meshwarden closes the
// module's direct mode on the way out, which the next case in this process relies on.
class LeaveByEscape {
  public:
    explicit LeaveByEscape(QWidget* dialog) : m_dialog(dialog) {}
    ~LeaveByEscape() { Leave(); }
    LeaveByEscape(const LeaveByEscape&) = delete;
    LeaveByEscape& operator=(const LeaveByEscape&) = delete;

    bool Leave() {
        if (m_dialog.isNull() || !m_dialog->isVisible()) {
            return true;
        }
        QWidget* focus = m_dialog->focusWidget();
        QTest::keyClick(focus != nullptr ? focus : m_dialog.data(), Qt::Key_Escape);
        return QTest::qWaitFor([this] { return m_dialog.isNull() || !m_dialog->isVisible(); },
                               kLongMs);
    }

  private:
    QPointer<QWidget> m_dialog;
};

struct BoxSeen {
    QMessageBox::Icon icon;
    QString text;
    bool cancelIsDefault = false;
};

}  // namespace

class AccessibilityGuiTest : public QObject {
    Q_OBJECT
  private slots:
    // One emulator per process: the link driver reads KOBRI_USB once, when it is loaded.
    void initTestCase() {
        QVERIFY(ServeOverUsbip(device, server));
        quillmount::FileDialogs::AnswerWith(
            [this](const quillmount::FileRequest&) { return nextFile; });
    }
    void cleanupTestCase() {
        quillmount::FileDialogs::AnswerWith({});
        server->Stop();
        server.reset();
    }
    void init() {
        settings.Clear();
        boxes.clear();
        // A box that nobody expects must not wait for a person.
        shell::MessageBoxes::AnswerWith([this](const shell::BoxRequest& box) {
            boxes.push_back({QMessageBox::Critical, box.text});
            return shell::IDOK;
        });
    }
    void cleanup() {
        shell::MessageBoxes::AnswerWith({});
        shell::UseQtTranslation(shell::kLanguageEnglish);
        QVERIFY2(!device.DirectModeOpen(), "a dialog left the module's pass-through open");
    }

    // Every dialog and box in each language: each control a user can reach has a name, and no
    // two buttons share one.
    void namesAreComplete_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("templateId");
        for (int id : {102, 103}) {
            const QString language =
                id == 102 ? QStringLiteral("English") : QStringLiteral("Croatian");
            QTest::addRow("Quillmount %s", qPrintable(language)) << "quillmount" << id;
            QTest::addRow("Meshwarden %s", qPrintable(language)) << "meshwarden" << id;
            QTest::addRow("Meshwarden update panel %s", qPrintable(language)) << "update" << id;
            QTest::addRow("error box %s", qPrintable(language)) << "error" << id;
            QTest::addRow("question %s", qPrintable(language)) << "question" << id;
        }
        QTest::newRow("About 100") << "about" << 100;
        QTest::newRow("About 101") << "about" << 101;
        QTest::newRow("language 132") << "language" << 132;
    }
    void namesAreComplete() {
        QFETCH(QString, dialog);
        QFETCH(int, templateId);
        std::unique_ptr<QWidget> window;
        if (dialog == QLatin1String("quillmount")) {
            window = std::make_unique<quillmount::CQuillmountDlg>(templateId, QuietQuillmount());
        } else if (dialog == QLatin1String("meshwarden") || dialog == QLatin1String("update")) {
            auto main = OpenMeshwarden(templateId, false);
            main->SetAdvancedMode(true);  // the mode selector and its console are reachable too
            if (dialog == QLatin1String("update")) {
                EnterUpdateMode(*main);
            }
            window = std::move(main);
        } else if (dialog == QLatin1String("about")) {
            window =
                std::make_unique<shell::CAboutDlg>(templateId, meshwarden::ConfiguratorConfig());
        } else if (dialog == QLatin1String("language")) {
            window = std::make_unique<shell::CLangDlg>(nullptr);
        } else {
            shell::UseQtTranslation(templateId == 103 ? shell::kLanguageCroatian
                                                      : shell::kLanguageEnglish);
            shell::BoxRequest request;
            request.caption = QStringLiteral("Error Message");
            request.text = QStringLiteral("Invalid OIB detected !");
            if (dialog == QLatin1String("question")) {
                request.icon = shell::BoxRequest::Icon::Warning;
                request.buttons = shell::BoxRequest::Buttons::OkCancel;
            }
            window = shell::MessageBoxes::Build(request);
        }
        const LeaveByEscape leave(window.get());
        window->show();
        const Walk walk = WalkWindow(window.get());
        QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QStringLiteral("; "))));
        QVERIFY(!walk.buttonNames.isEmpty());
    }

    // Tab walks the controls in the templates' visual order (top to bottom, left to right; the
    // update panel where the network list stands) and comes back to the first.
    void tabOrder_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QList<int>>("order");
        const QList<int> quillmount{1009, 1002, 1000, 1001, 1006, 1004,
                                    1003, 1005, 1008, 1007, 1,    2};
        const QList<int> meshwarden{1024, 1036, 1001, 1002, 1010, 1003, 1032, 1029, 1, 2};
        const QList<int> update{1054, 1050, 1051, 1052, 1053, 1059, 1056, 1061,
                                1036, 1001, 1002, 1010, 1003, 1032, 1029, 2};
        QTest::newRow("Quillmount 102") << "quillmount" << 102 << quillmount;
        QTest::newRow("Quillmount 103") << "quillmount" << 103 << quillmount;
        QTest::newRow("Meshwarden 102") << "meshwarden" << 102 << meshwarden;
        QTest::newRow("Meshwarden 103") << "meshwarden" << 103 << meshwarden;
        QTest::newRow("update panel 103") << "update" << 103 << update;
    }
    void tabOrder() {
        QFETCH(QString, dialog);
        QFETCH(int, templateId);
        QFETCH(QList<int>, order);
        std::unique_ptr<QDialog> window;
        if (dialog == QLatin1String("quillmount")) {
            window = std::make_unique<quillmount::CQuillmountDlg>(templateId, QuietQuillmount());
            window->show();
        } else {
            auto main = OpenMeshwarden(templateId, false);
            main->SetAdvancedMode(true);
            if (dialog == QLatin1String("update")) {
                EnterUpdateMode(*main);
            }
            window = std::move(main);
        }
        const LeaveByEscape leave(window.get());
        // Enabled by a chosen certificate or a typed SSID; here only their place counts.
        for (int id : {1006, 1029}) {
            if (QWidget* control = FindControl(window.get(), id)) {
                control->setEnabled(true);
            }
        }
        Activate(window.get());
        FindControl(window.get(), order.first())->setFocus();
        QList<int> walked;
        for (qsizetype i = 0; i < order.size(); ++i) {
            walked << IdOf(window->focusWidget());
            Press(window.get(), Qt::Key_Tab);
        }
        QCOMPARE(walked, order);
        QCOMPARE(IdOf(window->focusWidget()), order.first());
    }

    // The status line keeps its own name and carries each new status as its description, so a
    // screen reader can read it out. (The value-change event that goes with it reaches only a
    // live accessibility bridge, which the offscreen platform does not have.)
    void statusLineReadable_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("statusId");
        QTest::addColumn<QString>("name");
        QTest::newRow("Quillmount 102") << "quillmount" << 102 << 1012 << "Status";
        QTest::newRow("Quillmount 103") << "quillmount" << 103 << 1012 << "Stanje";
        QTest::newRow("Meshwarden 102") << "meshwarden" << 102 << 1022 << "Status";
        QTest::newRow("Meshwarden 103") << "meshwarden" << 103 << 1022 << "Stanje";
    }
    void statusLineReadable() {
        QFETCH(QString, dialog);
        QFETCH(int, templateId);
        QFETCH(int, statusId);
        QFETCH(QString, name);
        std::unique_ptr<shell::MainDialog> window;
        if (dialog == QLatin1String("quillmount")) {
            window = std::make_unique<quillmount::CQuillmountDlg>(templateId, QuietQuillmount());
        } else {
            window = std::make_unique<meshwarden::CMeshwardenDlg>(templateId, QuietMeshwarden());
        }
        window->show();
        auto* status = FindControl<QLabel>(window.get(), statusId);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(status);
        for (const char16_t* text : {u"Device connected.", u"Device not connected or busy !"}) {
            window->SetText(statusId, text);
            // The English dialog's "connected" line has the device it works on under it.
            QString shown = QString::fromUtf16(text);
            if (templateId == 102 && shown == QStringLiteral("Device connected.")) {
                shown += QStringLiteral("\nDevice DEVSIM0001");
            }
            QCOMPARE(status->text(), shown);
            QCOMPARE(iface->text(QAccessible::Name), name);
            QCOMPARE(iface->text(QAccessible::Description), shown);
        }
    }

    // Quillmount without a mouse: OIB, Add (the file dialog answers), password, Add root, Save
    // with Enter; a second Save asks whether to load again, and the question is answered OK by
    // tabbing to OK (its default is Cancel, so that Enter alone never stores).
    void quillmountSaveByKeys_data() {
        QTest::addColumn<int>("templateId");
        QTest::newRow("English") << 102;
        QTest::newRow("Croatian") << 103;
    }
    void quillmountSaveByKeys() {
        QFETCH(int, templateId);
        shell::MessageBoxes::AnswerWith({});  // the real boxes, answered from the keyboard
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, &AccessibilityGuiTest::AnswerBoxByKey);
        answerer.start(10);
        quillmount::CQuillmountDlg dialog(templateId);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Searching(), 15000);
        QTRY_VERIFY(!FindControl<QLineEdit>(&dialog, 1008)->text().isEmpty());
        Activate(&dialog);
        QCOMPARE(IdOf(dialog.focusWidget()), 1009);  // the first control has the focus

        static int pass = 0;                             // each pass its own OIB
        Press(&dialog, Qt::Key_A, Qt::ControlModifier);  // over what the device holds
        QTest::keyClicks(dialog.focusWidget(), ValidOib(2000000000LL + ++pass));
        TabTo(&dialog, 1000);
        // It names no OIB, so no certificate warning comes before the Save.
        nextFile = Fixture(QStringLiteral("client/check-no-oib.p12"));
        Press(&dialog, Qt::Key_Space);
        QCOMPARE(FindControl<QListWidget>(&dialog, 1002)->count(), 1);
        TabTo(&dialog, 1006);
        QTest::keyClicks(dialog.focusWidget(), QStringLiteral("Secret-2024"));
        TabTo(&dialog, 1003);
        nextFile = Fixture(QStringLiteral("root/root.cer"));
        Press(&dialog, Qt::Key_Return);  // Enter on a focused button presses that button
        QCOMPARE(FindControl<QListWidget>(&dialog, 1004)->count(), 1);
        QVERIFY(!dialog.Saving());
        TabTo(&dialog, 1008);

        for (int save = 1; save <= 2; ++save) {
            const auto before = Count(quillmount::CMD_OPEN_LOAD);
            Press(&dialog, Qt::Key_Return);  // Save, the default button
            QVERIFY(dialog.Saving());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.Saving(), 30000);
            QCOMPARE(Count(quillmount::CMD_OPEN_LOAD), before + 1);
            QCOMPARE(IdOf(dialog.focusWidget()), 1008);
        }
        QVERIFY(!boxes.empty());  // the second Save asked
        for (const BoxSeen& box : boxes) {
            QVERIFY2(box.icon == QMessageBox::Warning, qPrintable(box.text));
            QVERIFY2(box.cancelIsDefault, qPrintable(box.text));
        }
        Press(&dialog, Qt::Key_Escape);  // Exit
        QTRY_VERIFY(!dialog.isVisible());
    }

    // Meshwarden without a mouse: Scan, move in the list and take a network with Enter, type
    // the passphrase, Save with Enter, Test WiFi, Exit with Escape.
    void meshwardenScanSaveTestByKeys_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("English") << 102 << "tajna lozinka";
        QTest::newRow("Croatian") << 103 << "druga lozinka";
    }
    void meshwardenScanSaveTestByKeys() {
        QFETCH(int, templateId);
        QFETCH(QString, phrase);
        auto dialog = OpenMeshwarden(templateId, true);
        LeaveByEscape leave(dialog.get());
        Activate(dialog.get());
        QCOMPARE(IdOf(dialog->focusWidget()), 1024);
        TabTo(dialog.get(), 1001);
        Press(dialog.get(), Qt::Key_Return);  // Scan
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), kLongMs);
        auto* list = FindControl<QListWidget>(dialog.get(), 1024);
        QCOMPARE(list->count(), 5);

        TabTo(dialog.get(), 1024);  // Scan was disabled while it ran, so the focus moved on
        Press(dialog.get(), Qt::Key_Home);
        Press(dialog.get(), Qt::Key_Down);
        Press(dialog.get(), Qt::Key_Return);  // takes the network, as a double-click does
        QCOMPARE(FindControl<QLineEdit>(dialog.get(), 1002)->text(),
                 QStringLiteral("Kavana Kod Mosta"));
        QVERIFY(!dialog->Busy());  // and does not press Save as well
        QVERIFY(FindControl(dialog.get(), 1029)->isEnabled());

        TabTo(dialog.get(), 1003);
        QTest::keyClicks(dialog->focusWidget(), phrase);
        Press(dialog.get(), Qt::Key_Return);  // Save, the default button
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), kLongMs);
        QCOMPARE(device.ModuleSetting("saved wlan ssid"), std::string("Kavana Kod Mosta"));
        QCOMPARE(QString::fromStdString(device.ModuleSetting("saved wlan pass")), phrase);

        TabTo(dialog.get(), 1029);
        Press(dialog.get(), Qt::Key_Space);  // Test WiFi
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), kLongMs);
        QCOMPARE(device.ModuleSetting("joined"), std::string("0"));  // joined, pinged, left
        QVERIFY(boxes.empty());
        QVERIFY(leave.Leave());  // Exit
    }

  private:
    static quillmount::DialogOptions QuietQuillmount() {
        quillmount::DialogOptions options;
        options.searchOnInit = false;
        return options;
    }
    static meshwarden::DialogOptions QuietMeshwarden() {
        meshwarden::DialogOptions options;
        options.searchOnInit = false;
        return options;
    }
    std::unique_ptr<meshwarden::CMeshwardenDlg> OpenMeshwarden(int templateId, bool search) {
        meshwarden::DialogOptions options = QuietMeshwarden();
        options.searchOnInit = search;
        auto dialog = std::make_unique<meshwarden::CMeshwardenDlg>(templateId, options);
        dialog->show();
        if (!QTest::qWaitFor([&] { return !dialog->Searching(); }, kLongMs)) {
            qWarning("the device search did not end");
        }
        return dialog;
    }
    static void EnterUpdateMode(meshwarden::CMeshwardenDlg& dialog) {
        dialog.m_link.m_bConnected = true;
        auto* selector = FindControl<QComboBox>(&dialog, 1036);
        selector->setCurrentIndex(selector->findData(meshwarden::MODE_UPDATE));
        QPointer<meshwarden::CFtpDlg> panel = dialog.m_pFtpDlg;
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->InitRunning(), kLongMs);
    }
    static void Activate(QWidget* window) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // A key as the keyboard sends it: to the control that has the focus.
    static void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focus = window->focusWidget();
        QVERIFY2(focus != nullptr, "no control has the focus");
        QTest::keyClick(focus, key, modifiers);
    }
    // Tab until the control has the focus; fails when a whole round does not reach it.
    static void TabTo(QWidget* window, int id) {
        for (int i = 0; i < 32 && IdOf(window->focusWidget()) != id; ++i) {
            Press(window, Qt::Key_Tab);
        }
        QCOMPARE(IdOf(window->focusWidget()), id);
    }
    // A real message box, answered from the keyboard once it is up: Tab to OK where there is
    // one, then Enter.
    void AnswerBoxByKey() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || answered.contains(box)) {
            return;
        }
        answered << box;
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        boxes.push_back(
            {box->icon(), box->text(), cancel != nullptr && box->defaultButton() == cancel});
        const auto focus = [box] {
            return box->focusWidget() != nullptr ? box->focusWidget() : static_cast<QWidget*>(box);
        };
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        for (int i = 0; ok != nullptr && i < 8 && box->focusWidget() != ok; ++i) {
            QTest::keyClick(focus(), Qt::Key_Tab);
        }
        QTest::keyClick(focus(), Qt::Key_Return);
    }
    // The ten digits and their OIB check digit (ISO 7064, MOD 11,10).
    static QString ValidOib(long long firstTen) {
        const QString digits = QString::number(firstTen);
        int rest = 10;
        for (const QChar c : digits) {
            rest = (rest + c.digitValue()) % 10;
            rest = (rest == 0 ? 10 : rest) * 2 % 11;
        }
        return digits + QString::number((11 - rest) % 10);
    }
    long Count(uint8_t command) const {
        const auto commands = device.Commands();
        return std::count(commands.begin(), commands.end(), command);
    }

    gui_test::TempSettings settings;
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
    std::vector<BoxSeen> boxes;
    QList<QPointer<QMessageBox>> answered;
    QString nextFile;
};

QTEST_MAIN(AccessibilityGuiTest)
#include "accessibility_gui_test.moc"
