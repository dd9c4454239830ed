// Arbitrary bytes as a message from the page into the bridge: parsing, the key and grant checks,
// argument handling of the commands, channel arguments and resource handles.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/bridge.h"
#include "opener/opener.h"

namespace {

struct Dummy : orvell::bridge::Resource {};

orvell::bridge::Bridge& fuzz_bridge()
{
    static orvell::opener::Opener opener(
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    static orvell::bridge::Bridge* bridge = [] {
        auto* b = new orvell::bridge::Bridge(std::string(64, 'a'));
        b->add("plugin:app|version",
               [](const orvell::bridge::Call&) { return orvell::bridge::Reply::value("0.1.3"); });
        opener.register_commands(*b);
        // Stands in for a command that streams on a channel and hands out a resource.
        b->add("plugin:event|listen", [](const orvell::bridge::Call& call) {
            auto channel = call.channels.open(call.args.value("handler", nlohmann::json()));
            if (!channel)
                return orvell::bridge::Reply::error("no channel");
            channel->send(call.args.value("event", nlohmann::json()));
            channel->close();
            return orvell::bridge::Reply::value(call.resources.add(std::make_shared<Dummy>()));
        });
        return b;
    }();
    return *bridge;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ::unsetenv("ORVELL_TEST_OPENER_LOG");
    auto& bridge = fuzz_bridge();
    std::string message(reinterpret_cast<const char*>(data), size);
    // "@KEY@" in the input stands for the right key, so the fuzzer reaches past the key check.
    for (std::size_t at = message.find("@KEY@"); at != std::string::npos; at = message.find("@KEY@", at))
        message.replace(at, 5, bridge.secret());
    auto reply = bridge.handle_now(message);
    if (!reply.ok && reply.body.empty())
        __builtin_trap(); // every refusal carries a text
    bridge.handle(message, [](orvell::bridge::Reply) {});
    return 0;
}
