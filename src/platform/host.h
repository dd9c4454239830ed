#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/config.h"
#include "pages/page_store.h"

namespace orvell::bridge {
class Bridge;
}

namespace orvell::platform {

// Scheme and host of the pages' private origin on this platform.
inline constexpr std::string_view private_scheme = "orvell";
inline constexpr std::string_view private_host = "app";
inline constexpr std::string_view private_origin = "orvell://app";

struct HostSetup {
    const config::BuiltInConfig& config;
    const config::WindowSettings& window;
    bridge::Bridge& bridge;
    // Run at document start in every page, before the page's scripts, in this order.
    std::vector<std::string> scripts;
    // Answers one request of the private origin; `path` holds the path and any query.
    std::function<pages::Response(std::string_view path)> respond;
};

// Opens the main window and runs the window system's event loop until the window closes.
// Answers an error text when the window system, the window or the webview cannot be started.
std::optional<std::string> run_main_window(const HostSetup& setup);

// Hands a URL to the desktop's default handler.
std::optional<std::string> launch_default_uri(const std::string& url);

} // namespace orvell::platform
