/*
 * Checks the built-in configuration values and the helper that runs startup work on a thread with
 * a given stack size.
 */
#include <gtest/gtest.h>

#include "bridge/grant.h"
#include "main/big_stack.h"
#include "main/config.h"

using namespace orvell;

// The updater manifest must be fetched over https from the releases path, and the default icon
// data must be exactly 4096 bytes.
TEST(BuiltInConfig, IdentityAndUpdateSettings)
{
    auto config = config::build_config();
    EXPECT_EQ(config.identity.product_name, "Orvell");
    EXPECT_EQ(config.identity.version, "0.1.3");
    EXPECT_EQ(config.identity.package_name, "quorbit-desktop");
    EXPECT_EQ(config.identity.authors, "");
    EXPECT_EQ(config.identity.description, "");
    EXPECT_FALSE(config.identity.identifier.empty());
    EXPECT_EQ(config.default_icon.size(), 4096u);

    EXPECT_TRUE(config.updates.manifest_url.starts_with("https://")) << config.updates.manifest_url;
    EXPECT_TRUE(config.updates.manifest_url.ends_with("/api/releases/latest.json"));
    EXPECT_EQ(config.updates.public_key.size(), 152u);
    EXPECT_EQ(config.updates.install_mode, config::InstallMode::Passive);
}

// Exactly one window, labelled "main", loads index.html at 1280×800 with a 960×600 minimum. The
// optional features listed last, devtools among them, stay off.
TEST(BuiltInConfig, MainWindowSettings)
{
    auto config = config::build_config();
    ASSERT_EQ(config.windows.size(), 1u);
    const auto* window = config::find_window(config, "main");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->url, "index.html");
    EXPECT_EQ(window->title, "Orvell");
    EXPECT_EQ(std::make_pair(window->width, window->height), std::make_pair(1280, 800));
    EXPECT_EQ(std::make_pair(window->min_width, window->min_height), std::make_pair(960, 600));
    EXPECT_TRUE(window->resizable && window->maximizable && window->minimizable && window->closable);
    EXPECT_TRUE(window->decorations && window->shadow && window->visible && window->focused &&
                window->file_drop);
    EXPECT_FALSE(window->centered || window->fullscreen || window->maximized || window->transparent);
    EXPECT_FALSE(window->always_on_top || window->always_on_bottom || window->visible_on_all_workspaces);
    EXPECT_FALSE(window->skip_taskbar || window->content_protected);
    EXPECT_FALSE(window->zoom_hotkeys || window->browser_extensions || window->incognito || window->devtools);
}

// Four policy directives come in a fixed order, with the connect-src sources pinned exactly. A
// single grant for the main window holds 94 commands, the size of the bridge's grant list.
TEST(BuiltInConfig, PolicyAndGrant)
{
    auto config = config::build_config();
    ASSERT_EQ(config.policy.size(), 4u);
    EXPECT_EQ(config.policy[0].first, "default-src");
    EXPECT_EQ(config.policy[1].first, "connect-src");
    EXPECT_EQ(config.policy[1].second,
              (std::vector<std::string>{"'self'", "http://127.0.0.1:7001", "https://api.openai.com",
                                        "https://api.anthropic.com"}));
    EXPECT_EQ(config.policy[3].second, std::vector<std::string>{"'self'"});

    ASSERT_EQ(config.grants.size(), 1u);
    EXPECT_EQ(config.grants[0].window_label, "main");
    EXPECT_EQ(config.grants[0].commands.size(), 94u);
}

// run_with_stack must give the callback a stack of at least 8 MiB and under 9 MiB. The 6 MiB array
// is written at both ends, so memory deep in that stack is really used.
TEST(BigStack, ConfigurationThreadHasEightMebibytes)
{
    std::size_t seen = 0;
    // A frame larger than a default-sized stack minus a margin would crash on a small stack.
    auto error = startup::run_with_stack(startup::config_stack_size, [&] {
        seen = startup::current_thread_stack_size();
        volatile char large[6 * 1024 * 1024];
        large[0] = 1;
        large[sizeof large - 1] = 2;
        (void)large;
    });
    EXPECT_FALSE(error);
    EXPECT_GE(seen, 8u * 1024 * 1024);
    EXPECT_LT(seen, 9u * 1024 * 1024);
}

// A one-byte stack is too small, so thread creation fails, the callback never runs and the error
// text says so.
TEST(BigStack, UncreatableThreadAnswersTheMessage)
{
    bool ran = false;
    auto error = startup::run_with_stack(1, [&] { ran = true; }); // below PTHREAD_STACK_MIN
    ASSERT_TRUE(error);
    EXPECT_FALSE(ran);
    EXPECT_NE(error->find("unable to create thread with"), std::string::npos);
}
