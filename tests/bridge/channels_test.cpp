/*
 * Tests ChannelTable: which call arguments name a channel, how each channel numbers its deliveries
 * and ends with a final message, and whether concurrent senders get consecutive numbers. Each
 * table delivers through its constructor's callback, with the channel id and the payload as JSON
 * text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/channels.h"

using namespace orvell::bridge;
using nlohmann::json;

namespace {

// One captured delivery: the channel id and the parsed payload.
struct Delivered {
    std::uint32_t channel;
    json payload;
};

} // namespace

// Only "__CHANNEL__:" followed by digits that fit in 32 bits names a channel. 99999999999 exceeds
// 4294967295 and is refused, as are missing or trailing text, a sign, a lowercase prefix and
// non-strings.
TEST(Channels, ArgumentsNameChannelsOnlyInTheirExactForm)
{
    EXPECT_EQ(ChannelTable::parse_argument("__CHANNEL__:12"), 12u);
    for (const json& value :
         {json("__CHANNEL__:"), json("__CHANNEL__:x"), json("__CHANNEL__:1x"), json("__CHANNEL__:-1"),
          json("__channel__:1"), json(12), json::object(), json("__CHANNEL__:99999999999")}) {
        EXPECT_FALSE(ChannelTable::parse_argument(value)) << value.dump();
    }
}

// Two sends and a close give indexes 0, 1 and 2. The last payload carries end and no message, and
// it removes the channel, so later send and close return false and deliver nothing.
TEST(Channels, MessagesAreNumberedInOrderAndTheChannelIsReleasedAfterTheLast)
{
    std::vector<Delivered> delivered;
    ChannelTable table([&](std::uint32_t id, std::string payload) {
        delivered.push_back({id, json::parse(payload)});
    });
    auto channel = table.open("__CHANNEL__:3");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 3u);
    EXPECT_EQ(table.open("__CHANNEL__:3"), channel) << "the same id is the same channel";
    EXPECT_EQ(table.size(), 1u);

    EXPECT_TRUE(channel->send(json{{"event", "Started"}}));
    EXPECT_TRUE(channel->send(json{{"event", "Progress"}, {"chunk", 10}}));
    EXPECT_TRUE(channel->close());

    ASSERT_EQ(delivered.size(), 3u);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].channel, 3u);
        EXPECT_EQ(delivered[i].payload["index"], i);
    }
    EXPECT_EQ(delivered[0].payload["message"]["event"], "Started");
    EXPECT_EQ(delivered[1].payload["message"]["chunk"], 10);
    EXPECT_EQ(delivered[2].payload["end"], true);
    EXPECT_FALSE(delivered[2].payload.contains("message"));

    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.find(3));
    EXPECT_FALSE(channel->send("late"));
    EXPECT_FALSE(channel->close());
    EXPECT_EQ(delivered.size(), 3u) << "nothing is delivered after the last message";
}

// Four threads of 200 sends plus the closing message give 801 deliveries, numbered 0 through 800
// in delivery order. The sink pushes without its own lock because deliveries run under the channel
// lock.
TEST(Channels, ConcurrentSendersNeverShareOrSkipANumber)
{
    std::mutex mutex;
    std::vector<std::uint64_t> indices;
    ChannelTable table([&](std::uint32_t, std::string payload) {
        indices.push_back(
            json::parse(payload)["index"].get<std::uint64_t>()); // called with the channel lock held
    });
    auto channel = table.open("__CHANNEL__:1");
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                channel->send(i);
        });
    for (auto& sender : senders)
        sender.join();
    channel->close();
    ASSERT_EQ(indices.size(), 801u);
    for (std::size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ(indices[i], i);
}
