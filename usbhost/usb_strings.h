#pragma once
// USB string descriptors, as both backends read the device's serial number string.

#include <cstddef>
#include <cstdint>
#include <string>

namespace usbhost {

inline constexpr uint8_t kDescriptorTypeDevice = 1;
inline constexpr uint8_t kDescriptorTypeString = 3;
inline constexpr std::size_t kDeviceDescriptorSize = 18;
// Offset of iSerialNumber in the device descriptor.
inline constexpr std::size_t kSerialIndexOffset = 16;
// The longest string descriptor: bLength is one byte.
inline constexpr std::size_t kMaxStringDescriptor = 255;

// The UTF-8 text of a string descriptor (bLength, bDescriptorType 3, UTF-16LE). A descriptor
// shorter than it claims is read as far as it goes; control characters, unpaired surrogates and
// anything that is not a string descriptor give '?' or an empty text. At most `limit` bytes.
std::string DecodeStringDescriptor(const uint8_t* data, std::size_t size, std::size_t limit);

// The first language id of descriptor 0, or 0 when there is none.
uint16_t FirstLanguageId(const uint8_t* data, std::size_t size);

}  // namespace usbhost
