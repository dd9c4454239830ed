/*
 * Reads the command-line options into a Config, builds the App from it, seeds the demo
 * organisation when asked, binds the API listener and, if the App has one, the HTTPS listener,
 * then serves until a signal arrives. SIGINT and SIGTERM are blocked before any thread is started
 * here, so the threads created later inherit the mask and only the detached stopper thread,
 * waiting in sigwait, receives them. The main thread runs the API listener itself; once that
 * returns it stops and joins the HTTPS listener thread. Usage errors exit with 2 and startup
 * failures with 1.
 */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

#include "app.h"

using orvell::server::App;
using orvell::server::Config;

namespace {

// Exit status for bad options, kept apart from the 1 returned when the server itself cannot start.
constexpr int exit_usage = 2;

// Goes to stdout for --help and to stderr after an unknown option.
void usage(std::FILE* to)
{
    std::fputs("usage: orvell-server [options]\n"
               "  --listen HOST:PORT      API listener (default 127.0.0.1:7001); routes under /api\n"
               "  --db PATH               SQLite database file (default orvell.db)\n"
               "  --origin ORIGIN         page origin allowed by CORS; repeatable (default: the shell's\n"
               "                          and the page server's). The first one builds invitation links.\n"
               "  --tls-listen HOST:PORT  HTTPS listener for the release manifest\n"
               "  --tls-cert FILE         certificate (PEM) of the HTTPS listener\n"
               "  --tls-key FILE          private key (PEM) of the HTTPS listener\n"
               "  --releases DIR          folder holding latest.json, the published release manifest\n"
               "  --seed-demo             create the demo organisation in an empty database\n"
               "  --demo-pace-ms N        pause between two pieces of a demo reply (default 25, 0 = none)\n"
               "  --workers N             connections served at once per listener (default 64)\n",
        to);
}

// Splits at the last colon so bracketed IPv6 hosts work: "[::1]:7001" gives host "::1" and port
// 7001. A leading colon (empty host) is refused, and the port must use every character after the
// colon, so "7001x" fails. Port 0 is accepted. On false the caller exits, so a half-written host
// does not matter.
bool parse_host_port(const std::string& text, std::string& host, int& port)
{
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    try {
        std::size_t used = 0;
        // std::stoi throws on text that is not a number or does not fit an int; both land in the
        // catch below.
        port = std::stoi(text.substr(colon + 1), &used);
        return used == text.size() - colon - 1 && port >= 0 && port <= 65535;
    } catch (const std::exception&) {
        return false;
    }
}

// Accepts only text that is wholly a number within [min, max]; "64k" stops after two of three
// characters and is refused.
bool parse_count(const std::string& text, long min, long max, long& value)
{
    try {
        std::size_t used = 0;
        value = std::stol(text, &used);
        return used == text.size() && value >= min && value <= max;
    } catch (const std::exception&) {
        return false;
    }
}

// Splits the build-time origin list at commas and drops empty pieces, so "a,,b," gives "a" and
// "b". An empty list gives no origins.
std::vector<std::string> default_origins()
{
    std::vector<std::string> out;
    std::string all = ORVELL_DEFAULT_ORIGINS;
    std::size_t start = 0;
    // Uses <= so the piece after the last comma is still read; a trailing comma moves start past
    // the end, which ends the loop.
    while (start <= all.size()) {
        auto comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        if (comma > start)
            out.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}

int main(int argc, char** argv)
{
    Config config;
    // Decides after the loop whether the built-in origins apply; once any --origin is given they
    // are not used, and every further --origin is added to the list.
    bool origins_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the option's value by advancing i, so the loop skips it; a missing value ends
        // the process with the usage status.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orvell-server: %s needs a value\n", arg.c_str());
                std::exit(exit_usage);
            }
            return argv[++i];
        };
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--listen") {
            if (!parse_host_port(value(), config.listen_host, config.listen_port)) {
                std::fprintf(stderr, "orvell-server: --listen wants HOST:PORT\n");
                return exit_usage;
            }
        } else if (arg == "--tls-listen") {
            if (!parse_host_port(value(), config.tls_host, config.tls_port)) {
                std::fprintf(stderr, "orvell-server: --tls-listen wants HOST:PORT\n");
                return exit_usage;
            }
        } else if (arg == "--db") {
            config.db_path = value();
        } else if (arg == "--origin") {
            if (!origins_given)
                config.origins.clear();
            origins_given = true;
            config.origins.push_back(value());
        } else if (arg == "--tls-cert") {
            config.tls_cert = value();
        } else if (arg == "--tls-key") {
            config.tls_key = value();
        } else if (arg == "--releases") {
            config.releases_dir = value();
        } else if (arg == "--seed-demo") {
            config.seed_demo = true;
        } else if (arg == "--demo-pace-ms") {
            if (!parse_count(value(), 0, 60'000, n)) {
                std::fprintf(stderr, "orvell-server: --demo-pace-ms wants 0 to 60000\n");
                return exit_usage;
            }
            config.demo_pace_ms = static_cast<int>(n);
        } else if (arg == "--workers") {
            if (!parse_count(value(), 2, 4096, n)) {
                std::fprintf(stderr, "orvell-server: --workers wants 2 to 4096\n");
                return exit_usage;
            }
            config.workers = static_cast<std::size_t>(n);
        } else {
            std::fprintf(stderr, "orvell-server: unknown option %s\n", arg.c_str());
            usage(stderr);
            return exit_usage;
        }
    }
    if (!origins_given)
        config.origins = default_origins();

    // Signals go to one waiting thread, which stops the listeners.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking here, before App::create and the listener threads, is what lets sigwait in the
    // stopper see these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a client that has already closed then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<App> app;
    try {
        app = App::create(config);
        if (config.seed_demo)
            orvell::server::seed_demo(app->db(), std::cout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvell-server: %s\n", e.what());
        return 1;
    }

    // The bound port is returned and printed, so it is the value shown in the startup line rather
    // than config.listen_port.
    int port = app->bind_api();
    if (port < 0) {
        std::fprintf(stderr, "orvell-server: cannot listen on %s:%d\n", config.listen_host.c_str(), config.listen_port);
        return 1;
    }
    int tls_port = -1;
    if (app->tls()) {
        tls_port = app->bind_tls();
        if (tls_port < 0) {
            std::fprintf(stderr, "orvell-server: cannot listen on %s:%d\n", config.tls_host.c_str(), config.tls_port);
            return 1;
        }
    }

    // Captures locals by reference and is detached; it calls begin_shutdown once, on the first of
    // the two signals.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        app->begin_shutdown();
    });
    stopper.detach();

    std::thread tls_thread;
    if (app->tls()) {
        tls_thread = std::thread([&] { app->tls()->listen_after_bind(); });
        std::printf("orvell-server: release manifest on https://%s:%d/api/releases/latest.json\n",
            config.tls_host.c_str(), tls_port);
    }
    std::printf("orvell-server: listening on http://%s:%d/api\n", config.listen_host.c_str(), port);
    std::fflush(stdout);
    // Blocks until the API listener stops; the HTTPS listener is then stopped explicitly and its
    // thread joined before exiting with 0.
    app->api().listen_after_bind();
    if (app->tls())
        app->tls()->stop();
    if (tls_thread.joinable())
        tls_thread.join();
    return 0;
}
