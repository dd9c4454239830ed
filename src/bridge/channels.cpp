/*
 * Numbers the messages of page-created channels and keeps their shell ends in a table keyed by id.
 * Send and close hand JSON text to the sink under the channel's lock, so indexes reach the sink in
 * the order they were taken. Close then drops the channel from its table, and a later open of that
 * id builds a fresh channel that counts from 0 again.
 */
#include "bridge/channels.h"

#include <charconv>

namespace orvell::bridge {

bool Channel::send(const nlohmann::json& message)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    nlohmann::json payload = {{"index", m_next_index++}, {"message", message}};
    m_sink(m_id, payload.dump());
    return true;
}

bool Channel::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_closed = true;
        nlohmann::json payload = {{"index", m_next_index++}, {"end", true}};
        m_sink(m_id, payload.dump());
    }
    // The channel's lock is released before the table's lock is taken, so this path never holds
    // the two mutexes together.
    m_owner->release(m_id);
    return true;
}

bool Channel::is_open() const
{
    std::lock_guard lock(m_mutex);
    return !m_closed;
}

std::optional<std::uint32_t> ChannelTable::parse_argument(const nlohmann::json& argument)
{
    if (!argument.is_string())
        return std::nullopt;
    const auto& text = argument.get_ref<const std::string&>();
    if (!text.starts_with(argument_prefix))
        return std::nullopt;
    std::string_view digits = std::string_view(text).substr(argument_prefix.size());
    std::uint32_t id = 0;
    // For example "__CHANNEL__:7" gives 7. "__CHANNEL__:7x" is refused for its trailing text,
    // "__CHANNEL__:-1" because no digits are read, and "__CHANNEL__:4294967296" because it is out
    // of uint32 range.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return id;
}

std::shared_ptr<Channel> ChannelTable::open(const nlohmann::json& argument)
{
    auto id = parse_argument(argument);
    if (!id)
        return nullptr;
    std::lock_guard lock(m_mutex);
    auto& slot = m_channels[*id];
    if (!slot)
        slot = std::shared_ptr<Channel>(new Channel(*id, m_sink, this));
    return slot;
}

std::shared_ptr<Channel> ChannelTable::find(std::uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_channels.find(id);
    return it == m_channels.end() ? nullptr : it->second;
}

std::size_t ChannelTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_channels.size();
}

void ChannelTable::release(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    m_channels.erase(id);
}

} // namespace orvell::bridge
