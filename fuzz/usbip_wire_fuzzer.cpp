// libFuzzer target: the USB/IP wire format as a peer sends it. Each decoder reads exactly its
// fixed-size field, and what it decodes encodes back to the same bytes (text fields up to their
// first NUL, the last byte of a text field always NUL).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "usbhost/usbip_wire.h"

namespace {

// The next `n` bytes as a buffer of exactly that size, or null when the input is used up.
class Reader {
  public:
    Reader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    const uint8_t* Take(std::size_t n) {
        if (m_size - m_used < n) {
            return nullptr;
        }
        m_copy.assign(m_data + m_used, m_data + m_used + n);
        m_used += n;
        return m_copy.data();
    }

  private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
    std::vector<uint8_t> m_copy;
};

// A NUL-padded text field as the encoder writes it: the text up to its first NUL, cut so the
// last byte stays NUL, the rest zero.
std::vector<uint8_t> CanonicalText(const uint8_t* in, std::size_t size) {
    std::vector<uint8_t> out(size, 0);
    for (std::size_t i = 0; i + 1 < size && in[i] != 0; ++i) {
        out[i] = in[i];
    }
    return out;
}

void CheckOpHeader(const uint8_t* in) {
    uint8_t out[usbip::kOpHeaderSize];
    usbip::EncodeOpHeader(usbip::DecodeOpHeader(in), out);
    FUZZ_REQUIRE(std::memcmp(in, out, sizeof(out)) == 0);
}

void CheckBusId(const uint8_t* in) {
    uint8_t out[usbip::kBusIdSize];
    usbip::EncodeBusId(usbip::DecodeBusId(in), out);
    FUZZ_REQUIRE(std::memcmp(CanonicalText(in, usbip::kBusIdSize).data(), out, sizeof(out)) == 0);
}

void CheckDeviceInfo(const uint8_t* in) {
    const usbip::DeviceInfo info = usbip::DecodeDeviceInfo(in);
    FUZZ_REQUIRE(info.path.size() <= usbip::kPathSize);
    FUZZ_REQUIRE(info.busid.size() <= usbip::kBusIdSize);
    uint8_t out[usbip::kDeviceInfoSize];
    usbip::EncodeDeviceInfo(info, out);
    FUZZ_REQUIRE(std::memcmp(CanonicalText(in, usbip::kPathSize).data(), out, usbip::kPathSize) ==
                 0);
    FUZZ_REQUIRE(std::memcmp(CanonicalText(in + usbip::kPathSize, usbip::kBusIdSize).data(),
                             out + usbip::kPathSize, usbip::kBusIdSize) == 0);
    const std::size_t numbers = usbip::kPathSize + usbip::kBusIdSize;
    FUZZ_REQUIRE(std::memcmp(in + numbers, out + numbers, usbip::kDeviceInfoSize - numbers) == 0);
}

void CheckHeader(const uint8_t* in) {
    const usbip::Header header = usbip::DecodeHeader(in);
    uint8_t out[usbip::kHeaderSize];
    usbip::EncodeHeader(header, out);
    // The common part always travels; which of the rest does depends on the command.
    FUZZ_REQUIRE(std::memcmp(in, out, 20) == 0);
    std::size_t used = 20;
    switch (header.command) {
        case usbip::USBIP_CMD_SUBMIT:
            used = usbip::kHeaderSize;
            break;
        case usbip::USBIP_RET_SUBMIT:
            used = 40;
            break;
        case usbip::USBIP_CMD_UNLINK:
        case usbip::USBIP_RET_UNLINK:
            used = 24;
            break;
        default:
            break;
    }
    FUZZ_REQUIRE(std::memcmp(in, out, used) == 0);
    for (std::size_t i = used; i < usbip::kHeaderSize; ++i) {
        FUZZ_REQUIRE(out[i] == 0);
    }
    if (header.command == usbip::USBIP_CMD_SUBMIT) {
        const usbip::SetupPacket setup = usbip::DecodeSetup(header.setup);
        uint8_t again[8];
        usbip::EncodeSetup(setup, again);
        FUZZ_REQUIRE(std::memcmp(again, header.setup, sizeof(again)) == 0);
    }
}

}  // namespace

// The input is a stream of fields as a peer would send them, each led by one byte naming it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    for (const uint8_t* kind = reader.Take(1); kind != nullptr; kind = reader.Take(1)) {
        const uint8_t choice = *kind;
        const uint8_t* field = nullptr;
        switch (choice % 4) {
            case 0:
                if ((field = reader.Take(usbip::kOpHeaderSize)) != nullptr) {
                    CheckOpHeader(field);
                }
                break;
            case 1:
                if ((field = reader.Take(usbip::kBusIdSize)) != nullptr) {
                    CheckBusId(field);
                }
                break;
            case 2:
                if ((field = reader.Take(usbip::kDeviceInfoSize)) != nullptr) {
                    CheckDeviceInfo(field);
                }
                break;
            default:
                if ((field = reader.Take(usbip::kHeaderSize)) != nullptr) {
                    CheckHeader(field);
                }
                break;
        }
        if (field == nullptr) {
            break;
        }
    }
    return 0;
}
