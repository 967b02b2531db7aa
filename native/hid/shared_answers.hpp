#pragma once
// Callers that ask for the same thing while it is under way share its answer:
// one open of a device at a time, one scan, whatever the number of callers.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command.hpp"

namespace veltra::hid {

class SharedAnswers {
  public:
    // Adds `responder` to those waiting for `key`. True for the first one: its
    // caller starts the work, which ends with `answer`.
    bool join(const std::string& key, commands::Responder responder);
    // Sends `answer` to every caller waiting for `key`; the next `join` of the
    // key starts afresh.
    void answer(const std::string& key, const commands::CommandAnswer& answer);

  private:
    std::mutex mutex_;
    std::map<std::string, std::vector<commands::Responder>, std::less<>> waiting_;
};

}  // namespace veltra::hid
