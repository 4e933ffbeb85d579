#pragma once
// A scripted USB/IP server for testing the usbip backend: the test decides, URB by URB, what the
// server answers and when.

#include <cstdint>
#include <string>
#include <vector>

#include "usbhost/usbip_wire.h"

namespace usbhost_test {

struct Urb {
    usbip::Header header;
    std::vector<uint8_t> data;  // OUT payload
};

class FakeUsbipServer {
  public:
    FakeUsbipServer();
    ~FakeUsbipServer();
    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& busid = "1-1") const;

    // Waits (up to timeoutMs) for a client and answers its import and the descriptor requests
    // that read the serial number string; returns the connection or -1.
    int AcceptImport(bool accept, uint32_t timeoutMs = 10000);
    // Waits (up to timeoutMs) for a client's import request and refuses it; true when one came.
    bool RefuseImport(uint32_t timeoutMs = 10000);
    // The next CMD_SUBMIT or CMD_UNLINK on the connection; false when it closed or stayed silent.
    bool NextUrb(int fd, Urb& urb, uint32_t timeoutMs = 10000);
    void ReturnSubmit(int fd, uint32_t seqnum, int32_t status, const std::vector<uint8_t>& data,
                      uint32_t outLength = 0);
    void ReturnUnlink(int fd, uint32_t seqnum, int32_t status);
    void Close(int fd);
    // The serial number string the device reports; empty: the device has none.
    void SetSerial(std::string serial) { m_serial = std::move(serial); }

  private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::string m_serial = "FAKE0001";
    bool ServeDescriptors(int fd, uint32_t timeoutMs);
};

}  // namespace usbhost_test
