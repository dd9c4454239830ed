#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace orvell::startup {

inline constexpr std::size_t config_stack_size = 8 * 1024 * 1024;

// Runs `task` on a new thread with a stack of `stack_size` bytes and waits for it. Answers an
// error text when that thread cannot be created; `task`'s own exceptions are its business.
std::optional<std::string> run_with_stack(std::size_t stack_size, const std::function<void()>& task);

// The stack size of the calling thread, or 0 when it cannot be read.
std::size_t current_thread_stack_size();

} // namespace orvell::startup
