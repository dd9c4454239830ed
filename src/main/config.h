/*
 * Declares the record the shell is configured from at start-up and the functions that build and
 * query it. BuiltInConfig gathers the identity, a default icon, window settings, the content
 * policy, per-window command grants and update settings. find_window looks a window up by its
 * label.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_store.h"

namespace orvell::config {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
};

struct WindowSettings {
    // Matched by find_window; the main window uses bridge::main_window_label.
    std::string label;
    std::string url; // a page of the page store
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focused = true;
    bool centered = false;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool file_drop = true;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool incognito = false;
    bool devtools = false;
};

// built_in_update_settings chooses Passive.
enum class InstallMode { Passive, Quiet, Basic };

struct UpdateSettings {
    std::string manifest_url;
    std::string public_key; // Base64 of a minisign public-key file
    InstallMode install_mode = InstallMode::Passive;
};

// Pairs a window label with the command names its pages may call.
struct Grant {
    std::string window_label;
    std::vector<std::string> commands;
};

// 32 × 32 pixels at four bytes each gives an array of 4096 bytes.
inline constexpr std::size_t icon_side = 32;
using Icon = std::array<std::uint8_t, icon_side * icon_side * 4>; // raw RGBA pixels

struct BuiltInConfig {
    Identity identity;
    // Value-initialised to all zero bytes until build_config fills it.
    Icon default_icon{};
    std::vector<WindowSettings> windows;
    pages::Policy policy;
    std::vector<Grant> grants;
    UpdateSettings updates;
};

// The update settings the executable was built with.
UpdateSettings built_in_update_settings();

// Builds the whole built-in configuration record. Run once, on the start-up worker thread.
BuiltInConfig build_config();

const WindowSettings* find_window(const BuiltInConfig& config, std::string_view label);

} // namespace orvell::config
