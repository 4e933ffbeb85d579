#pragma once
// A Unix-domain socket that takes one command per line and answers each with one line, for
// steering a running emulator from a test or a shell (`talvorin-devsim control PATH KNOB...`).

#include <functional>
#include <string>
#include <thread>

namespace devsim {

class ControlSocket {
  public:
    // Returns the answer line without its line end.
    using Handler = std::function<std::string(const std::string& line)>;

    ControlSocket(std::string path, Handler handler);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Replaces a stale socket file at the path. False with a reason when it cannot listen.
    bool Start(std::string* error);
    // Stops serving, joins the thread and removes the socket file.
    void Stop();

    static constexpr std::size_t kMaxLine = 512;

  private:
    void Serve();
    void ServeClient(int fd);

    const std::string path_;
    const Handler handler_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace devsim
