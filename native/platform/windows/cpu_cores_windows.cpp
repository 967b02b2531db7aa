/*
 * Counts physical processor cores by walking the Windows processor-core relationship records, and
 * returns zero when either query fails.
 */
#include <windows.h>

#include <vector>

#include "platform/cpu_cores.hpp"

namespace veltra::platform {

std::uint64_t physical_core_count() {
    DWORD length = 0;
    ::GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &length);
    // The first call only sizes the buffer, so it must fail with ERROR_INSUFFICIENT_BUFFER and
    // report a nonzero length; anything else gives zero.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) {
        return 0;
    }
    std::vector<unsigned char> buffer(length);
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (!::GetLogicalProcessorInformationEx(RelationProcessorCore, first, &length)) {
        return 0;
    }
    // One entry per processor core; entries have their own sizes.
    std::uint64_t cores = 0;
    for (DWORD offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(
            buffer.data() + offset);
        // A zero Size would leave the offset unchanged forever, so the walk stops there.
        if (entry->Size == 0) {
            break;
        }
        if (entry->Relationship == RelationProcessorCore) {
            ++cores;
        }
        offset += entry->Size;
    }
    return cores;
}

}  // namespace veltra::platform
