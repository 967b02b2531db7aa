// The four commands as the dispatcher answers them: arguments by their keys
// with their defaults, the JSON shapes of frames and grids, and error texts
// passed through unchanged.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"
#include "gif_parser/gif_parser_commands.hpp"
#include "gif_parser/tests/gif_builder.hpp"
#include "gif_parser/tests/picture_files.hpp"
#include "gif_parser/tests/temp_folder.hpp"
#include "testing/call_command.hpp"

namespace veltra::gif_parser {
namespace {

using commands::CommandAnswer;
using nlohmann::json;

// Each test gets a fresh temporary folder as the app's folder and a dispatcher with the GIF
// parser's commands registered. images/1.gif is written there: a 2 × 1 GIF whose first frame lasts
// 37 hundredths, followed by a 1 × 1 blue frame.
class GifParserCommands : public ::testing::Test {
  protected:
    GifParserCommands() {
        register_gif_parser_commands(dispatcher_);
        // Later calls find this file both as "images\\1.gif" and as plain "1.gif". Once the folder
        // is reset, the last test shows the plain name is no longer found.
        app_->folder = temp_.path();
        // 2 × 1: red then blue; one frame of 0.37 s, then a blue dot at the left.
        testing::write_file(
            temp_.path() / "images" / "1.gif",
            testing::encode_gif({2,
                                 1,
                                 {{255, 0, 0}, {0, 0, 255}},
                                 {testing::delayed(testing::frame_of(2, 1, {0, 1}), 37),
                                  testing::frame_of(1, 1, {1})}}));
    }

    CommandAnswer call(const std::string& name, json args) {
        // The command is run to its answer before returning, so each test reads value() or error()
        // directly.
        return commands::testing::call_sync_command(dispatcher_, name, std::move(args), app_);
    }

    testing::TempFolder temp_;
    std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
    commands::TaskRunner runner_{1, 1};
    // dispatcher_ is constructed from runner_, so runner_ must stay declared above it: members are
    // built in declaration order.
    commands::CommandDispatcher dispatcher_{runner_};
};

TEST_F(GifParserCommands, ParseGifAnswersFramesInFieldOrder) {
    // The key order frame_index, delay_ms, pixels is checked by comparing text. 37 hundredths
    // become 370 ms. Frame 1 has no control block, so its delay is 0. Its blue dot over the
    // red-then-blue composite leaves both pixels blue.
    EXPECT_EQ(
        call("parse_gif", {{"gifPath", "images\\1.gif"}, {"width", 2}, {"height", 1}}).value(),
        R"([{"frame_index":0,"delay_ms":370,"pixels":[[255,0,0],[0,0,255]]},)"
        R"({"frame_index":1,"delay_ms":0,"pixels":[[0,0,255],[0,0,255]]}])");
}

TEST_F(GifParserCommands, AbsentAndNullSizesMeanTheLampsSize) {
    // A missing width and height and explicit nulls must both fall back to the lamp's 320 pixels,
    // and so must render_text called with no size at all.
    for (const json& args : {json{{"gifPath", "1.gif"}},
                             json{{"gifPath", "1.gif"}, {"width", nullptr}, {"height", nullptr}}}) {
        const json frames = json::parse(call("parse_gif", args).value());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0]["pixels"].size(), 320u);
    }
    const json grid = json::parse(call("render_text", {{"text", "A"}}).value());
    EXPECT_EQ(grid.size(), 320u);
    EXPECT_EQ(grid[3], json::array({255, 255, 255}));  // row 0 of "A" lights columns 3 and 4
}

TEST_F(GifParserCommands, UploadedGifsAndPicturesAreDecoded) {
    const auto gif = testing::encode_gif(
        {1, 1, {{1, 2, 3}, {0, 0, 0}}, {testing::delayed(testing::frame_of(1, 1, {0}), 25)}});
    // The base64 GIF's 25 hundredths come back as 250 ms. parse_image takes a PNG given as a data
    // URL with its prefix.
    EXPECT_EQ(call("parse_gif_from_base64",
                   {{"base64Data", testing::base64_of(gif)}, {"width", 1}, {"height", 1}})
                  .value(),
              R"([{"frame_index":0,"delay_ms":250,"pixels":[[1,2,3]]}])");

    const auto png = testing::png_of(2, 1, 3, {10, 20, 30, 40, 50, 60});
    EXPECT_EQ(
        call("parse_image", {{"imagePath", "data:image/png;base64," + testing::base64_of(png)},
                             {"width", 2},
                             {"height", 1}})
            .value(),
        "[[10,20,30],[40,50,60]]");
    // A zero width is no error: render_text answers an empty grid.
    EXPECT_EQ(call("render_text", {{"text", "A"}, {"width", 0}}).value(), "[]");
}

// The limit is 1048576 = 1024 × 1024 pixels. A single argument object carries every command's key,
// so 1025 × 1024 = 1049600 is refused by all four commands with the same text.
TEST_F(GifParserCommands, GridsBeyondAMillionPixelsAreRefusedBeforeAnyWork) {
    const std::string refused = "请求的尺寸过大: 1025×1024 (最多 1048576 个像素)";
    for (const char* name : {"parse_gif", "parse_gif_from_base64", "parse_image", "render_text"}) {
        json args = {{"gifPath", "1.gif"}, {"base64Data", ""}, {"imagePath", ""},
                     {"text", "A"},        {"width", 1025},    {"height", 1024}};
        EXPECT_EQ(call(name, args).error(), refused) << name;
    }
    // A width of 4294967295 with no height is refused too, and the message shows the absent height
    // as 8.
    EXPECT_EQ(call("render_text", {{"text", "A"}, {"width", 4294967295u}}).error(),
              "请求的尺寸过大: 4294967295×8 (最多 1048576 个像素)");
    // Exactly 1024 × 1024 is accepted, so the limit is inclusive.
    const json at_the_limit = json::parse(
        call("render_text", {{"text", "A"}, {"width", 1024}, {"height", 1024}}).value());
    EXPECT_EQ(at_the_limit.size(), 1024u * 1024u);
}

// Each command puts its own prefix before the lower layer's message, and the whole text must
// match. "R0lGOD" fails as 6 symbols. "iVBORw0KGgo=" is valid base64 whose bytes are not a GIF.
TEST_F(GifParserCommands, ErrorTextsPassThroughUnchanged) {
    struct Case {
        std::string name;
        json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"parse_gif", {{"gifPath", ""}}, "无效的文件名"},
        {"parse_gif", {{"gifPath", "missing.gif"}}, "找不到GIF文件: missing.gif"},
        {"parse_gif_from_base64",
         {{"base64Data", "R0lGOD"}},
         "Base64 解码失败: invalid length 6: canonical base64 comes in groups of 4 symbols "
         "(padding with '=')"},
        {"parse_gif_from_base64",
         {{"base64Data", "iVBORw0KGgo="}},
         "GIF解码失败: Data is not in GIF format"},
        {"parse_image",
         {{"imagePath", "data:image/png;base64,"}},
         "从内存加载图片失败: there is no picture data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.name, c.args).error(), c.error) << c.name << " " << c.args.dump();
    }
    // With the app's folder reset, the same file that was found above is reported as not found, so
    // lookup depends on that folder.
    app_->folder.reset();
    EXPECT_EQ(call("parse_gif", {{"gifPath", "1.gif"}}).error(), "找不到GIF文件: 1.gif");
}

}  // namespace
}  // namespace veltra::gif_parser
