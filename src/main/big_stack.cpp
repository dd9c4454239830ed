/*
 * Runs a task on a pthread created with a chosen stack size and blocks until it finishes, and
 * reads the calling thread's stack size.
 */
#include "main/big_stack.h"

#include <pthread.h>

namespace orvell::startup {

namespace {

void* trampoline(void* argument)
{
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

} // namespace

std::optional<std::string> run_with_stack(std::size_t stack_size, const std::function<void()>& task)
{
    // Built before any pthread call so every failure path returns the same text; 8 * 1024 * 1024
    // reads "8MiB".
    const std::string failure =
        "unable to create thread with " + std::to_string(stack_size / (1024 * 1024)) + "MiB stack";
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return failure;
    pthread_t thread;
    // The const_cast only fits pthread's void* parameter; trampoline calls the task through a
    // const pointer, and the join below keeps it alive meanwhile.
    bool created =
        pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
        pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&task)) == 0;
    pthread_attr_destroy(&attributes);
    if (!created)
        return failure;
    pthread_join(thread, nullptr);
    return std::nullopt;
}

std::size_t current_thread_stack_size()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

} // namespace orvell::startup
