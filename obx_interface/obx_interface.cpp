#include "obx_interface/obx_interface.h"

#include <cstring>

#include "kobri/ikobri.h"
#include "kobri/obx_response.h"

namespace {

// Longest argument an OBX request frame can carry.
constexpr std::size_t kMaxArgument = 219;
constexpr std::size_t kResponseSize = sizeof(OBXResponse::data);
constexpr std::size_t kStatusSize = sizeof(OBXResponse::status);

}  // namespace

extern "C" OBX_API int obx_test_connection(void) {
    iKOBRI* link = _ikobri_entry();
    return link != nullptr && link->IsConnected() ? 1 : 0;
}

extern "C" OBX_API int obx_device_busy(void) {
    return _ikobri_device_busy();
}

extern "C" OBX_API int obx_request(uint16_t command, const char* argument, char* response,
                                   uint8_t* status) {
    if (response != nullptr) {
        std::memset(response, 0, kResponseSize);
    }
    if (status != nullptr) {
        std::memset(status, 0, kStatusSize);
    }
    if (argument != nullptr && strnlen(argument, kMaxArgument + 1) > kMaxArgument) {
        return OBX_ERR_ARGUMENT;
    }
    iKOBRI* link = _ikobri_entry();
    if (link == nullptr) {
        return OBX_ERR_NO_DEVICE;
    }
    const int32_t result = link->SendCommand(command, argument != nullptr ? argument : "");
    // The record behind the text holds the status bytes, also when the command failed.
    const auto* record = reinterpret_cast<const OBXResponse*>(link->GetResponse(nullptr));
    const bool answered =
        result == 0 || (result == -1 && (record->status[0] & kObxStatusCommandFailed) != 0);
    if (answered) {
        if (response != nullptr) {
            std::memcpy(response, record->data, kResponseSize);
        }
        if (status != nullptr) {
            std::memcpy(status, record->status, kStatusSize);
        }
        return 0;
    }
    if (result == -1) {
        return OBX_ERR_NO_DEVICE;
    }
    return result == 2 ? OBX_ERR_REJECTED : OBX_ERR_TRANSPORT;
}

extern "C" OBX_API int obx_device_identity(ObxDeviceIdentity* identity) {
    if (identity == nullptr) {
        return 0;
    }
    *identity = ObxDeviceIdentity{};
    KobriDeviceIdentity device{};
    if (_ikobri_identity(&device) != 1) {
        return 0;
    }
    identity->vendor_id = device.vendorId;
    identity->product_id = device.productId;
    static_assert(sizeof(identity->serial) == sizeof(device.serial));
    static_assert(sizeof(identity->address) == sizeof(device.address));
    std::memcpy(identity->serial, device.serial, sizeof(device.serial));
    std::memcpy(identity->address, device.address, sizeof(device.address));
    return 1;
}

extern "C" OBX_API int obx_wait_connection(int connected, uint32_t timeout_ms) {
    return _ikobri_wait_connection(connected != 0 ? 1 : 0, timeout_ms) == 1 ? 1 : 0;
}

extern "C" OBX_API void obx_wake_waiters(void) {
    _ikobri_wake_waiters();
}
