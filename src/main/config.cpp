/*
 * Assembles the built-in configuration: the product identity from build-time macros, a generated
 * default icon, the main window, the content policy, a grant for the main window copying every
 * command in the bridge's list, and the update settings.
 */
#include "main/config.h"

#include "bridge/grant.h"
#include "main/policy.h"

#if !defined(ORVELL_VERSION) || !defined(ORVELL_IDENTIFIER) || !defined(ORVELL_UPDATE_MANIFEST_URL) ||       \
    !defined(ORVELL_UPDATE_PUBLIC_KEY)
#error "the build must define the identity and update settings"
#endif

namespace orvell::config {

namespace {

// A plain mark in the product's colours: a light ring on a dark square.
Icon make_default_icon()
{
    Icon icon{};
    constexpr int side = static_cast<int>(icon_side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Coordinates are doubled and measured from the centre, so pixel centres land on odd
            // numbers. With side 32, pixel (27, 16) has dx 23, dy 1 and distance 530. That lies
            // inside the ring band of 196 to 576, which is radii 7 to 12 pixels.
            int dx = 2 * x + 1 - side;
            int dy = 2 * y + 1 - side;
            int distance = dx * dx + dy * dy;
            bool ring = distance >= 14 * 14 && distance <= 24 * 24;
            // Four bytes per pixel in RGBA order, rows from top to bottom.
            std::uint8_t* pixel = &icon[static_cast<std::size_t>((y * side + x) * 4)];
            pixel[0] = ring ? 0xe8 : 0x1b;
            pixel[1] = ring ? 0xe6 : 0x1d;
            pixel[2] = ring ? 0xf0 : 0x2b;
            pixel[3] = 0xff;
        }
    }
    return icon;
}

WindowSettings main_window()
{
    WindowSettings window;
    window.label = std::string(bridge::main_window_label);
    window.url = "index.html";
    window.title = "Orvell";
    window.width = 1280;
    window.height = 800;
    window.min_width = 960;
    window.min_height = 600;
    return window;
}

} // namespace

UpdateSettings built_in_update_settings()
{
    return {ORVELL_UPDATE_MANIFEST_URL, ORVELL_UPDATE_PUBLIC_KEY, InstallMode::Passive};
}

BuiltInConfig build_config()
{
    BuiltInConfig config;
    config.identity = {"Orvell", ORVELL_VERSION, ORVELL_IDENTIFIER, "quorbit-desktop", "", ""};
    config.default_icon = make_default_icon();
    config.windows.push_back(main_window());
    config.policy = configured_policy();
    Grant grant{std::string(bridge::main_window_label), {}};
    for (std::string_view command : bridge::granted_commands())
        grant.commands.emplace_back(command);
    config.grants.push_back(std::move(grant));
    config.updates = built_in_update_settings();
    return config;
}

const WindowSettings* find_window(const BuiltInConfig& config, std::string_view label)
{
    for (const auto& window : config.windows) {
        // The returned pointer points into config.windows and stays valid only while that config
        // lives unchanged.
        if (window.label == label)
            return &window;
    }
    return nullptr;
}

} // namespace orvell::config
