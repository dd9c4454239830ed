#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvell::bridge {
class Bridge;
}

namespace orvell::opener {

inline constexpr std::string_view not_allowed_message = "Not allowed to open url";

// The opener's grant: URLs that match "mailto:*", "tel:*", "http://*" or "https://*".
bool url_in_scope(std::string_view url);

// Hands a URL to the desktop's default handler; answers an error text on failure.
using Launcher = std::function<std::optional<std::string>(const std::string& url)>;

class Opener {
public:
    explicit Opener(Launcher launcher) : m_launcher(std::move(launcher)) {}

    // Opens an in-scope URL; answers the error text otherwise.
    std::optional<std::string> open_url(const std::string& url) const;

    // Registers "plugin:opener|open_url" (argument "url").
    void register_commands(bridge::Bridge& bridge) const;

private:
    Launcher m_launcher;
};

// The link-click rule, injected before the pages' scripts.
std::string_view link_click_script();

} // namespace orvell::opener
