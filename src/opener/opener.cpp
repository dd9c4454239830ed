/*
 * Decides which URLs the shell may pass to the desktop's default handler and exposes that as the
 * "plugin:opener|open_url" bridge command. The page-side script from link_click_script turns
 * qualifying link clicks into that command, and open_url repeats the scheme check, so a URL the
 * script lets through is still refused here when it is out of scope. Accepted URLs go to the
 * injected launcher, or to a log file when the test variable is set.
 */
#include "opener/opener.h"

#include <cstdio>
#include <cstdlib>

#include "bridge/bridge.h"

namespace orvell::opener {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Test seam: when ORVELL_TEST_OPENER_LOG names a file, URLs are appended to it, one a line,
// instead of being launched, so tests can observe the opener without starting a browser.
std::optional<std::string> append_to_test_log(const char* path, const std::string& url)
{
    std::FILE* file = std::fopen(path, "a");
    if (!file)
        return std::string("cannot write the opener log");
    std::fprintf(file, "%s\n", url.c_str());
    std::fclose(file);
    return std::nullopt;
}

} // namespace

bool url_in_scope(std::string_view url)
{
    // URL schemes are case-insensitive; the rest of the address is the handler's business.
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (starts_with_ignoring_case(url, prefix))
            return true;
    }
    return false;
}

std::optional<std::string> Opener::open_url(const std::string& url) const
{
    // The scope check runs before the test-log seam, so the log only records URLs a real launch
    // would also receive. A URL holding a NUL byte is refused too, since a C-string reader such as
    // the log's fprintf would see only the part before it.
    if (!url_in_scope(url) || url.find('\0') != std::string::npos)
        return std::string(not_allowed_message);
    // The variable is read on every call, and an empty value counts as unset.
    if (const char* log = std::getenv("ORVELL_TEST_OPENER_LOG"); log && *log)
        return append_to_test_log(log, url);
    return m_launcher(url);
}

void Opener::register_commands(bridge::Bridge& bridge) const
{
    // The lambda captures `this`, so the Opener must outlive every use of the command. A missing
    // or non-string "url" is answered before open_url runs, and success replies with null.
    bridge.add("plugin:opener|open_url", [this](const bridge::Call& call) {
        auto url = call.args.find("url");
        if (url == call.args.end() || !url->is_string())
            return bridge::Reply::error("invalid args `url` for command `open_url`: expected a string");
        if (auto error = open_url(url->get<std::string>()))
            return bridge::Reply::error(*error);
        return bridge::Reply::value(nullptr);
    });
}

std::string_view link_click_script()
{
    // Acts only on primary clicks without meta or alt whose first enclosing anchor has an href;
    // composedPath lets links inside shadow trees count. A plain click on a same-tab link keeps
    // the page's own navigation, and only http, https, mailto and tel URLs are diverted.
    return R"JS((function () {
  'use strict';
  var api = window.__ORVELL__;
  if (!api) return;
  var invoke = api.invoke;
  var OPENABLE = { 'http:': true, 'https:': true, 'mailto:': true, 'tel:': true };

  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeName === 'A') return node.href ? node : null;
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (!OPENABLE[url.protocol]) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: link.href }).catch(function (e) { console.error(e); });
  });
})();
)JS";
}

} // namespace orvell::opener
