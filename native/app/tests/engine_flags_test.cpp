/*
 * Checks that the switches in kKeepPaceWhenHiddenSwitches are added exactly once.
 * merge_engine_flags appends each missing switch to a flags string. merge_engine_arguments appends
 * them to an argument list after the --webEngineArgs separator, and adds the separator if it is
 * missing. A switch the user already gave counts as present however it is written, so it is not
 * added again.
 */
#include "app/core/engine_flags.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

// The switches are appended in this order.
constexpr std::string_view kAll =
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

TEST(EngineFlagsTest, HiddenPageSwitchesJoinTheFlagsVariableOnce) {
    const struct {
        std::string_view user;
        // Blank input yields just the switches. Trailing spaces and tabs are dropped, and one
        // space joins the parts. A switch counts as given whether it has one dash or two, capitals
        // or a =value. It does not count as given with a longer name, inside another switch's
        // value, inside a quoted value, or without a dash, so the full switch is still appended.
        std::string_view merged;
    } cases[] = {
        {"", kAll},
        {"   ", kAll},
        {"--disable-gpu",
         "--disable-gpu --disable-background-timer-throttling "
         "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows"},
        {"--disable-gpu  \t",
         "--disable-gpu --disable-background-timer-throttling "
         "--disable-renderer-backgrounding "
         "--disable-backgrounding-occluded-windows"},
        // Given already: exactly, with a value, with one dash, in capitals.
        {"--disable-renderer-backgrounding",
         "--disable-renderer-backgrounding --disable-background-timer-throttling "
         "--disable-backgrounding-occluded-windows"},
        {"--disable-background-timer-throttling=1 -disable-renderer-backgrounding",
         "--disable-background-timer-throttling=1 -disable-renderer-backgrounding "
         "--disable-backgrounding-occluded-windows"},
        {"--DISABLE-BACKGROUNDING-OCCLUDED-WINDOWS",
         "--DISABLE-BACKGROUNDING-OCCLUDED-WINDOWS --disable-background-timer-throttling "
         "--disable-renderer-backgrounding"},
        {kAll, kAll},
        // Not the switch: a longer name, a value of another switch, a quoted value.
        {"--disable-renderer-backgrounding-x",
         "--disable-renderer-backgrounding-x --disable-background-timer-throttling "
         "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows"},
        {"--js-flags=--disable-renderer-backgrounding",
         "--js-flags=--disable-renderer-backgrounding --disable-background-timer-throttling "
         "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows"},
        {"--user-agent=\"a --disable-renderer-backgrounding b\"",
         "--user-agent=\"a --disable-renderer-backgrounding b\" "
         "--disable-background-timer-throttling --disable-renderer-backgrounding "
         "--disable-backgrounding-occluded-windows"},
        {"disable-renderer-backgrounding",
         "disable-renderer-backgrounding --disable-background-timer-throttling "
         "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge_engine_flags(c.user, kKeepPaceWhenHiddenSwitches), c.merged)
            << "user flags: " << c.user;
    }
}

TEST(EngineFlagsTest, HiddenPageSwitchesFollowTheCommandLinesSeparatorOnce) {
    using Words = std::vector<std::string>;
    // The same three switches as kAll, as separate words.
    const Words all = {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                       "--disable-backgrounding-occluded-windows"};
    // head is taken by value, so each use builds a fresh list.
    const auto with = [](Words head, const Words& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        Words arguments;
        // A switch before the separator belongs to the application, so the separator and all three
        // switches are still added. In the fourth case "--Disable-Renderer-Backgrounding=1" after
        // the separator counts as given, so only the other two are appended. An existing separator
        // is reused, never doubled.
        Words merged;
    } cases[] = {
        {{"veltramonde"}, with({"veltramonde", "--webEngineArgs"}, all)},
        // Before the separator a word is the application's, not the engine's.
        {{"veltramonde", "--disable-renderer-backgrounding"},
         with({"veltramonde", "--disable-renderer-backgrounding", "--webEngineArgs"}, all)},
        {{"veltramonde", "--webEngineArgs", "--disable-gpu"},
         with({"veltramonde", "--webEngineArgs", "--disable-gpu"}, all)},
        {{"veltramonde", "--webEngineArgs", "--Disable-Renderer-Backgrounding=1"},
         {"veltramonde", "--webEngineArgs", "--Disable-Renderer-Backgrounding=1",
          "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows"}},
        {with({"veltramonde", "--webEngineArgs"}, all),
         with({"veltramonde", "--webEngineArgs"}, all)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge_engine_arguments(c.arguments, kKeepPaceWhenHiddenSwitches), c.merged)
            << "command line: " << testing::PrintToString(c.arguments);
    }
}

}  // namespace
}  // namespace veltra::app
