#pragma once
// The process table of Linux: the numbered folders of /proc, their command
// lines and status files, and SIGKILL through a pidfd to end a process.

#include <filesystem>

#include "platform/process_table.hpp"

namespace veltra::platform {

class ProcProcessTable final : public ProcessTable {
  public:
    // `proc` is normally "/proc"; tests give a fixture tree.
    explicit ProcProcessTable(std::filesystem::path proc = "/proc");

    std::vector<ProcessId> running_file(std::string_view file_name,
                                        std::optional<unsigned> uid) const override;
    std::vector<ProcessId> end_running_file(std::string_view file_name, unsigned uid) override;
    unsigned current_user() const override;

  private:
    std::filesystem::path proc_;
};

}  // namespace veltra::platform
