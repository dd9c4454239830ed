/*
 * Runs the built pageserver as a child process and checks that its HTTP answers match what respond
 * gives for the same embedded set, policy and origin. SetUp starts the server on port 0, reads the
 * first line of its standard output through a pipe to learn the real origin, and keeps the process
 * id. TearDown stops it with SIGTERM and expects a clean exit. Nonces differ on every response, so
 * bodies and policy headers are compared with their nonce digits masked.
 */
#include "main/policy.h"
#include "pages/page_store.h"
#include "support.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvell::pages {
namespace {

// Every response carries fresh nonces; compare the rest.
std::string without_nonces(const std::string& text)
{
    // Only the digits after "nonce=\"" or "'nonce-" are replaced, so a change to anything around
    // the nonce still fails the comparison.
    static const std::regex nonce("(nonce=\"|'nonce-)[0-9]+");
    return std::regex_replace(text, nonce, "$1N");
}

// The real orvell-pageserver on an ephemeral loopback port.
class PageServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes into the pipe, and the child closes its copy of the
        // read end.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {ORVELL_PAGESERVER, "--listen", "127.0.0.1:0", nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, ORVELL_PAGESERVER, &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the write end so that, if the child dies before printing, read reaches
        // end of file instead of blocking.
        close(fds[1]);

        std::string line;
        char c;
        // Reads one byte at a time and stops at the first newline, so nothing the server prints
        // later is consumed.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(fds[0]);
        const std::string marker = "listening on ";
        auto at = line.find(marker);
        ASSERT_NE(at, std::string::npos) << line;
        m_origin = line.substr(at + marker.size());
        ASSERT_TRUE(m_origin.starts_with("http://127.0.0.1:")) << m_origin;
    }

    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            // SIGTERM is expected to produce a normal exit with status 0, not death by the signal.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }

    httplib::Result get(const std::string& target, httplib::Headers headers = {})
    {
        // A new client for each request keeps connections from one target from affecting the next.
        httplib::Client client(m_origin);
        return client.Get(target.c_str(), headers);
    }

    pid_t m_pid = -1;
    std::string m_origin;
};

TEST_F(PageServer, AnswersExactlyAsTheStoreDoes)
{
    const PageSet& set = embedded_page_set();
    const Policy policy = config::configured_policy();
    // The targets include malformed percent escapes and encoded CR, LF and NUL, and every stored
    // key is added below.
    std::vector<std::string> targets = {"/", "/chat", "/chat/?x=1", "/login.webp", "/templates/abc/edit",
                                        "/%ff%fe", "/no/such.txt", "/a%0Ab", "/a%0D%0Ab%00"};
    for (const Entry& e : set.entries)
        targets.emplace_back(e.key);

    for (const auto& target : targets) {
        Response expected = respond(set, target, policy, m_origin);
        auto res = get(target, {{"Accept-Encoding", "br, gzip, deflate"}});
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, expected.status) << target;
        EXPECT_EQ(without_nonces(res->body), without_nonces(expected.body)) << target;
        EXPECT_EQ(res->get_header_value("Content-Type"), expected.header("Content-Type")) << target;
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), m_origin) << target;
        // The client offers br and gzip, yet the body must come back unencoded and equal to what
        // the store returns.
        EXPECT_FALSE(res->has_header("Content-Encoding")) << target;
        EXPECT_EQ(without_nonces(res->get_header_value("Content-Security-Policy")),
                  without_nonces(std::string(expected.header("Content-Security-Policy"))))
            << target;
    }
}

TEST_F(PageServer, NotFoundPageNonceMatchesItsBody)
{
    if (!embedded_page_set().find("/404.html"))
        GTEST_SKIP() << "the embedded page set has no not-found page";
    auto res = get("/404");
    ASSERT_TRUE(res);
    auto styles = testing::parse_policy(res->get_header_value("Content-Security-Policy"))["style-src"];
    ASSERT_FALSE(styles.empty());
    // The nonce must be the last style-src token, and the body must hold the same value.
    const std::string& last = styles.back();
    ASSERT_TRUE(last.starts_with("'nonce-")) << last;
    std::string nonce = last.substr(7, last.size() - 8);
    EXPECT_NE(res->body.find("nonce=\"" + nonce + "\""), std::string::npos);
}

TEST_F(PageServer, DoesNotDecodeThePathBeforeTheStore)
{
    // "%2F" must reach the resolver encoded: "/chat%2F" is "/chat/" after decoding, which finds nothing
    // but the root page, whereas a server that decoded it first would strip the slash and serve "/chat".
    const PageSet& set = embedded_page_set();
    if (!set.find("/chat.html"))
        GTEST_SKIP() << "the embedded page set is the placeholder";
    auto res = get("/chat%2F");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, respond(set, "/", config::configured_policy(), m_origin).body);
}

} // namespace
} // namespace orvell::pages
