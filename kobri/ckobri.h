#pragma once

#include "kobri/ikobri.h"
#include "kobri/link_engine.h"
#include "kobri/obx_response.h"
#include "kobri/obx_wdu_driver.h"

namespace kobri {

// The one interface object of the library: framed commands through the request engine, raw
// bytes straight through the transport.
class cKOBRI final : public iKOBRI {
  public:
    cKOBRI(LinkEngine& link, cOBXWDUDriver& transport);

    bool IsConnected() override;
    int32_t SendCommand(uint16_t command, const char* argument) override;
    const char* GetResponse(int32_t* length) override;
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    int32_t ReadRaw(uint8_t* buffer, int32_t capacity) override;

  private:
    LinkEngine& m_link;
    cOBXWDUDriver& m_transport;
    OBXResponse m_response = {};
};

}  // namespace kobri
