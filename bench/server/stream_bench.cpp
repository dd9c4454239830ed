// Streams many chat replies at once from a running orvell-server and prints what the clients saw.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// ok is set only when the request answered 200, a line with "done":true arrived, and the count of
// content lines equals the pieces asked for.
struct StreamResult {
    bool ok { false };
    double first_piece_ms { 0 };
    double total_ms { 0 };
    std::size_t pieces { 0 };
    std::size_t bytes { 0 };
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding. For 10 values, p=99 gives 0.99*9+0.5=9.41, which is index 9.
    // p=50 gives 5.0, which is index 5. p=100 always reads the largest value.
    std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

}

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PORT EMAIL PASSWORD STREAMS PIECES MODEL\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string email = argv[2], password = argv[3], model = argv[6];
    const int streams = std::atoi(argv[4]);
    const int pieces = std::atoi(argv[5]);
    // Zero or negative values, including atoi's 0 for non-numeric text, are refused here with exit
    // status 2.
    if (streams < 1 || streams > 2000 || pieces < 1 || pieces > 100000) {
        std::fprintf(stderr, "streams must be 1..2000 and pieces 1..100000\n");
        return 2;
    }

    httplib::Client login("127.0.0.1", port);
    auto signed_in = login.Post("/api/auth/login", json { { "email", email }, { "password", password } }.dump(),
        "application/json");
    if (!signed_in || signed_in->status != 200) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // A sign-in answer that lacks a string "accessToken" makes this conversion throw.
    const std::string token = json::parse(signed_in->body)["accessToken"];
    // Every client sends the same body. The check after send expects exactly `pieces` lines
    // mentioning "content" in the reply.
    const std::string body = json { { "model", model },
        { "messages", json::array({ { { "role", "user" }, { "content", "/bench " + std::to_string(pieces) } } }) } }
                                 .dump();

    std::vector<StreamResult> results(static_cast<std::size_t>(streams));
    // Counts every client plus the main thread. No request starts until main arrives, and the wall
    // clock starts right after that release.
    std::latch ready(streams + 1);
    std::mutex report;
    std::vector<std::thread> clients;
    for (int i = 0; i < streams; ++i) {
        // Each thread writes only its own slot of results, so those writes need no lock. The
        // report mutex only keeps failure lines on stderr from interleaving.
        clients.emplace_back([&, i] {
            StreamResult& r = results[static_cast<std::size_t>(i)];
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(120, 0);
            cli.set_tcp_nodelay(true);
            httplib::Request req;
            req.method = "POST";
            req.path = "/api/chat/completions";
            req.headers = { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" } };
            req.body = body;
            bool done = false;
            std::string pending;
            Clock::time_point start;
            // The stream can split a line across chunks. Bytes collect in pending and are matched
            // only once a full newline-terminated line is present; a trailing partial line stays
            // for the next chunk.
            req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
                // True only on the first non-empty chunk, so first_piece_ms is the time to the
                // first byte of the reply, not to the first counted piece.
                if (r.bytes == 0)
                    r.first_piece_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                r.bytes += size;
                pending.append(data, size);
                std::size_t nl;
                while ((nl = pending.find('\n')) != std::string::npos) {
                    std::string_view line(pending.data(), nl);
                    if (line.find("\"content\"") != std::string_view::npos)
                        ++r.pieces;
                    if (line.find("\"done\":true") != std::string_view::npos)
                        done = true;
                    pending.erase(0, nl + 1);
                }
                return true;
            };
            ready.arrive_and_wait();
            // start is set before send, so the receiver's first-piece time is measured from this
            // moment.
            start = Clock::now();
            auto res = cli.send(req);
            r.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            r.ok = res && res->status == 200 && done && r.pieces == static_cast<std::size_t>(pieces);
            if (!r.ok) {
                std::lock_guard lock(report);
                std::fprintf(stderr, "stream %d: %s, status %d, %zu pieces%s\n", i,
                    res ? "answered" : httplib::to_string(res.error()).c_str(), res ? res->status : 0, r.pieces,
                    done ? ", done" : "");
            }
        });
    }
    // The main thread's arrival releases every client at once.
    ready.arrive_and_wait();
    auto wall_start = Clock::now();
    for (auto& t : clients)
        t.join();
    double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - wall_start).count();

    std::vector<double> first, total;
    std::size_t ok = 0, all_pieces = 0, all_bytes = 0;
    // Failed streams are left out of every latency and throughput figure. They count only in the
    // completed line.
    for (const auto& r : results) {
        if (!r.ok)
            continue;
        ++ok;
        first.push_back(r.first_piece_ms);
        total.push_back(r.total_ms);
        all_pieces += r.pieces;
        all_bytes += r.bytes;
    }
    std::printf("streams            %d at once, %d pieces each, model %s\n", streams, pieces, model.c_str());
    std::printf("completed          %zu of %d\n", ok, streams);
    std::printf("first piece        median %.1f ms, p99 %.1f ms, max %.1f ms\n", percentile(first, 50),
        percentile(first, 99), percentile(first, 100));
    std::printf("whole reply        median %.1f ms, p99 %.1f ms\n", percentile(total, 50), percentile(total, 99));
    std::printf("wall time          %.1f ms\n", wall_ms);
    // Rates divide the successful streams' totals by the wall time of the whole run, not by
    // per-stream times.
    std::printf("throughput         %.0f pieces/s, %.2f MB/s\n", static_cast<double>(all_pieces) / (wall_ms / 1000.0),
        static_cast<double>(all_bytes) / (wall_ms / 1000.0) / 1e6);
    // Exits 1 when any stream failed, so scripts can tell a partial run from a full one.
    return ok == static_cast<std::size_t>(streams) ? 0 : 1;
}
