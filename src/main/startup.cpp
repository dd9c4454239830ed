/*
 * Drives start-up: it creates the services, builds the configuration on a thread with a larger
 * stack, and starts each service. It then registers commands on a fresh bridge and runs the window
 * with the injected scripts. Every failure becomes one line on the error stream and returns
 * exit_failure. 0 is returned only after the window runner reports no failure.
 */
#include "main/startup.h"

#include "bridge/script.h"
#include "main/big_stack.h"
#include "opener/opener.h"

namespace orvell::startup {

namespace {

class OpenerService final : public Service {
public:
    explicit OpenerService(opener::Launcher launcher) : m_opener(std::move(launcher)) {}
    std::string_view name() const override { return "opener"; }
    // Starting never refuses.
    std::optional<std::string> start() override { return std::nullopt; }
    void register_commands(bridge::Bridge& bridge) override { m_opener.register_commands(bridge); }

private:
    opener::Opener m_opener;
};

bool is_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> UpdateServicePlaceholder::start()
{
    if (!is_https(m_settings.manifest_url))
        return std::string(insecure_endpoint_message);
    return std::nullopt;
}

void UpdateServicePlaceholder::register_commands(bridge::Bridge& bridge)
{
    for (const char* command : {"plugin:updater|check", "plugin:updater|download",
                                "plugin:updater|download_and_install", "plugin:updater|install"}) {
        // Each updater command answers the unavailable error from the worker; bridge.add throws if
        // a name is not in the grant.
        bridge.add(
            command,
            [](const bridge::Call&) {
                return bridge::Reply::error(std::string(update_service_unavailable_message));
            },
            bridge::RunOn::Worker);
    }
}

int run(const Environment& environment, std::ostream& errors) noexcept
{
    try {
        // Services first, in this order: the URL opener, then the update service.
        std::vector<std::unique_ptr<Service>> services;
        services.push_back(std::make_unique<OpenerService>(environment.launch_url));
        services.push_back(std::make_unique<UpdateServicePlaceholder>(environment.update_settings));

        std::optional<config::BuiltInConfig> config;
        std::string config_error;
        // Exceptions are caught inside the task because one leaving the thread would not reach the
        // catch blocks of this function.
        auto thread_error = run_with_stack(config_stack_size, [&] {
            try {
                config = environment.build_config();
            } catch (const std::exception& e) {
                config_error = e.what();
            } catch (...) {
                config_error = "unknown error";
            }
        });
        // thread_error means the thread never ran. Otherwise an empty config means build_config
        // threw, and config_error says why.
        if (thread_error || !config) {
            errors << "error: failed to create the built-in configuration: "
                   << (thread_error ? *thread_error : config_error) << '\n';
            return exit_failure;
        }

        for (auto& service : services) {
            // Services start in list order, and the first refusal, such as a manifest URL that is
            // not https, ends start-up before the bridge exists.
            if (auto refusal = service->start()) {
                errors << "error while running the application: " << service->name() << ": " << *refusal
                       << '\n';
                return exit_failure;
            }
        }

        bridge::Bridge bridge(bridge::generate_secret());
        // The version is copied into the handler, so the handler does not depend on config after
        // this point.
        bridge.add("plugin:app|version", [version = config->identity.version](const bridge::Call&) {
            return bridge::Reply::value(version);
        });
        for (auto& service : services)
            service->register_commands(bridge);

        std::vector<std::string> scripts = {bridge::bridge_script(bridge.secret()),
                                            std::string(opener::link_click_script())};
        if (auto failure = environment.run_window(*config, bridge, scripts)) {
            errors << "error while running the application: " << *failure << '\n';
            return exit_failure;
        }
        return 0;
    } catch (const std::exception& e) {
        errors << "error while running the application: " << e.what() << '\n';
    } catch (...) {
        errors << "error while running the application: unknown error\n";
    }
    return exit_failure;
}

} // namespace orvell::startup
