#pragma once

#include <span>
#include <string_view>

namespace orvell::bridge {

// The label of the only window; the grant below belongs to it.
inline constexpr std::string_view main_window_label = "main";

// Every command the pages of the main window may call, as "plugin:<group>|<command>".
std::span<const std::string_view> granted_commands();

bool is_granted(std::string_view command);

} // namespace orvell::bridge
