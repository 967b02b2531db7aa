// GDI copies of the screen as Wine gives them: a coloured window appears in
// the copied frame, and the sampler finds its colour.

#include <gtest/gtest.h>

#include <vector>

#include "capture/sampler.hpp"
#include "capture/tests/windows/test_window.hpp"
#include "capture/windows/screen_layers.hpp"

namespace veltra::capture {
namespace {

using testing::ColouredWindow;

// Covers the primary screen with a topmost window of one colour, copies the screen through GDI,
// and checks the middle pixel and the sampler's result.
TEST(GdiScreenTest, ACopyOfTheScreenShowsAWindowInItsColour) {
    VELTRA_SKIP_WITHOUT_SCREEN();
    const ScreenSize size = win32::make_system_metrics_screen()->primary_screen_size();
    ASSERT_GT(size.width, 40u);
    ASSERT_GT(size.height, 40u);
    const Rgb colour{200, 40, 90};
    // The window spans the whole screen, so the middle of the copy falls inside it.
    ColouredWindow window(0, 0, static_cast<int>(size.width), static_cast<int>(size.height),
                          colour);

    std::shared_ptr<GdiLayer> layer = win32::make_gdi_layer();
    layer->make_dpi_aware();
    auto capture = layer->open(size);
    ASSERT_TRUE(capture);
    // The copy is 4 bytes per pixel, widened to size_t before the multiplication.
    std::vector<std::uint8_t> buffer(std::size_t{size.width} * size.height * 4);
    ASSERT_TRUE((*capture)->copy_screen());
    ASSERT_EQ((*capture)->read_lines(buffer), static_cast<int>(size.height));

    // Byte offset of the centre pixel. On a 1920 by 1080 screen this is (540 * 1920 + 960) * 4 =
    // 4151040.
    const std::size_t middle = (std::size_t{size.height / 2} * size.width + size.width / 2) * 4;
    EXPECT_EQ(buffer[middle], 90);  // blue, green, red
    EXPECT_EQ(buffer[middle + 1], 40);
    EXPECT_EQ(buffer[middle + 2], 200);
    // The sampler must report exactly one colour, the window's own.
    EXPECT_EQ(compute_screen_colors({buffer, size.width, size.height}, {1, 1, true}),
              std::vector<Rgb>{colour});
}

// Has no skip, because it only compares the layer's size with GetSystemMetrics.
TEST(GdiScreenTest, TheScreenSizeIsTheSystemsMetrics) {
    const ScreenSize size = win32::make_system_metrics_screen()->primary_screen_size();
    EXPECT_EQ(size.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(size.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
}

}  // namespace
}  // namespace veltra::capture
