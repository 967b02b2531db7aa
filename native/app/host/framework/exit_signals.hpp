#pragma once
// SIGTERM, SIGINT and SIGHUP (Unix) end the application the way its own exit
// request does: the handler only writes the signal's number into a socket
// pair, and the event loop reads it and calls back there.

#include <functional>
#include <memory>

namespace veltra::app::framework {

class ExitSignals {
  public:
    // `on_signal` runs on the thread of the event loop, once per signal.
    explicit ExitSignals(std::function<void(int signal)> on_signal);
    ~ExitSignals();  // the signals get their default handling back
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // False when the socket pair or a handler could not be set up: the
    // signals then keep ending the process at once.
    bool active() const;

    struct Parts;

  private:
    std::unique_ptr<Parts> parts_;
};

}  // namespace veltra::app::framework
