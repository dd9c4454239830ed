#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvell::bridge {

// Carries one numbered message of a channel to the page. `payload` is the JSON text
// {"index":n,"message":…} or, for the last one, {"index":n,"end":true}.
using ChannelSink = std::function<void(std::uint32_t channel_id, std::string payload)>;

class ChannelTable;

// The shell's end of a channel the page created and passed as an argument. Messages are
// numbered from 0 in the order `send` is called; after `close` the channel is released and
// further sends are refused.
class Channel {
public:
    std::uint32_t id() const { return m_id; }
    bool send(const nlohmann::json& message);
    bool close();
    bool is_open() const;

private:
    friend class ChannelTable;
    Channel(std::uint32_t id, ChannelSink sink, ChannelTable* owner)
        : m_id(id), m_sink(std::move(sink)), m_owner(owner)
    {
    }

    std::uint32_t m_id;
    ChannelSink m_sink;
    ChannelTable* m_owner;
    mutable std::mutex m_mutex; // held while numbering and handing a message to the sink
    std::uint32_t m_next_index = 0;
    bool m_closed = false;
};

class ChannelTable {
public:
    ChannelTable() = default;
    explicit ChannelTable(ChannelSink sink) : m_sink(std::move(sink)) {}

    // Only before the first channel opens: the sink is copied into each channel.
    void set_sink(ChannelSink sink) { m_sink = std::move(sink); }

    // The text a page's Channel serialises to inside the arguments of a call.
    static constexpr std::string_view argument_prefix = "__CHANNEL__:";

    // Opens the shell's end of the channel named by an argument value, or nothing when the
    // value does not name a channel. Opening the same id twice answers the same channel.
    std::shared_ptr<Channel> open(const nlohmann::json& argument);
    std::shared_ptr<Channel> find(std::uint32_t id) const;
    std::size_t size() const;

    static std::optional<std::uint32_t> parse_argument(const nlohmann::json& argument);

private:
    friend class Channel;
    void release(std::uint32_t id);

    ChannelSink m_sink = [](std::uint32_t, std::string) {};
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::shared_ptr<Channel>> m_channels;
};

} // namespace orvell::bridge
