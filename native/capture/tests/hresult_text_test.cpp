/*
 * Checks that the text call_failure builds from a call name and a result code is one the capture
 * loop classifies and advises on. A known code gets its symbolic name with the hex code in
 * parentheses; an unknown one gets only its eight-digit hex code, which classifies as Other.
 */
#include "capture/hresult_text.hpp"

#include <gtest/gtest.h>

#include "capture/capture_thread.hpp"

namespace veltra::capture {
namespace {

// The texts the Windows layers write are the ones the capture loop classifies.
TEST(HresultTextTest, FailureDescriptionsReachTheirClass) {
    const std::vector<std::tuple<std::uint32_t, std::string, FrameFailure>> cases = {
        {0x887A0026, "AcquireNextFrame failed: DXGI_ERROR_ACCESS_LOST (0x887A0026)",
         FrameFailure::AccessLost},
        {0x887A0027, "AcquireNextFrame failed: DXGI_ERROR_WAIT_TIMEOUT (0x887A0027)",
         FrameFailure::Timeout},
        {0x80070057, "AcquireNextFrame failed: E_INVALIDARG (0x80070057)",
         FrameFailure::TextureOrArgument},
        {0x80004005, "AcquireNextFrame failed: 0x80004005", FrameFailure::Other},
        {0x0000000A, "AcquireNextFrame failed: 0x0000000A", FrameFailure::Other},
    };
    for (const auto& [code, text, failure] : cases) {
        EXPECT_EQ(call_failure("AcquireNextFrame", code), text);
        EXPECT_EQ(classify_frame_failure(text), failure) << text;
    }
    // DuplicateOutput texts go through duplication_advice, the path a refused creation takes
    // before GDI.
    EXPECT_EQ(duplication_advice(call_failure("DuplicateOutput", 0x887A0004)),
              "显卡或驱动不支持 Desktop Duplication API，建议更新显卡驱动");
    EXPECT_EQ(duplication_advice(call_failure("DuplicateOutput", 0x80070005)),
              "访问被拒绝，检查安全软件设置或 Windows 隐私设置（设置 > 隐私 > 屏幕录制）");
}

}  // namespace
}  // namespace veltra::capture
