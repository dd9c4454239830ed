#pragma once

#include <iosfwd>
#include <memory>

#include "http.h"

namespace orvell::server {

// Adds the seeded catalogue to an empty model table. Call once at start.
void seed_catalogue(Db& db);

// In an empty database: a company with credits, an administrator and a member. Accounts come from
// the ORVELL_DEMO_* environment variables; passwords left unset are drawn at random and printed here
// once. Answers false (and prints why) when the database already holds a company.
bool seed_demo(Db& db, std::ostream& out);

class App {
public:
    // Throws when the database cannot be opened or the TLS settings are unusable.
    static std::unique_ptr<App> create(Config config);
    ~App();

    Db& db() { return *m_db; }
    const Config& config() const { return m_config; }
    httplib::Server& api() { return *m_api; }
    httplib::Server* tls() { return m_tls.get(); }

    // Stops both listeners and cuts replies still streaming; safe from any thread.
    void begin_shutdown();

    // Binds the listeners; port 0 picks a free one. Answers the bound API port, or -1.
    int bind_api();
    int bind_tls();

private:
    explicit App(Config config);
    void install_api_routes();
    void install_tls_routes();

    Config m_config;
    std::unique_ptr<Db> m_db;
    std::unique_ptr<Context> m_ctx;
    std::unique_ptr<httplib::Server> m_api;
    std::unique_ptr<httplib::Server> m_tls;
};

}
