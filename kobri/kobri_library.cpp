// The library's three statics, built in this order when it is loaded and torn down in reverse
// when it is unloaded: the USB transport, the request engine, the interface object.

#include <chrono>
#include <memory>
#include <thread>

#include "kobri/ckobri.h"

namespace {

using kobri::cKOBRI;
using kobri::cOBXWDUDriver;
using kobri::LinkEngine;
using kobri::LinkState;

struct TransportStatic {
    cOBXWDUDriver driver;
    // Lets teardown see when the receive thread has let go of the engine's state.
    std::weak_ptr<const LinkState> receiveThreadState;

    TransportStatic() { driver.DriverInit(); }
    ~TransportStatic() {
        // A receive thread still inside a long read (up to 3 x 3 s) after LinkStop gave up is
        // freed by releasing the USB layer; wait for it before the transport goes away.
        driver.Close();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!receiveThreadState.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TransportStatic s_transport;
LinkEngine s_link;
cKOBRI s_kobri(s_link, s_transport.driver);

const bool s_watching = [] {
    s_transport.receiveThreadState = s_link.State();
    return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) iKOBRI* _ikobri_entry(void) {
    return &s_kobri;
}
