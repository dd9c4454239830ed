/*
 * Wires the program together: it fills a startup::Environment with the launch handler, update
 * settings, configuration builder and a window runner, then hands control to startup::run.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "bridge/grant.h"
#include "main/startup.h"
#include "pages/page_store.h"
#include "platform/host.h"

int main()
{
    using namespace orvell;
    // Only the exact value "1" turns this on. The time is wall-clock milliseconds since the epoch,
    // so it can be compared with timestamps taken outside the process.
    if (const char* bench = std::getenv("ORVELL_BENCH_STARTUP"); bench && std::string_view(bench) == "1") {
        auto now =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
        std::fprintf(stderr, "orvell-bench main %.3f\n", now.count());
    }
    startup::Environment environment;
    environment.launch_url = platform::launch_default_uri;
    environment.update_settings = config::built_in_update_settings();
    environment.build_config = config::build_config;
    environment.run_window = [](const config::BuiltInConfig& config, bridge::Bridge& bridge,
                                const std::vector<std::string>& scripts) -> std::optional<std::string> {
        const config::WindowSettings* window = config::find_window(config, bridge::main_window_label);
        if (!window)
            return std::string("the main window is missing from the configuration");
        const pages::PageSet& page_set = pages::embedded_page_set();
        platform::HostSetup setup{
            config, *window, bridge, scripts, [&page_set, &config](std::string_view path) {
                return pages::respond(page_set, path, config.policy, platform::private_origin);
            }};
        return platform::run_main_window(setup);
    };
    return startup::run(environment, std::cerr);
}
