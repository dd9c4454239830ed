#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge/channels.h"
#include "bridge/resources.h"

namespace orvell::bridge {

// The name of the script message handler the injected script posts to.
inline constexpr std::string_view message_handler_name = "orvell";

// The answer to one call: the command's JSON result, or an error text.
struct Reply {
    bool ok = false;
    std::string body; // JSON text when ok, the error text otherwise

    static Reply value(const nlohmann::json& result) { return {true, result.dump()}; }
    static Reply error(std::string text) { return {false, std::move(text)}; }
};

struct Call {
    const nlohmann::json& args; // always an object
    ChannelTable& channels;
    ResourceTable& resources;
};

using Handler = std::function<Reply(const Call&)>;

// Where a command runs: on the event loop, or on the bridge's worker when it may take long
// (network, disk); its reply is then handed back to the event loop.
enum class RunOn { EventLoop, Worker };

// Runs a task on the thread of the window system's event loop.
using LoopPoster = std::function<void(std::function<void()>)>;

// 32 bytes from the system's CSPRNG, as 64 lowercase hex digits.
std::string generate_secret();

class Bridge {
public:
    explicit Bridge(std::string secret);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Adding a name outside the grant is a programming error and throws.
    void add(std::string name, Handler handler, RunOn run_on = RunOn::EventLoop);

    // Checks the key and the grant, then runs the command on the calling thread.
    Reply dispatch(std::string_view command, const nlohmann::json& args, std::string_view key) noexcept;

    // Handles one raw message {"cmd","args","key"} from the page. `done` is called exactly once,
    // on the event loop: at once for event-loop commands, through the loop poster for worker ones.
    void handle(std::string_view message, std::function<void(Reply)> done) noexcept;

    // Parses a raw message and dispatches it on the calling thread.
    Reply handle_now(std::string_view message) noexcept;

    void set_loop_poster(LoopPoster poster) { m_post_to_loop = std::move(poster); }

    const std::string& secret() const { return m_secret; }
    ChannelTable& channels() { return m_channels; }
    ResourceTable& resources() { return m_resources; }

private:
    struct Command {
        Handler handler;
        RunOn run_on;
    };
    struct Parsed {
        std::string command;
        nlohmann::json args;
        std::string key;
    };

    static std::optional<Parsed> parse(std::string_view message, std::string& error);
    const Command* admit(std::string_view command, std::string_view key, std::string& error) const;
    Reply run(const Command& command, const nlohmann::json& args) noexcept;
    void run_on_worker(std::function<void()> task);
    void worker_loop();

    std::string m_secret;
    ChannelTable m_channels;
    ResourceTable m_resources;
    std::map<std::string, Command, std::less<>> m_commands;
    LoopPoster m_post_to_loop;

    std::mutex m_queue_mutex;
    std::condition_variable m_queue_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace orvell::bridge
