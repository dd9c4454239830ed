/*
 * Runs the real server executable as a child process to check behaviour seen only from outside:
 * demo seeding with generated passwords, exit code 0 on SIGTERM even mid-stream, origin flags
 * driving CORS preflights, and refusal of bad flags. Child forks and execs the binary with stdout
 * and stderr joined on one pipe. Tests read that output to learn the port from the "listening on"
 * line. ReleaseTest instead reuses the in-process ServerTest fixture, adding a TLS listener and a
 * release folder, to check how the update manifest is served.
 */
#include <csignal>
#include <fstream>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include "server_fixture.h"

namespace orvell::server::test {
namespace {

// The orvell-server executable, run as a child with its output read line by line.
class Child {
public:
    // One pipe carries both stdout and stderr. In the child, the write end replaces fds 1 and 2,
    // the given environment strings are added, and the server binary is exec'd; exit code 127
    // means exec failed. The parent keeps only the read end, wrapped as a FILE* for line reads.
    Child(std::vector<std::string> args, std::vector<std::string> env)
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            for (auto& e : env)
                putenv(e.data());
            std::vector<char*> argv { const_cast<char*>(ORVELL_SERVER_EXE) };
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ORVELL_SERVER_EXE, argv.data());
            _exit(127);
        }
        // The parent must close its write end, or fgets would never see end of file after the
        // child exits, and read_until and wait_exit would block.
        close(out[1]);
        m_out = fdopen(out[0], "r");
    }
    ~Child()
    {
        // If the test never waited on the child, it is killed with SIGKILL and reaped, so no
        // process or zombie outlives the test.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            fclose(m_out);
    }
    // Reads until a line contains needle; answers that line, or "" at the end of the output.
    std::string read_until(const std::string& needle)
    {
        char buf[4096];
        // Reads in pieces of up to 4095 bytes that end at a newline. Every piece is appended to
        // m_output, so output() shows everything read so far, including the lines before the
        // match.
        while (fgets(buf, sizeof buf, m_out)) {
            m_output += buf;
            if (std::string(buf).find(needle) != std::string::npos)
                return buf;
        }
        return {};
    }
    // Reaps the child first, then drains whatever output is still in the pipe. A normal exit code
    // passes through unchanged. Death by a signal becomes 128 plus the signal number, so SIGSEGV
    // (11) gives 139; RefusesBadFlags uses this to tell a crash from a refusal.
    int wait_exit()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        char buf[4096];
        while (fgets(buf, sizeof buf, m_out))
            m_output += buf;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // SIGTERM asks the server to shut down by itself; the tests then expect exit code 0 from
    // wait_exit.
    void terminate() { kill(m_pid, SIGTERM); }
    const std::string& output() const { return m_output; }

private:
    pid_t m_pid { -1 };
    FILE* m_out { nullptr };
    bool m_reaped { false };
    std::string m_output;
};

int port_in(const std::string& line)
{
    auto colon = line.rfind(':');
    return colon == std::string::npos ? -1 : std::atoi(line.c_str() + colon + 1);
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id plus the test name give each test its own folder, and any leftover from
        // an earlier run is removed before use.
        m_dir = std::filesystem::temp_directory_path() / ("orvell-process-test-" + std::to_string(getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(ProcessTest, SeedsTheDemoOnceWithRandomPasswordsAndStopsOnSigterm)
{
    std::string db = (m_dir / "demo.db").string();
    // The admin password is empty while the member password is set, so the test can check that
    // only the generated admin password is printed.
    std::vector<std::string> env { "ORVELL_DEMO_ADMIN_EMAIL=boss@demo.test", "ORVELL_DEMO_ADMIN_PASSWORD=",
        "ORVELL_DEMO_MEMBER_EMAIL=staff@demo.test", "ORVELL_DEMO_MEMBER_PASSWORD=staff-secret" };
    std::string admin_password;
    {
        Child server({ "--listen", "127.0.0.1:0", "--db", db, "--seed-demo", "--demo-pace-ms", "0" }, env);
        std::string admin_line = server.read_until("boss@demo.test");
        auto at = admin_line.find("password: ");
        ASSERT_NE(at, std::string::npos) << server.output();
        // Takes the text after "password: " up to the next space, or the rest of the line if no
        // space follows.
        admin_password = admin_line.substr(at + 10, admin_line.find(' ', at + 10) - at - 10);
        EXPECT_GE(admin_password.size(), 16u);
        EXPECT_EQ(server.read_until("staff@demo.test").find("staff-secret"), std::string::npos)
            << "a password from the environment must not be echoed";
        // Port 0 was requested, so the real port is known only from this output line.
        int port = port_in(server.read_until("listening on"));
        ASSERT_GT(port, 0) << server.output();

        httplib::Client cli("127.0.0.1", port);
        auto health = cli.Get("/api/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        EXPECT_EQ(Json::parse(health->body), Json({ { "ok", true } }));
        Json login { { "email", "boss@demo.test" }, { "password", admin_password } };
        auto signed_in = cli.Post("/api/auth/login", login.dump(), "application/json");
        ASSERT_TRUE(signed_in);
        EXPECT_EQ(signed_in->status, 200);
        Json member { { "email", "staff@demo.test" }, { "password", "staff-secret" } };
        EXPECT_EQ(cli.Post("/api/auth/login", member.dump(), "application/json")->status, 200);

        server.terminate();
        EXPECT_EQ(server.wait_exit(), 0) << server.output();
    }
    {
        // A second start on the same database must report that it already holds data.
        Child again({ "--listen", "127.0.0.1:0", "--db", db, "--seed-demo" }, env);
        ASSERT_GT(port_in(again.read_until("listening on")), 0);
        // output() holds only what was read up to the listening line, so these checks cover the
        // startup messages printed before it.
        EXPECT_EQ(again.output().find(admin_password), std::string::npos) << "passwords are shown only once";
        EXPECT_NE(again.output().find("already holds"), std::string::npos) << again.output();
        again.terminate();
        EXPECT_EQ(again.wait_exit(), 0);
    }
}

TEST_F(ProcessTest, SigtermEndsRepliesStillStreaming)
{
    std::vector<std::string> env { "ORVELL_DEMO_ADMIN_EMAIL=boss@demo.test", "ORVELL_DEMO_ADMIN_PASSWORD=boss-secret",
        "ORVELL_DEMO_MEMBER_EMAIL=staff@demo.test", "ORVELL_DEMO_MEMBER_PASSWORD=staff-secret" };
    // at one piece per second this reply would run for 17 minutes
    Child server({ "--listen", "127.0.0.1:0", "--db", (m_dir / "slow.db").string(), "--seed-demo", "--demo-pace-ms",
                     "1000" },
        env);
    int port = port_in(server.read_until("listening on"));
    ASSERT_GT(port, 0) << server.output();
    httplib::Client cli("127.0.0.1", port);
    Json login { { "email", "staff@demo.test" }, { "password", "staff-secret" } };
    std::string token = Json::parse(cli.Post("/api/auth/login", login.dump(), "application/json")->body)["accessToken"];

    // The promise is fulfilled on the first received piece, so SIGTERM is sent only once the reply
    // is really streaming. told prevents a second set_value, which would throw.
    std::promise<void> first_piece;
    auto streaming = std::async(std::launch::async, [&] {
        httplib::Client streamer("127.0.0.1", port);
        httplib::Request req;
        req.method = "POST";
        req.path = "/api/chat/completions";
        req.headers = { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" } };
        req.body = R"({"model":"gpt-5.2","messages":[{"role":"user","content":"/bench 1000"}]})";
        bool told = false;
        std::string received;
        req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
            received.append(data, size);
            if (!told) {
                told = true;
                first_piece.set_value();
            }
            return true;
        };
        streamer.send(req);
        return received;
    });
    first_piece.get_future().wait();
    server.terminate();
    // Exit code 0 while the reply is far from finished shows that shutdown does not wait for the
    // stream to end.
    EXPECT_EQ(server.wait_exit(), 0) << server.output();
    std::string received = streaming.get();
    // No "done" chunk in what arrived shows the stream was cut short rather than completed.
    EXPECT_EQ(received.find("\"done\""), std::string::npos);
}

TEST_F(ProcessTest, OriginFlagsReplaceTheDefaultOrigins)
{
    // Sends a CORS preflight for a POST carrying authorization and content-type headers, and
    // returns its status, or 0 if no answer arrived.
    auto preflight = [](int port, const std::string& origin) {
        httplib::Client cli("127.0.0.1", port);
        auto res = cli.Options("/api/conversations", { { "Origin", origin }, { "Access-Control-Request-Method", "POST" },
                                                      { "Access-Control-Request-Headers", "authorization,content-type" } });
        return res ? res->status : 0;
    };
    {
        Child defaults({ "--listen", "127.0.0.1:0", "--db", (m_dir / "a.db").string() }, {});
        int port = port_in(defaults.read_until("listening on"));
        ASSERT_GT(port, 0) << defaults.output();
        // Without --origin, the app scheme and the loopback address on port 7080 are accepted, but
        // localhost on the same port is not.
        EXPECT_EQ(preflight(port, "orvell://app"), 204);
        EXPECT_EQ(preflight(port, "http://127.0.0.1:7080"), 204);
        EXPECT_EQ(preflight(port, "http://localhost:7080"), 403);
    }
    {
        Child configured({ "--listen", "127.0.0.1:0", "--db", (m_dir / "b.db").string(), "--origin",
                             "https://one.test", "--origin", "https://two.test" },
            {});
        int port = port_in(configured.read_until("listening on"));
        ASSERT_GT(port, 0) << configured.output();
        EXPECT_EQ(preflight(port, "https://one.test"), 204);
        EXPECT_EQ(preflight(port, "https://two.test"), 204);
        // Once --origin is given, the defaults are replaced: the app origin accepted above is now
        // refused.
        EXPECT_EQ(preflight(port, "orvell://app"), 403);
    }
}

TEST_F(ProcessTest, RefusesBadFlags)
{
    for (std::vector<std::string> args : { std::vector<std::string> { "--listen", "nonsense" },
             { "--demo-pace-ms", "-3" }, { "--frobnicate" }, { "--db" },
             { "--tls-listen", "127.0.0.1:0" } }) {
        // Each case gets a valid --db appended, so the database path is not what the server
        // refuses.
        args.push_back("--db");
        args.push_back((m_dir / "x.db").string());
        Child server(args, {});
        int status = server.wait_exit();
        EXPECT_NE(status, 0) << args[0];
        // A status below 128 means the process exited by itself rather than dying on a signal,
        // under wait_exit's encoding.
        EXPECT_LT(status, 128) << "crashed on " << args[0];
    }
}

// Adds a TLS listener and a release folder to the fixture. adjust runs inside ServerTest::SetUp
// before the App is created, so the certificate must exist by then.
class ReleaseTest : public ServerTest {
protected:
    void adjust(Config& config) override
    {
        m_releases = std::filesystem::temp_directory_path() / ("orvell-releases-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_releases);
        std::string cert = (m_releases / "cert.pem").string(), key = (m_releases / "key.pem").string();
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + key
            + " -out " + cert + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        config.tls_host = "127.0.0.1";
        // Port 0 lets bind_tls pick a free port, which fetch learns on its first call.
        config.tls_port = 0;
        config.tls_cert = cert;
        config.tls_key = key;
        config.releases_dir = m_releases.string();
    }
    void TearDown() override
    {
        // The TLS server is stopped and its thread joined before the base TearDown destroys the
        // App it uses; the release folder is removed last.
        if (m_app && m_app->tls())
            m_app->tls()->stop();
        if (m_tls_thread.joinable())
            m_tls_thread.join();
        ServerTest::TearDown();
        std::filesystem::remove_all(m_releases);
    }
    httplib::Result fetch()
    {
        // Starts the TLS listener lazily on the first fetch and polls until it runs; unlike the
        // fixture's API startup, this wait has no limit.
        if (m_tls_port == 0) {
            m_tls_port = m_app->bind_tls();
            m_tls_thread = std::thread([this] { m_app->tls()->listen_after_bind(); });
            while (!m_app->tls()->is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        httplib::SSLClient cli("127.0.0.1", m_tls_port);
        // The certificate is self-signed, so verification is turned off for the client.
        cli.enable_server_certificate_verification(false);
        return cli.Get("/api/releases/latest.json");
    }
    std::filesystem::path m_releases;
    std::thread m_tls_thread;
    int m_tls_port { 0 };
};

TEST_F(ReleaseTest, ManifestIsServedOverHttpsFromTheReleaseFolder)
{
    auto none = fetch();
    ASSERT_TRUE(none) << httplib::to_string(none.error());
    // With no latest.json in the folder, the endpoint answers 204.
    EXPECT_EQ(none->status, 204);

    std::string manifest = R"({"version":"0.1.4","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","platforms":{"windows-x86_64":{"url":"https://example.test/o.zip","signature":"c2ln"}}})";
    std::ofstream(m_releases / "latest.json") << manifest;
    auto published = fetch();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->status, 200);
    // The body must equal the file byte for byte.
    EXPECT_EQ(published->body, manifest);
    EXPECT_EQ(published->get_header_value("Content-Type"), "application/json");

    std::ofstream(m_releases / "latest.json") << "{ not json";
    auto broken = fetch();
    ASSERT_TRUE(broken);
    // A file that is not valid JSON yields 500, so the server checks the manifest before sending
    // it.
    EXPECT_EQ(broken->status, 500);
}

}
}
