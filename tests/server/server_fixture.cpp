/*
 * Implements the ServerTest fixture. SetUp configures an in-process App on a temporary database,
 * lets subclasses change that config, seeds the demo users from fixed credentials, and runs the
 * API listener on its own thread. Tests talk to the server over loopback HTTP through call,
 * call_raw and stream. They sign in through cached tokens and read or change the database directly
 * with scalar and exec. TearDown stops the listener, joins the thread, destroys the App and
 * deletes the folder.
 */
#include "server_fixture.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

namespace orvell::server::test {

std::string StreamedReply::text() const
{
    // Joins the string "content" of every chunk without an "error" key, so a chunk carrying both
    // an error and content adds nothing.
    std::string out;
    for (const auto& c : chunks)
        if (c.contains("content") && c["content"].is_string() && !c.contains("error"))
            out += c["content"].get<std::string>();
    return out;
}

bool StreamedReply::has_done() const
{
    for (const auto& c : chunks)
        if (c.value("done", false))
            return true;
    return false;
}

const Json* StreamedReply::error_chunk() const
{
    for (const auto& c : chunks)
        if (c.contains("error"))
            return &c;
    return nullptr;
}

void ServerTest::SetUp()
{
    std::random_device rd;
    // Two random numbers in the folder name keep fixtures that run at the same time apart.
    m_dir = std::filesystem::temp_directory_path() / ("orvell-server-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_dir);
    Config config;
    config.listen_port = 0;
    config.db_path = (m_dir / "test.db").string();
    config.origins = { page_origin, "orvell://app" };
    config.demo_pace_ms = 0;
    config.workers = 16;
    // adjust runs after the defaults are set, so it can override any of them, and before
    // App::create, which receives the final config.
    adjust(config);
    m_app = App::create(config);

    // The last argument 1 overwrites values left by an earlier test; they match the constants that
    // login uses later.
    setenv("ORVELL_DEMO_ADMIN_EMAIL", admin_email, 1);
    setenv("ORVELL_DEMO_ADMIN_PASSWORD", admin_password, 1);
    setenv("ORVELL_DEMO_MEMBER_EMAIL", member_email, 1);
    setenv("ORVELL_DEMO_MEMBER_PASSWORD", member_password, 1);
    // Seeding messages go to a string stream that is then discarded instead of the console.
    std::ostringstream seeding;
    ASSERT_TRUE(seed_demo(m_app->db(), seeding));

    // bind_api returns the port it chose for listen_port 0, and listen_after_bind then serves on
    // that already bound socket in the background thread.
    m_port = m_app->bind_api();
    ASSERT_GT(m_port, 0);
    m_thread = std::thread([this] { m_app->api().listen_after_bind(); });
    // Polls at most 200 times at 5 ms, about one second, before the assertion gives up.
    for (int i = 0; i < 200 && !m_app->api().is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_app->api().is_running());
}

void ServerTest::TearDown()
{
    if (m_app) {
        // stop makes listen_after_bind return so the join can finish; the App is destroyed only
        // after its thread has ended.
        m_app->api().stop();
        if (m_thread.joinable())
            m_thread.join();
        m_app.reset();
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::filesystem::remove_all(m_dir, ec);
}

Reply ServerTest::call_raw(const std::string& method, const std::string& path, const std::string& body,
    const std::string& token, const httplib::Headers& extra)
{
    // Each request uses a fresh client with a 30-second read timeout. A non-empty token becomes a
    // Bearer header. A method not listed below sends nothing, leaving result empty, which fails
    // the test.
    httplib::Client cli("127.0.0.1", m_port);
    cli.set_read_timeout(30, 0);
    cli.set_tcp_nodelay(true);
    httplib::Headers headers = extra;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    httplib::Result result { nullptr, httplib::Error::Unknown };
    const std::string type = "application/json";
    if (method == "GET")
        result = cli.Get(path.c_str(), headers);
    else if (method == "POST")
        result = cli.Post(path.c_str(), headers, body, type.c_str());
    else if (method == "PATCH")
        result = cli.Patch(path.c_str(), headers, body, type.c_str());
    else if (method == "DELETE")
        result = cli.Delete(path.c_str(), headers, body, type.c_str());
    else if (method == "OPTIONS")
        result = cli.Options(path.c_str(), headers);
    Reply reply;
    if (!result) {
        // On a transport failure, the test is marked failed but continues, getting status 0 and an
        // empty body.
        ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(result.error()) << ")";
        return reply;
    }
    reply.status = result->status;
    reply.raw = result->body;
    reply.headers = result->headers;
    if (!result->body.empty())
        reply.body = Json::parse(result->body, nullptr, false);
    return reply;
}

Reply ServerTest::call(const std::string& method, const std::string& path, const std::optional<Json>& body,
    const std::string& token, const httplib::Headers& extra)
{
    return call_raw(method, path, body ? body->dump() : std::string(), token, extra);
}

StreamedReply ServerTest::stream(const Json& body, const std::string& token)
{
    // Posts a chat completion and collects the body as it arrives, then splits it into lines. Each
    // "data: " line is parsed as one JSON chunk. body_complete is false when send returned no
    // result.
    httplib::Client cli("127.0.0.1", m_port);
    cli.set_read_timeout(60, 0);
    cli.set_tcp_nodelay(true);
    StreamedReply out;
    std::string buffer;
    httplib::Request req;
    req.method = "POST";
    req.path = "/api/chat/completions";
    req.headers = { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" } };
    req.body = body.dump();
    req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        out.raw.append(data, size);
        return true;
    };
    auto result = cli.send(req);
    out.body_complete = static_cast<bool>(result);
    out.status = result ? result->status : 0;
    if (result && !result->body.empty())
        out.raw += result->body;
    std::size_t start = 0;
    while (true) {
        auto nl = out.raw.find('\n', start);
        // Text after the last newline is never parsed; only complete lines count.
        if (nl == std::string::npos)
            break;
        std::string line = out.raw.substr(start, nl - start);
        start = nl + 1;
        // rfind at position 0 is a prefix test; lines without the prefix, such as blank
        // separators, are skipped.
        if (line.rfind("data: ", 0) == 0)
            out.chunks.push_back(Json::parse(line.substr(6)));
    }
    return out;
}

std::string ServerTest::login(const std::string& email, const std::string& password, bool remember)
{
    auto reply = call("POST", "/api/auth/login", Json { { "email", email }, { "password", password }, { "rememberMe", remember } });
    // Any status other than 200 fails the test, and the empty token returned then makes later
    // calls unauthenticated.
    EXPECT_EQ(reply.status, 200) << reply.raw;
    return reply.body.value("accessToken", "");
}

std::string ServerTest::admin_token()
{
    // Signs in once and reuses the token for the rest of the test; an empty token is retried on
    // the next call.
    if (m_admin_token.empty())
        m_admin_token = login(admin_email, admin_password);
    return m_admin_token;
}

std::string ServerTest::member_token()
{
    if (m_member_token.empty())
        m_member_token = login(member_email, member_password);
    return m_member_token;
}

static std::string id_of(Db& db, const char* email)
{
    return db.read([&] {
        auto st = db.prepare("SELECT id FROM users WHERE email = ?");
        st.bind_all(email);
        // Returns an empty string when no user has that email.
        return st.step() ? st.text(0) : std::string();
    });
}

std::string ServerTest::member_id() { return id_of(m_app->db(), member_email); }
std::string ServerTest::admin_id() { return id_of(m_app->db(), admin_email); }

// Returns the first column of the first row as an integer, or -1 when there is no row. An empty
// arg binds nothing, so an empty string cannot be passed as a parameter.
std::int64_t ServerTest::scalar(const std::string& sql, const std::string& arg)
{
    return m_app->db().read([&] {
        auto st = m_app->db().prepare(sql);
        if (!arg.empty())
            st.bind_all(arg);
        return st.step() ? st.int64(0) : std::int64_t { -1 };
    });
}

void ServerTest::exec(const std::string& sql, const std::string& arg)
{
    // Runs one statement inside a write, with the same empty-arg rule as scalar.
    m_app->db().write([&] {
        auto st = m_app->db().prepare(sql);
        if (!arg.empty())
            st.bind_all(arg);
        st.run();
    });
}

}
