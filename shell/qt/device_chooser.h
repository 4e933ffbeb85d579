#pragma once
// Before a dialog's first request: with several devices attached and none named, a small list
// of their serials and places, so the technician says which register the program works on. The
// device library takes a device as it loads, so this runs before it is loaded.

#include <QDialog>
#include <vector>

#include "usbhost/device_list.h"

class QListWidget;

namespace shell {

class DeviceChooser : public QDialog {
    Q_OBJECT
  public:
    DeviceChooser(const std::vector<usbhost::ListedDevice>& devices, QWidget* parent = nullptr);
    // The device picked, after the list was accepted.
    const usbhost::ListedDevice& Picked() const;

    static constexpr const char* kListName = "deviceChooserList";

  private:
    std::vector<usbhost::ListedDevice> m_devices;
    QListWidget* m_list = nullptr;
};

// Narrows the device library to the one device the program works on: the one KOBRI_USB_SERIAL
// already names, the only one attached, or the one picked from the list. False when the
// technician closed the list without a pick: the program must then not take a device at all.
bool ChooseDeviceBeforeLoading(QWidget* parent);

}  // namespace shell
