/*
 * Tests the command bridge through its public surface. It covers the fixed grant list, secret
 * generation, the key check on each message, and refusal of ungranted or malformed calls. It also
 * covers error replies from throwing handlers, worker commands that answer through a posted loop
 * task, the resource table and the injected scripts. The fixture registers one command,
 * plugin:app|version answering "0.1.3", and several tests use that value as what must or must not
 * appear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/grant.h"
#include "bridge/script.h"

using namespace orvell::bridge;
using nlohmann::json;

namespace {

// Builds bridge message text as a JSON object holding the command name, its arguments and the key.
std::string message(std::string_view cmd, const json& args, std::string_view key)
{
    return json{{"cmd", cmd}, {"args", args}, {"key", key}}.dump();
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() : bridge(generate_secret())
    {
        bridge.add("plugin:app|version", [](const Call&) { return Reply::value("0.1.3"); });
    }
    Bridge bridge;
};

// Sets the flag it was given when destroyed, so a test can see when the last reference was
// dropped.
struct Probe : Resource {
    explicit Probe(bool* destroyed) : destroyed(destroyed) {}
    ~Probe() override { *destroyed = true; }
    bool* destroyed;
};

} // namespace

// substr(7, bar - 7) skips the seven characters of "plugin:", so "plugin:app|version" counts under
// "app"; the expected group counts add up to 94.
TEST(Grant, HoldsExactlyTheNinetyFourCommandsOfElevenGroups)
{
    auto commands = granted_commands();
    ASSERT_EQ(commands.size(), 94u);
    std::set<std::string_view> unique(commands.begin(), commands.end());
    EXPECT_EQ(unique.size(), 94u);

    std::map<std::string, int> per_group;
    for (auto command : commands) {
        ASSERT_TRUE(command.starts_with("plugin:")) << command;
        auto bar = command.find('|');
        ASSERT_NE(bar, std::string_view::npos) << command;
        per_group[std::string(command.substr(7, bar - 7))]++;
    }
    std::map<std::string, int> expected = {{"app", 7},     {"event", 4},   {"image", 5},     {"menu", 22},
                                           {"opener", 2},  {"path", 8},    {"resources", 1}, {"tray", 11},
                                           {"updater", 4}, {"webview", 4}, {"window", 26}};
    EXPECT_EQ(per_group, expected);
}

// Near misses stay refused: a trailing space, a capital letter, an empty string and an empty
// command name. Granted names checked include window queries and the maximize toggle.
TEST(Grant, WindowGroupCannotMoveResizeCloseOrCreate)
{
    for (const char* command :
         {"plugin:window|set_size", "plugin:window|set_position", "plugin:window|close",
          "plugin:window|create", "plugin:window|destroy", "plugin:window|set_min_size",
          "plugin:window|set_fullscreen", "plugin:window|minimize", "plugin:webview|create_webview",
          "plugin:shell|execute", "plugin:fs|read_file", "plugin:app|version ", "plugin:App|version", "",
          "plugin:app|"}) {
        EXPECT_FALSE(is_granted(command)) << command;
    }
    for (const char* command :
         {"plugin:app|version", "plugin:updater|check", "plugin:updater|download_and_install",
          "plugin:opener|open_url", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
          "plugin:resources|close"}) {
        EXPECT_TRUE(is_granted(command)) << command;
    }
}

// Two back-to-back calls must give different strings.
TEST(Secret, IsSixtyFourHexDigitsAndFreshEachRun)
{
    std::string a = generate_secret();
    std::string b = generate_secret();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_TRUE(
        std::all_of(a.begin(), a.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }));
    EXPECT_NE(a, b);
}

TEST_F(BridgeTest, VersionAnswersWithTheRightKey)
{
    Reply reply = bridge.handle_now(message("plugin:app|version", json::object(), bridge.secret()));
    EXPECT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(json::parse(reply.body), "0.1.3");
}

// A flipped first character, a dropped last one, an extra one, an empty key and a missing key must
// each be refused without leaking the command's result.
TEST_F(BridgeTest, CallsWithoutOrWithAWrongKeyAreRefused)
{
    std::string wrong = bridge.secret();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    for (const std::string& raw :
         {json{{"cmd", "plugin:app|version"}}.dump(), message("plugin:app|version", json::object(), ""),
          message("plugin:app|version", json::object(), wrong),
          message("plugin:app|version", json::object(), bridge.secret().substr(0, 63)),
          message("plugin:app|version", json::object(), bridge.secret() + "0")}) {
        Reply reply = bridge.handle_now(raw);
        EXPECT_FALSE(reply.ok) << raw;
        EXPECT_EQ(reply.body.find("0.1.3"), std::string::npos);
    }
}

// Registration throws for an ungranted name, and dispatch refuses it with a message naming the
// command.
TEST_F(BridgeTest, NamesOutsideTheGrantAreRefusedEvenWhenRegistered)
{
    EXPECT_THROW(bridge.add("plugin:window|set_size", [](const Call&) { return Reply::value(true); }),
                 std::logic_error);
    Reply reply =
        bridge.dispatch("plugin:window|set_size",
                        json{{"value", {{"Logical", {{"width", 10}, {"height", 10}}}}}}, bridge.secret());
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.body.find("not allowed"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("plugin:window|set_size"), std::string::npos) << reply.body;
}

// Only version has a handler in the fixture. resources|close exists but fails without a rid, and
// every other granted command answers "not available" instead of crashing.
TEST_F(BridgeTest, EveryGrantedCommandAnswersWithoutCrashing)
{
    for (auto command : granted_commands()) {
        Reply reply = bridge.dispatch(command, json::object(), bridge.secret());
        if (command == "plugin:app|version") {
            EXPECT_TRUE(reply.ok);
        } else if (command == "plugin:resources|close") {
            EXPECT_FALSE(reply.ok) << "no rid was given";
        } else {
            EXPECT_FALSE(reply.ok) << command;
            EXPECT_NE(reply.body.find("not available"), std::string::npos) << command << ": " << reply.body;
        }
    }
}

// The rejected texts are: empty, JSON null, an array, truncated JSON, a bare string, a numeric cmd
// and a numeric key. Each must give a non-empty error, and args must be a JSON object.
TEST_F(BridgeTest, MalformedMessagesAnswerAnError)
{
    for (std::string_view raw : {"", "null", "[]", "{", "\"text\"", R"({"cmd":1,"key":"x"})",
                                 R"({"cmd":"plugin:app|version","key":5})"}) {
        Reply reply = bridge.handle_now(raw);
        EXPECT_FALSE(reply.ok) << raw;
        EXPECT_FALSE(reply.body.empty());
    }
    Reply reply = bridge.handle_now(message("plugin:app|version", json::array({1, 2}), bridge.secret()));
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.body.find("JSON object"), std::string::npos);
}

// A handler's exception message becomes the reply body unchanged.
TEST_F(BridgeTest, ThrowingHandlerBecomesAnErrorReply)
{
    bridge.add("plugin:app|name", [](const Call&) -> Reply { throw std::runtime_error("boom"); });
    Reply reply = bridge.dispatch("plugin:app|name", json::object(), bridge.secret());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, "boom");
}

// The poster only queues tasks, so the test decides when the reply arrives. handle must return
// without answering, and the worker must post exactly one task. Running that task on the test
// thread must then deliver a successful reply from a handler that ran on another thread.
TEST_F(BridgeTest, WorkerCommandsRunOffTheCallingThreadAndReplyThroughTheLoop)
{
    std::vector<std::function<void()>> loop;
    std::mutex loop_mutex;
    bridge.set_loop_poster([&](std::function<void()> task) {
        std::lock_guard lock(loop_mutex);
        loop.push_back(std::move(task));
    });
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    bridge.add(
        "plugin:updater|check",
        [&](const Call&) {
            ran_on = std::this_thread::get_id();
            return Reply::value(json{{"ok", true}});
        },
        RunOn::Worker);

    std::optional<Reply> answer;
    bridge.handle(message("plugin:updater|check", json::object(), bridge.secret()),
                  [&](Reply reply) { answer = std::move(reply); });
    EXPECT_FALSE(answer) << "a worker command must not answer inline";

    // Waits up to 500 × 10 ms, five seconds, for the worker to post.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(loop_mutex);
            if (!loop.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(loop_mutex);
        tasks.swap(loop);
    }
    ASSERT_EQ(tasks.size(), 1u);
    tasks.front()();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_NE(ran_on, caller);
}

// A refused command is answered inside handle and never reaches the worker or the loop poster.
TEST_F(BridgeTest, RefusedCallsAnswerInlineWithoutTheWorker)
{
    bool posted = false;
    bridge.set_loop_poster([&](std::function<void()>) { posted = true; });
    std::optional<Reply> answer;
    bridge.handle(message("plugin:window|set_size", json::object(), bridge.secret()),
                  [&](Reply reply) { answer = std::move(reply); });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_FALSE(posted);
}

// The table holds the only reference to the Probe, so closing destroys it at once. A second close
// of the same rid fails, as do a missing, string, negative or fractional rid.
TEST_F(BridgeTest, ResourcesCloseReleasesTheObjectOnce)
{
    bool destroyed = false;
    auto rid = bridge.resources().add(std::make_shared<Probe>(&destroyed));
    EXPECT_TRUE(bridge.resources().get<Probe>(rid));

    Reply first = bridge.dispatch("plugin:resources|close", json{{"rid", rid}}, bridge.secret());
    EXPECT_TRUE(first.ok) << first.body;
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(bridge.resources().size(), 0u);

    Reply again = bridge.dispatch("plugin:resources|close", json{{"rid", rid}}, bridge.secret());
    EXPECT_FALSE(again.ok);
    for (const json& bad : {json::object(), json{{"rid", "1"}}, json{{"rid", -1}}, json{{"rid", 1.5}}}) {
        EXPECT_FALSE(bridge.dispatch("plugin:resources|close", bad, bridge.secret()).ok) << bad.dump();
    }
}

// Handles are typed: asking for a Probe with another kind's handle gives nothing, and closing one
// handle leaves the other and its object intact.
TEST(ResourceTable, HandlesAreDistinctAndTyped)
{
    struct Other : Resource {};
    bool destroyed = false;
    ResourceTable table;
    auto a = table.add(std::make_shared<Probe>(&destroyed));
    auto b = table.add(std::make_shared<Other>());
    EXPECT_NE(a, b);
    EXPECT_TRUE(table.get<Probe>(a));
    EXPECT_FALSE(table.get<Probe>(b)) << "a handle of another kind must not pass as this kind";
    EXPECT_TRUE(table.close(b));
    EXPECT_TRUE(table.get<Probe>(a));
    EXPECT_FALSE(destroyed);
}

// find and rfind agreeing means the secret appears exactly once, as KEY's initial value. The
// object must be defined non-writable and non-configurable, with no template placeholder left.
TEST(Script, HoldsTheSecretOnlyInsideItsClosure)
{
    std::string secret = generate_secret();
    std::string script = bridge_script(secret);
    EXPECT_NE(script.find("var KEY = '" + secret + "'"), std::string::npos);
    EXPECT_EQ(script.find(secret), script.rfind(secret)) << "the secret appears once";
    EXPECT_NE(script.find("writable: false, configurable: false"), std::string::npos);
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
    EXPECT_EQ(script.find("@HANDLER@"), std::string::npos);
}

// The quote, parenthesis and U+2028 in the payload must be escaped to stay inside the literal. The
// text between the fixed head and the closing ");" (hence the minus 2) must parse back to the
// exact payload.
TEST(Script, ChannelDeliveryQuotesThePayload)
{
    std::string payload = R"({"index":0,"message":"\"); alert(1); (\"\u2028"})";
    std::string script = channel_delivery_script("k", 7, payload);
    std::string head = "window.__ORVELL__ && window.__ORVELL__.__deliver('k', 7, ";
    ASSERT_TRUE(script.starts_with(head)) << script;
    ASSERT_TRUE(script.ends_with(");")) << script;
    std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
    EXPECT_EQ(json::parse(literal).get<std::string>(), payload);
}
