/*
 * Checks which URLs the opener accepts and how its bridge command behaves. A parameterised table
 * feeds url_in_scope directly: only http, https, mailto and tel, written exactly as scheme
 * followed by the right delimiter, pass. The command tests register the opener on a fresh bridge
 * and dispatch through it with the bridge's own secret. A recording launcher proves which URLs
 * were really opened. The log test sets an environment variable that sends URLs to a file instead
 * of the launcher.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bridge/bridge.h"
#include "opener/opener.h"

using namespace orvell;

struct ScopeCase {
    const char* url;
    bool allowed;
};

class OpenerScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(OpenerScope, MatchesTheFourPatterns)
{
    EXPECT_EQ(opener::url_in_scope(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenerScope,
    ::testing::Values(ScopeCase{"https://example.com/a?b#c", true}, ScopeCase{"http://127.0.0.1:7001/", true},
                      ScopeCase{"http://", true}, ScopeCase{"HTTPS://EXAMPLE.COM", true},
                      ScopeCase{"mailto:someone@example.com", true}, ScopeCase{"mailto:", true},
                      ScopeCase{"tel:+4930123456", true}, ScopeCase{"file:///etc/passwd", false},
                      ScopeCase{"javascript:alert(1)", false}, ScopeCase{"orvell://app/chat", false},
                      ScopeCase{"ftp://example.com", false}, ScopeCase{"http:example.com", false},
                      ScopeCase{"https:/example.com", false}, ScopeCase{" https://example.com", false},
                      ScopeCase{"data:text/html,hi", false}, ScopeCase{"smb://host/share", false},
                      ScopeCase{"", false}, ScopeCase{"telnet://host", false}, ScopeCase{"mailtox:a", false}),
    [](const ::testing::TestParamInfo<ScopeCase>& info) {
        // The index keeps names unique even when two URLs map to the same alphanumeric text. Other
        // characters become '_', so "tel:+49" gives a name like "6_allowed_tel__49".
        std::string name = std::to_string(info.index) + (info.param.allowed ? "_allowed_" : "_refused_");
        for (const char* c = info.param.url; *c; ++c)
            name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

class OpenerCommand : public ::testing::Test {
protected:
    // The variable is cleared before and after each test so a log path set by one test never
    // redirects the launcher of another.
    void SetUp() override { unsetenv("ORVELL_TEST_OPENER_LOG"); }
    void TearDown() override { unsetenv("ORVELL_TEST_OPENER_LOG"); }

    std::vector<std::string> launched;
    opener::Opener opener{[this](const std::string& url) -> std::optional<std::string> {
        launched.push_back(url);
        return std::nullopt;
    }};
};

TEST_F(OpenerCommand, OpensInScopeUrlsAndRefusesTheRest)
{
    bridge::Bridge bridge(bridge::generate_secret());
    opener.register_commands(bridge);

    auto ok = bridge.dispatch("plugin:opener|open_url", {{"url", "https://example.com/"}}, bridge.secret());
    EXPECT_TRUE(ok.ok) << ok.body;
    auto refused =
        bridge.dispatch("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, bridge.secret());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "Not allowed to open url");
    // A request with no "url" argument is refused rather than opened.
    auto missing = bridge.dispatch("plugin:opener|open_url", nlohmann::json::object(), bridge.secret());
    EXPECT_FALSE(missing.ok);
    // The length 11 keeps the embedded NUL, so the argument starts like an allowed https URL but
    // is still refused.
    auto nul = bridge.dispatch("plugin:opener|open_url", {{"url", std::string("https://a\0b", 11)}},
                               bridge.secret());
    EXPECT_FALSE(nul.ok);

    EXPECT_EQ(launched, std::vector<std::string>{"https://example.com/"});
}

TEST_F(OpenerCommand, TestLogReplacesTheLauncher)
{
    // The process id in the file name keeps parallel test runs from sharing one log. Any stale
    // file is removed before the variable points to it.
    auto log = std::filesystem::temp_directory_path() / ("opener-log-" + std::to_string(::getpid()));
    std::filesystem::remove(log);
    setenv("ORVELL_TEST_OPENER_LOG", log.c_str(), 1);

    // A false result means the URL was accepted. The refused file URL returns a true value and is
    // not written, so the log holds just the two in-scope lines and the launcher is never called.
    EXPECT_FALSE(opener.open_url("https://example.com/x"));
    EXPECT_FALSE(opener.open_url("tel:123"));
    EXPECT_TRUE(opener.open_url("file:///tmp/x"));

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "https://example.com/x\ntel:123\n");
    EXPECT_TRUE(launched.empty());
    std::filesystem::remove(log);
}
