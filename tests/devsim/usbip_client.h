#pragma once
// A small blocking USB/IP client for the tests: device list, import, URBs by hand.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "usbhost/usbip_wire.h"

namespace devsim_test {

class UsbipClient {
  public:
    ~UsbipClient();
    // Every read gives up after this long, so a broken server fails a test instead of hanging it.
    bool Connect(uint16_t port, uint32_t readTimeoutMs = 10000);
    void Close();

    struct Devlist {
        usbip::OpHeader op;
        std::vector<usbip::DeviceInfo> devices;
        std::vector<uint8_t> interfaceClasses;
    };
    std::optional<Devlist> ListDevices();
    // The reply's status (0 = imported), or nothing when the connection broke.
    std::optional<uint32_t> Import(const std::string& busid, usbip::DeviceInfo* info = nullptr);

    bool SubmitOut(uint32_t seqnum, uint32_t ep, const std::vector<uint8_t>& data);
    bool SubmitIn(uint32_t seqnum, uint32_t ep, uint32_t length);
    bool SubmitControl(uint32_t seqnum, const usbip::SetupPacket& setup,
                       const std::vector<uint8_t>& outData = {});
    bool Unlink(uint32_t seqnum, uint32_t victim);

    struct Reply {
        usbip::Header header;
        std::vector<uint8_t> data;
    };
    // The next RET_SUBMIT or RET_UNLINK; nothing on time-out or a closed connection.
    std::optional<Reply> Read();
    // True when the server closed the connection (EOF) within the read time-out.
    bool ClosedByPeer();

  private:
    bool Send(const usbip::Header& h, const std::vector<uint8_t>& data);
    int fd_ = -1;
    std::set<uint32_t> inSeqnums_;  // RET_SUBMITs of these carry data
};

}  // namespace devsim_test
