// Which device a command works on, from the devices attached and the name it was given.
#include "shell/device/device_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/text/language.h"

namespace {

using shell::DeviceChoiceOutcome;
using usbhost::ListedDevice;

// Each entry is the serial, the place and whether another holds the device. The place ends in the
// bus id after the last slash, which can be given as a name by itself.
const std::vector<ListedDevice> kThreeOverUsbip = {
    {"DEVSIM0001", "usbip://127.0.0.1:3240/1-1", false},
    {"DEVSIM0002", "usbip://127.0.0.1:3240/1-2", false},
    {"", "usbip://127.0.0.1:3240/1-3", true},  // held elsewhere: its serial unknown
};
const std::vector<ListedDevice> kTwoOnLibusb = {
    {"A1", "usb:1-1", false},
    {"B2", "usb:1-2.4", true},
};
// A serial that fits both cannot pick one, so naming it has the same outcome as naming nothing.
const std::vector<ListedDevice> kSameSerialTwice = {
    {"COPY", "usb:1-1", false},
    {"COPY", "usb:1-2", false},
};

// One choice and what it should leave behind: the outcome, and the two settings that narrow a
// later connection to the chosen device.
struct Case {
    const char* name;
    std::vector<ListedDevice> devices;
    std::string named;
    DeviceChoiceOutcome outcome;
    std::string serial;  // KOBRI_USB_SERIAL set to; empty: left
    std::string url;     // KOBRI_USB set to; empty: left
};

// A name is held against serials, whole places and whole bus ids. "1-1" finds the first device,
// but "-2" is only the tail of "1-2", so it fits none and is kept as a serial to wait for. The URL
// is set only for a USB/IP place: "1-2.4" on libusb yields serial B2 and no URL.
TEST(DeviceChoiceTest, NamedOrOnlyDeviceIsChosenAndSeveralAreNeverGuessed) {
    const Case cases[] = {
        {"none attached, none named", {}, "", DeviceChoiceOutcome::Chosen, "", ""},
        {"none attached, a serial named", {}, "X9", DeviceChoiceOutcome::Chosen, "X9", ""},
        {"the only one is pinned", {kTwoOnLibusb[0]}, "", DeviceChoiceOutcome::Chosen, "A1", ""},
        {"the only one over USB/IP is pinned to its bus id",
         {kThreeOverUsbip[0]},
         "",
         DeviceChoiceOutcome::Chosen,
         "DEVSIM0001",
         "usbip://127.0.0.1:3240/1-1"},
        {"three and none named", kThreeOverUsbip, "", DeviceChoiceOutcome::Several, "", ""},
        {"two, one held, none named", kTwoOnLibusb, "", DeviceChoiceOutcome::Several, "", ""},
        {"by serial", kThreeOverUsbip, "DEVSIM0002", DeviceChoiceOutcome::Chosen, "DEVSIM0002",
         "usbip://127.0.0.1:3240/1-2"},
        {"by bus id", kThreeOverUsbip, "1-1", DeviceChoiceOutcome::Chosen, "DEVSIM0001",
         "usbip://127.0.0.1:3240/1-1"},
        {"by bus id, held, serial unknown", kThreeOverUsbip, "1-3", DeviceChoiceOutcome::Chosen, "",
         "usbip://127.0.0.1:3240/1-3"},
        {"by the place as listed", kThreeOverUsbip, "usbip://127.0.0.1:3240/1-2",
         DeviceChoiceOutcome::Chosen, "DEVSIM0002", "usbip://127.0.0.1:3240/1-2"},
        {"a bus id is not a suffix of another", kThreeOverUsbip, "-2", DeviceChoiceOutcome::Chosen,
         "-2", ""},
        {"by bus path", kTwoOnLibusb, "1-2.4", DeviceChoiceOutcome::Chosen, "B2", ""},
        {"by bus path as listed", kTwoOnLibusb, "usb:1-1", DeviceChoiceOutcome::Chosen, "A1", ""},
        {"a serial not attached is waited for", kTwoOnLibusb, "C3", DeviceChoiceOutcome::Chosen,
         "C3", ""},
        {"a serial two devices share", kSameSerialTwice, "COPY", DeviceChoiceOutcome::Several, "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::DeviceChoice choice = shell::ChooseDevice(c.named, c.devices);
        EXPECT_EQ(choice.outcome, c.outcome);
        // The count covers the whole list, even when a name has picked one device from it.
        EXPECT_EQ(choice.attached, c.devices.size());
        EXPECT_EQ(choice.narrowing.serial, c.serial);
        EXPECT_EQ(choice.narrowing.usbipUrl, c.url);
    }
}

TEST(DeviceChoiceTest, RefusalSaysHowManyAndWhereToLookInBothLanguages) {
    // The language is a global shared with other tests. The checks below are EXPECTs, which carry
    // on after a failure, so the last line still puts it back.
    const uint16_t before = g_wLanguage;
    g_wLanguage = shell::kLanguageEnglish;
    EXPECT_EQ(shell::SeveralDevicesText(2, "quillmount-cli"),
              "2 devices are attached: name one with --device SERIAL (quillmount-cli devices "
              "lists them).");
    g_wLanguage = shell::kLanguageCroatian;
    EXPECT_EQ(shell::SeveralDevicesText(2, "meshwarden-cli"),
              "Priključena su 2 uređaja: navedite jedan s --device SERIJSKI_BROJ (meshwarden-cli "
              "devices ih ispisuje).");
    // The Croatian wording follows the number: 2 and 23 take "Priključena su", 5 takes
    // "Priključeno je". 12 goes with 5 although it ends in 2, so the last digit alone does not
    // decide.
    EXPECT_EQ(shell::SeveralDevicesText(5, "quillmount-cli").rfind("Priključeno je 5 ", 0), 0u);
    EXPECT_EQ(shell::SeveralDevicesText(12, "quillmount-cli").rfind("Priključeno je 12 ", 0), 0u);
    EXPECT_EQ(shell::SeveralDevicesText(23, "quillmount-cli").rfind("Priključena su 23 ", 0), 0u);
    g_wLanguage = before;
}

}  // namespace
