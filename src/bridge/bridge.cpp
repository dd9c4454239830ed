/*
 * Receives JSON messages from a page's bridge script, checks each against a shared secret and a
 * permission grant, and runs the named command handler. A message is parsed, then admitted by
 * checking the key, the grant and the registration in that order, then run. Every exception is
 * turned into an error Reply. handle either answers at once through its callback or queues the
 * call to a single worker thread started on first use, which posts its reply back through
 * m_post_to_loop. The destructor stops that worker only after it has drained the queue.
 */
#include "bridge/bridge.h"

#include <stdexcept>

#include <sodium.h>

#include "bridge/grant.h"

namespace orvell::bridge {

std::string generate_secret()
{
    // sodium_init must succeed before randombytes_buf is used. A failure raises an exception
    // instead of returning a weak or empty secret.
    if (sodium_init() < 0)
        throw std::runtime_error("the random number source is not available");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    // Drops the NUL written by sodium_bin2hex, so 32 bytes give 64 hex characters.
    return std::string(hex, sizeof bytes * 2);
}

Bridge::Bridge(std::string secret) : m_secret(std::move(secret))
{
    add("plugin:resources|close", [](const Call& call) {
        auto rid = call.args.find("rid");
        // The resource id must be a non-negative integer JSON number. Negative or fractional
        // values are refused before the table is touched.
        if (rid == call.args.end() || !rid->is_number_unsigned())
            return Reply::error("invalid args `rid` for command `close`: expected a resource id");
        if (!call.resources.close(rid->get<ResourceTable::Rid>()))
            return Reply::error("resource id " + std::to_string(rid->get<std::uint64_t>()) + " is invalid");
        // A successful close answers with JSON null.
        return Reply::value(nullptr);
    });
}

Bridge::~Bridge()
{
    {
        // The flag is set under the queue lock, so the worker cannot miss it between checking its
        // wait condition and sleeping.
        std::lock_guard lock(m_queue_mutex);
        m_stopping = true;
    }
    m_queue_cv.notify_all();
    // The worker returns only once the queue is empty, so tasks already queued still run before
    // the join completes.
    if (m_worker.joinable())
        m_worker.join();
}

void Bridge::add(std::string name, Handler handler, RunOn run_on)
{
    // Registration is checked against the grant as well, so adding a handler outside the grant
    // throws logic_error here.
    if (!is_granted(name))
        throw std::logic_error("command outside the grant: " + name);
    // Registering a name that already exists replaces its handler.
    m_commands.insert_or_assign(std::move(name), Command{std::move(handler), run_on});
}

std::optional<Bridge::Parsed> Bridge::parse(std::string_view message, std::string& error)
{
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    auto doc = nlohmann::json::parse(message, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "invalid bridge message: expected a JSON object";
        return std::nullopt;
    }
    auto cmd = doc.find("cmd");
    auto key = doc.find("key");
    if (cmd == doc.end() || !cmd->is_string() || key == doc.end() || !key->is_string()) {
        error = "invalid bridge message: `cmd` and `key` must be strings";
        return std::nullopt;
    }
    Parsed parsed{cmd->get<std::string>(), nlohmann::json::object(), key->get<std::string>()};
    // Missing or null args become an empty object. Other non-object args pass this step and are
    // refused later by run.
    if (auto args = doc.find("args"); args != doc.end() && !args->is_null())
        parsed.args = std::move(*args);
    return parsed;
}

const Bridge::Command* Bridge::admit(std::string_view command, std::string_view key, std::string& error) const
{
    // The length check comes first because sodium_memcmp compares buffers of equal length. Its
    // running time does not depend on where the bytes differ.
    if (key.size() != m_secret.size() || sodium_memcmp(key.data(), m_secret.data(), key.size()) != 0) {
        error = "the call did not come from the shell's bridge script";
        return nullptr;
    }
    if (!is_granted(command)) {
        error = "command " + std::string(command) + " not allowed on window \"" +
                std::string(main_window_label) + "\": it is not in the permission grant";
        return nullptr;
    }
    // A granted command still needs a registered handler.
    auto it = m_commands.find(command);
    if (it == m_commands.end()) {
        error = "command " + std::string(command) + " is not available in this build";
        return nullptr;
    }
    return &it->second;
}

Reply Bridge::run(const Command& command, const nlohmann::json& args) noexcept
{
    try {
        if (!args.is_object())
            return Reply::error("the arguments of a command must be a JSON object");
        // Handlers reach the bridge's channels and resources through Call.
        return command.handler(Call{args, m_channels, m_resources});
    } catch (const std::exception& e) {
        return Reply::error(e.what());
    } catch (...) {
        return Reply::error("the command failed");
    }
}

Reply Bridge::dispatch(std::string_view command, const nlohmann::json& args, std::string_view key) noexcept
{
    try {
        std::string error;
        const Command* found = admit(command, key, error);
        if (!found)
            return Reply::error(std::move(error));
        // Unlike handle, dispatch always runs the command on the calling thread.
        return run(*found, args);
    } catch (...) {
        return Reply::error("the command failed");
    }
}

Reply Bridge::handle_now(std::string_view message) noexcept
{
    try {
        std::string error;
        auto parsed = parse(message, error);
        if (!parsed)
            return Reply::error(std::move(error));
        return dispatch(parsed->command, parsed->args, parsed->key);
    } catch (...) {
        return Reply::error("the command failed");
    }
}

void Bridge::handle(std::string_view message, std::function<void(Reply)> done) noexcept
{
    Reply immediate;
    try {
        std::string error;
        auto parsed = parse(message, error);
        const Command* found = parsed ? admit(parsed->command, parsed->key, error) : nullptr;
        if (!found) {
            immediate = Reply::error(std::move(error));
        } else if (found->run_on == RunOn::EventLoop || !m_post_to_loop) {
            immediate = run(*found, parsed->args);
        } else {
            // The task captures this and found, which points into m_commands, so the bridge and
            // its command table must outlive queued work. The destructor joins the worker before
            // members are destroyed.
            run_on_worker([this, found, args = std::move(parsed->args), done = std::move(done)]() mutable {
                Reply reply = run(*found, args);
                // The reply is posted back so that done runs on the event loop rather than on the
                // worker.
                m_post_to_loop(
                    [done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
            });
            return;
        }
    } catch (const std::exception& e) {
        immediate = Reply::error(e.what());
    } catch (...) {
        immediate = Reply::error("the command failed");
    }
    // done is called once on every path that does not queue work, including parse and admission
    // errors.
    try {
        done(std::move(immediate));
    } catch (...) {
        // the page's promise stays unsettled; nothing else can be done for it here
    }
}

void Bridge::run_on_worker(std::function<void()> task)
{
    std::lock_guard lock(m_queue_mutex);
    // The worker thread is created lazily for the first queued task, under the same lock that
    // guards the queue.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { worker_loop(); });
    m_queue.push_back(std::move(task));
    m_queue_cv.notify_one();
}

void Bridge::worker_loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_queue_mutex);
            m_queue_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The queue is empty here only when stopping. Until then, tasks are taken in FIFO
            // order.
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            task();
        } catch (...) {
            // a task's reply could not be posted; the loop is gone or shutting down
        }
    }
}

} // namespace orvell::bridge
