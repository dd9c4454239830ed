/*
 * Builds the HTTP backend. create initialises libsodium, opens the database and seeds the model
 * catalogue, then builds the shared Context and installs the API routes on a plain listener. When
 * TLS settings are given, it adds a second listener that serves only health and the release
 * manifest. Both listeners get the same worker pool, body limit and handlers that turn exceptions
 * and bodiless errors into JSON errors. Binding is a separate step, in which bind_api and bind_tls
 * bind and widen the backlog. Shutdown marks the Context as stopping and stops both listeners.
 */
#include "app.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/socket.h>

#include <sodium.h>

#include "auth.h"
#include "routes.h"

namespace orvell::server {

namespace {

// The library listens with a backlog of 5, which drops connections when many clients arrive at
// once; listen() again on the bound socket to widen it.
template<typename Base>
class Listener : public Base {
public:
    using Base::Base;
    // Called only after a successful bind, when svr_sock_ is already a listening socket. The
    // second listen changes only its backlog.
    void widen_backlog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

using PlainListener = Listener<httplib::Server>;
using TlsListener = Listener<httplib::SSLServer>;

// Maps a status to the text used when a reply has no body. Unlisted statuses below 500 fall to the
// generic text: 401 gives "Request refused", and 503 gives "Internal server error".
const char* reason_text(int status)
{
    switch (status) {
    case 400: return "Bad request";
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 413: return "Request body is too large";
    case 414: return "Request address is too long";
    case 415: return "Unsupported media type";
    case 416: return "Range not satisfiable";
    default: return status >= 500 ? "Internal server error" : "Request refused";
    }
}

// httplib's set_header adds another entry with the same name instead of replacing one. Checking
// first keeps a header from appearing twice.
void set_header_once(httplib::Response& res, const char* key, const std::string& value)
{
    if (!res.has_header(key))
        res.set_header(key, value);
}

void configure_listener(httplib::Server& server, const Config& config)
{
    // Never fewer than two workers: a configured 0 or 1 becomes 2.
    std::size_t workers = std::max<std::size_t>(config.workers, 2);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_payload_max_length(config.max_body_bytes);
    server.set_keep_alive_max_count(100);
    server.set_tcp_nodelay(true);
    // The exception itself is dropped. The request is reported and the client receives a plain 500
    // JSON error.
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        report_internal_error(req, "exception outside a route");
        send_error(res, 500, "Internal server error");
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            // Only replies left empty and not streaming are filled in, so error bodies written by
            // routes and streamed replies stay as they are. For example, an unmatched path gets
            // 404 "Not found".
            if (res.body.empty() && !res.content_provider_)
                send_error(res, res.status, reason_text(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
}

}

App::App(Config config)
    : m_config(std::move(config))
{
}

// Does the same steps as the destructor. The stopping flag is set before the listeners stop, so
// code watching the Context sees shutdown first.
void App::begin_shutdown()
{
    m_ctx->stopping = true;
    m_api->stop();
    if (m_tls)
        m_tls->stop();
}

App::~App()
{
    m_ctx->stopping = true;
    m_api->stop();
    if (m_tls)
        m_tls->stop();
}

// The order matters. Hashing needs sodium_init, the Context holds a reference to the database
// opened before it, and routes are installed after the listener is configured.
std::unique_ptr<App> App::create(Config config)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    std::unique_ptr<App> app(new App(std::move(config)));
    app->m_db = Db::open(app->m_config.db_path);
    seed_catalogue(*app->m_db);
    app->m_ctx.reset(new Context { app->m_config, *app->m_db });
    app->m_api = std::make_unique<PlainListener>();
    configure_listener(*app->m_api, app->m_config);
    app->install_api_routes();
    // TLS is turned on by either a port or a host, and both certificate and key must then be
    // given.
    if (app->m_config.tls_port > 0 || !app->m_config.tls_host.empty()) {
        if (app->m_config.tls_cert.empty() || app->m_config.tls_key.empty())
            throw std::runtime_error("--tls-listen needs --tls-cert and --tls-key");
        auto tls = std::make_unique<TlsListener>(app->m_config.tls_cert.c_str(), app->m_config.tls_key.c_str());
        if (!tls->is_valid())
            throw std::runtime_error("the TLS certificate or key could not be loaded");
        app->m_tls = std::move(tls);
        configure_listener(*app->m_tls, app->m_config);
        app->install_tls_routes();
    }
    return app;
}

void App::install_api_routes()
{
    auto& server = *m_api;
    // Captured by reference. It refers into m_config, which lives as long as the App and its
    // listeners.
    const auto& origins = m_config.origins;

    // Adds CORS headers for every request from a listed origin. Requests other than OPTIONS then
    // go on to the routes whatever their origin. A preflight from an unlisted or absent origin
    // gets 403; otherwise it gets 204 with the allowed methods and headers.
    server.set_pre_routing_handler([&origins](const httplib::Request& req, httplib::Response& res) {
        std::string origin = req.get_header_value("Origin");
        bool allowed = !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
        if (allowed) {
            set_header_once(res, "Access-Control-Allow-Origin", origin);
            set_header_once(res, "Vary", "Origin");
        }
        if (req.method != "OPTIONS")
            return httplib::Server::HandlerResponse::Unhandled;
        if (!allowed) {
            send_error(res, 403, "Origin not allowed");
            return httplib::Server::HandlerResponse::Handled;
        }
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
        res.set_header("Access-Control-Max-Age", "600");
        return httplib::Server::HandlerResponse::Handled;
    });

    server.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, Json { { "ok", true } });
    });
    register_auth_routes(server, *m_ctx);
    register_model_routes(server, *m_ctx);
    register_conversation_routes(server, *m_ctx);
    register_completion_routes(server, *m_ctx);
    register_admin_routes(server, *m_ctx);
    register_credit_routes(server, *m_ctx);
}

void App::install_tls_routes()
{
    auto& server = *m_tls;
    server.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, Json { { "ok", true } });
    });
    // Answers 204 when no releases directory is set or the file cannot be opened. A file that is
    // not a JSON object fails with 500. A valid file is sent byte for byte as read, not
    // re-serialised.
    server.Get("/api/releases/latest.json", guarded([this](const httplib::Request&, httplib::Response& res) {
        if (m_config.releases_dir.empty()) {
            res.status = 204;
            return;
        }
        std::ifstream file(m_config.releases_dir + "/latest.json", std::ios::binary);
        if (!file) {
            res.status = 204;
            return;
        }
        std::ostringstream text;
        text << file.rdbuf();
        std::string manifest = text.str();
        Json parsed = Json::parse(manifest, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            fail(500, "The published release manifest is not a JSON object");
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        res.set_content(manifest, "application/json");
    }));
}

int App::bind_api()
{
    int port = m_config.listen_port;
    // A configured port that cannot be bound gives -1. With port 0 the library reports the port it
    // chose, or a failure value that is not positive.
    if (port == 0)
        port = m_api->bind_to_any_port(m_config.listen_host);
    else if (!m_api->bind_to_port(m_config.listen_host, port))
        port = -1;
    // The backlog is widened only after a successful bind, since it needs the bound socket.
    if (port > 0)
        static_cast<PlainListener&>(*m_api).widen_backlog();
    return port;
}

int App::bind_tls()
{
    // -1 means TLS was not configured in create.
    if (!m_tls)
        return -1;
    // With no TLS host configured, the TLS listener binds only to loopback.
    std::string host = m_config.tls_host.empty() ? "127.0.0.1" : m_config.tls_host;
    int port = m_config.tls_port;
    if (port == 0)
        port = m_tls->bind_to_any_port(host);
    else if (!m_tls->bind_to_port(host, port))
        port = -1;
    if (port > 0)
        static_cast<TlsListener&>(*m_tls).widen_backlog();
    return port;
}

}
