#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvell::bridge {

// The script injected at document start, before the pages' scripts. It defines
// `window.__ORVELL__ = { invoke, Channel }` and holds the per-run secret in a closure.
std::string bridge_script(std::string_view secret);

// The script the shell evaluates to hand one numbered channel message to the page.
std::string channel_delivery_script(std::string_view secret, std::uint32_t channel_id,
                                    std::string_view payload);

} // namespace orvell::bridge
