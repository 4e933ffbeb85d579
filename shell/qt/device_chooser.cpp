/*
 * Settles which attached device to work on before the library is loaded. ChooseDeviceBeforeLoading
 * lists the devices, lets ChooseDevice decide, and opens the DeviceChooser dialog only when
 * several remain; the resulting narrowing is then applied.
 */
#include "shell/qt/device_chooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/device/device_choice.h"
#include "shell/qt/qstring.h"

namespace shell {

namespace {

// In each pair the English text comes first, the Croatian second.
constexpr MessagePair kTitle = {u"Choose the device", u"Odaberite uređaj"};
constexpr MessagePair kPrompt = {u"Several devices are attached. Which one do you work on?",
                                 u"Priključeno je više uređaja. Na kojem radite?"};
constexpr MessagePair kListLabel = {u"&Devices:", u"&Uređaji:"};
constexpr MessagePair kListAccessibleName = {u"Devices attached", u"Priključeni uređaji"};
constexpr MessagePair kUnknownSerial = {u"(serial unknown)", u"(serijski broj nepoznat)"};
constexpr MessagePair kHeld = {u"in use by another program", u"koristi ga drugi program"};

// A held device without a serial reads "(serial unknown)", its place, then "(in use by another
// program)".
QString ItemText(const usbhost::ListedDevice& d) {
    QString text = d.serial.empty() ? Pick(kUnknownSerial) : QString::fromStdString(d.serial);
    text += QStringLiteral("  ") + QString::fromStdString(d.place);
    if (d.held) {
        text += QStringLiteral("  (") + Pick(kHeld) + QStringLiteral(")");
    }
    return text;
}

}  // namespace

DeviceChooser::DeviceChooser(const std::vector<usbhost::ListedDevice>& devices, QWidget* parent)
    : QDialog(parent), m_devices(devices) {
    setWindowTitle(Pick(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(Pick(kPrompt), this);
    auto* label = new QLabel(Pick(kListLabel), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::fromLatin1(kListName));
    m_list->setAccessibleName(Pick(kListAccessibleName));
    label->setBuddy(m_list);
    // Rows follow the order of m_devices, because Picked uses the row number as its index; sorting
    // the list would return the wrong device.
    for (const usbhost::ListedDevice& d : m_devices) {
        m_list->addItem(ItemText(d));
    }
    // Preselects the first device, so OK without a click still has a row to return.
    m_list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(prompt);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row, such as by double-click or Enter, counts as OK.
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    m_list->setFocus();
}

// Needs a non-empty device list, since a missing selection (row -1) falls back to index 0. The
// reference points into m_devices, so use it while the chooser exists.
const usbhost::ListedDevice& DeviceChooser::Picked() const {
    const int row = m_list->currentRow();
    return m_devices[static_cast<std::size_t>(row < 0 ? 0 : row)];
}

// Returns false only when the user cancels the dialog.
bool ChooseDeviceBeforeLoading(QWidget* parent) {
    // A serial already asked for decides the device, so nothing is listed and no question comes
    // up.
    if (!usbhost::WantedSerial().empty()) {
        return true;
    }
    const auto devices = usbhost::ListDevices();
    if (!devices) {
        return true;  // the library says what is wrong with the selection, and takes nothing
    }
    DeviceChoice choice = ChooseDevice({}, *devices);
    if (choice.outcome == DeviceChoiceOutcome::Several) {
        DeviceChooser chooser(*devices, parent);
        if (chooser.exec() != QDialog::Accepted) {
            return false;
        }
        // Asks again with the picked row's place rather than its serial, which may be empty.
        choice = ChooseDevice(chooser.Picked().place, *devices);
    }
    // Runs for every outcome that gets here, including those that needed no question.
    ApplyDeviceChoice(choice.narrowing);
    return true;
}

}  // namespace shell
