/*
 * Checks instance_server_name. With no private folder, or an empty one, the name is
 * "<identifier>.<user>.instance" with the user percent-encoded, so each identifier and user gets
 * its own name. With a private folder it is "<folder>/<identifier>.instance" and the user is left
 * out.
 */
#include "app/core/instance_name.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

TEST(InstanceNameTest, KeyedByIdentifierAndUser) {
    EXPECT_EQ(instance_server_name("com.qorvworks", "alice", std::nullopt),
              "com.qorvworks.alice.instance");
    EXPECT_NE(instance_server_name("com.qorvworks", "alice", std::nullopt),
              instance_server_name("com.qorvworks", "bob", std::nullopt));
    EXPECT_NE(instance_server_name("com.qorvworks", "alice", std::nullopt),
              instance_server_name("com.other", "alice", std::nullopt));
}

TEST(InstanceNameTest, UnusualUserCharactersAreEncodedWithoutCollisions) {
    const struct {
        std::string_view user;
        // Space becomes %20, and '%' itself becomes %25, so "a%20b" cannot collide with "a b". '_'
        // and '.' are kept, while '/' and '\' are encoded, so "../x" stays inside the name. Each
        // UTF-8 byte is encoded. An empty user leaves two dots in a row.
        std::string_view name;
    } cases[] = {
        {"a b", "com.qorvworks.a%20b.instance"},
        {"a_b", "com.qorvworks.a_b.instance"},
        {"a%20b", "com.qorvworks.a%2520b.instance"},
        {"DOMAIN\\user", "com.qorvworks.DOMAIN%5Cuser.instance"},
        {"../x", "com.qorvworks...%2Fx.instance"},
        {"张", "com.qorvworks.%E5%BC%A0.instance"},
        {"", "com.qorvworks..instance"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instance_server_name("com.qorvworks", c.user, std::nullopt), c.name) << c.user;
    }
}

TEST(InstanceNameTest, PrivateFolderHoldsTheSocket) {
    EXPECT_EQ(
        instance_server_name("com.qorvworks", "alice", std::filesystem::path("/run/user/1000")),
        "/run/user/1000/com.qorvworks.instance");
    // An empty path counts as no private folder.
    EXPECT_EQ(instance_server_name("com.qorvworks", "alice", std::filesystem::path()),
              "com.qorvworks.alice.instance");
}

}  // namespace
}  // namespace veltra::app
