// orvell-pageserver: the embedded page store over plain HTTP, answering every request exactly as
// the shell answers its private origin. Used by the browser tests.
#include "main/policy.h"
#include "pages/page_store.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace {

httplib::Server* running_server = nullptr;

extern "C" void on_signal(int)
{
    if (running_server)
        running_server->stop();
}

int usage()
{
    std::fputs("usage: orvell-pageserver [--listen HOST:PORT | --port PORT]\n"
               "       (default 127.0.0.1:7080; --port listens on 127.0.0.1; port 0 picks a free one)\n",
               stderr);
    return 2;
}

bool parse_listen(std::string_view text, std::string& host, int& port)
{
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    host = std::string(text.substr(0, colon));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string digits(text.substr(colon + 1));
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = 7080;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--listen" && i + 1 < argc) {
            if (!parse_listen(argv[++i], host, port))
                return usage();
        } else if (arg == "--port" && i + 1 < argc) {
            if (!parse_listen(std::string("127.0.0.1:") + argv[++i], host, port))
                return usage();
        } else {
            return usage();
        }
    }

    const orvell::pages::Policy policy = orvell::config::configured_policy();
    const orvell::pages::PageSet& set = orvell::pages::embedded_page_set();

    httplib::Server server;
    std::string origin;

    // The shell sends its bodies as they are; leave out transfer compression so that the browser
    // tests see the shell's responses byte for byte. The request is the server's own object.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Matched against the decoded path, which may hold line breaks that "." would not match.
    server.Get(R"([\s\S]*)", [&](const httplib::Request& req, httplib::Response& res) {
        orvell::pages::Response answer = orvell::pages::respond(set, req.target, policy, origin);
        res.status = answer.status;
        for (const auto& h : answer.headers)
            if (h.name != "Content-Type")
                res.set_header(h.name.c_str(), h.value);
        res.set_content(answer.body, std::string(answer.header("Content-Type")));
    });

    int bound = port == 0 ? server.bind_to_any_port(host.c_str()) : (server.bind_to_port(host.c_str(), port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "orvell-pageserver: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    origin = "http://" + authority + ":" + std::to_string(bound);

    running_server = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::printf("orvell-pageserver: listening on %s\n", origin.c_str());
    std::fflush(stdout);
    bool ok = server.listen_after_bind();
    running_server = nullptr;
    return ok ? 0 : 1;
}
