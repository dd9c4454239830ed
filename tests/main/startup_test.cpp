/*
 * Checks that startup::run builds the configuration, refuses an insecure update address, hands the
 * window its scripts and bridge, and reports failures on the error stream with an exit status. The
 * fixture fills a startup::Environment with test doubles. A launcher records URLs, and the real
 * settings and config builder are used unless a test swaps them. A window callback records what it
 * was given and then runs on_window, so a test can drive the live bridge while the window is
 * "open". start() runs the whole sequence once and gathers the status, the error text and the
 * window flag into result.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "main/big_stack.h"
#include "main/startup.h"

using namespace orvell;
using nlohmann::json;

namespace {

struct Outcome {
    int status = -1;
    std::string errors;
    bool window_ran = false;
};

class Startup : public ::testing::Test {
protected:
    Startup()
    {
        // The fake launcher records each URL it is asked to open and reports success, so a test
        // can prove that refused URLs never reach it.
        environment.launch_url = [this](const std::string& url) -> std::optional<std::string> {
            launched.push_back(url);
            return std::nullopt;
        };
        environment.update_settings = config::built_in_update_settings();
        environment.build_config = config::build_config;
        // The fake window stores into the shared result member, not into a local, so start()
        // returns the window_ran flag along with the status.
        environment.run_window =
            [this](const config::BuiltInConfig&, bridge::Bridge& bridge,
                   const std::vector<std::string>& scripts) -> std::optional<std::string> {
            result.window_ran = true;
            seen_scripts = scripts;
            secret = bridge.secret();
            // Whatever on_window returns is passed back as the window's error, so a test can make
            // the window fail on purpose.
            if (on_window)
                return on_window(bridge);
            return std::nullopt;
        };
    }

    // Each call overwrites status and errors but not window_ran, so a test that calls it more than
    // once has to reset result first.
    Outcome start()
    {
        std::ostringstream errors;
        result.status = startup::run(environment, errors);
        result.errors = errors.str();
        return result;
    }

    static bridge::Reply call(bridge::Bridge& bridge, std::string_view cmd, const json& args = json::object())
    {
        // Sends the request through the same JSON message path the page uses, including the secret
        // as "key", so the secret check runs on every call.
        return bridge.handle_now(json{{"cmd", cmd}, {"args", args}, {"key", bridge.secret()}}.dump());
    }

    startup::Environment environment;
    std::function<std::optional<std::string>(bridge::Bridge&)> on_window;
    std::vector<std::string> launched;
    std::vector<std::string> seen_scripts;
    std::string secret;
    Outcome result;
};

} // namespace

TEST_F(Startup, NormalRunEndsWithStatusZeroAndServesTheCommands)
{
    std::map<std::string, bridge::Reply> replies;
    on_window = [&](bridge::Bridge& bridge) -> std::optional<std::string> {
        replies["version"] = call(bridge, "plugin:app|version");
        replies["open"] = call(bridge, "plugin:opener|open_url", {{"url", "mailto:a@example.com"}});
        // A file URL is outside the opener's scope, so it must be refused, and launched below
        // holds only the mailto address.
        replies["open-file"] = call(bridge, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
        replies["check"] = call(bridge, "plugin:updater|check");
        replies["set_size"] = call(bridge, "plugin:window|set_size", {{"width", 100}, {"height", 100}});
        replies["menu"] = call(bridge, "plugin:menu|new");
        return std::nullopt;
    };
    Outcome run = start();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");

    EXPECT_TRUE(replies["version"].ok);
    EXPECT_EQ(json::parse(replies["version"].body), "0.1.3");
    EXPECT_TRUE(replies["open"].ok);
    EXPECT_EQ(replies["open-file"].body, "Not allowed to open url");
    // The updater check fails with the fixed "unavailable" message even with the built-in
    // settings.
    EXPECT_FALSE(replies["check"].ok);
    EXPECT_EQ(replies["check"].body, startup::update_service_unavailable_message);
    EXPECT_FALSE(replies["set_size"].ok);
    EXPECT_FALSE(replies["menu"].ok);
    EXPECT_EQ(launched, std::vector<std::string>{"mailto:a@example.com"});
}

// The bridge script must come first and be the only one holding the secret. The link-click script
// refers to the opener command but never to the secret.
TEST_F(Startup, InjectsTheBridgeBeforeTheLinkClickRule)
{
    ASSERT_EQ(start().status, 0);
    ASSERT_EQ(seen_scripts.size(), 2u);
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(seen_scripts[0].find(secret), std::string::npos);
    EXPECT_NE(seen_scripts[0].find("__ORVELL__"), std::string::npos);
    EXPECT_EQ(seen_scripts[1].find(secret), std::string::npos) << "only the bridge script holds the secret";
    EXPECT_NE(seen_scripts[1].find("plugin:opener|open_url"), std::string::npos);
}

TEST_F(Startup, InsecureManifestAddressStopsTheStartWith101)
{
    for (const char* address :
         {"http://127.0.0.1:7443/api/releases/latest.json", "ftp://x/latest.json", "", "https://"}) {
        // Each address is either not https, empty, or a bare scheme with no host, and all four get
        // the same updater error before any window opens.
        environment.update_settings.manifest_url = address;
        // Clears window_ran left over from the previous pass, because start() never resets it.
        result = {};
        Outcome run = start();
        EXPECT_EQ(run.status, startup::exit_failure) << address;
        EXPECT_FALSE(run.window_ran) << address;
        EXPECT_EQ(run.errors,
                  "error while running the application: updater: The configured updater endpoint must use "
                  "a secure protocol like `https`.\n");
    }
}

TEST_F(Startup, FailingConfigurationStopsTheStartWith101)
{
    // An exception from the config builder is caught by run and reported with the "failed to
    // create the built-in configuration" prefix, never reaching the window.
    environment.build_config = []() -> config::BuiltInConfig {
        throw std::runtime_error("out of table space");
    };
    Outcome run = start();
    EXPECT_EQ(run.status, startup::exit_failure);
    EXPECT_FALSE(run.window_ran);
    EXPECT_EQ(run.errors, "error: failed to create the built-in configuration: out of table space\n");
}

TEST_F(Startup, ConfigurationIsBuiltOnTheBigStackThread)
{
    std::size_t stack = 0;
    // The builder records the stack size of the thread that calls it, which shows that run builds
    // the configuration on a thread with at least config_stack_size of stack.
    environment.build_config = [&] {
        stack = startup::current_thread_stack_size();
        return config::build_config();
    };
    ASSERT_EQ(start().status, 0);
    EXPECT_GE(stack, startup::config_stack_size);
}

TEST_F(Startup, WindowFailureIsReportedWith101)
{
    on_window = [](bridge::Bridge&) -> std::optional<std::string> {
        return std::string("cannot open display :99");
    };
    Outcome run = start();
    EXPECT_EQ(run.status, startup::exit_failure);
    EXPECT_EQ(run.errors, "error while running the application: cannot open display :99\n");
}
