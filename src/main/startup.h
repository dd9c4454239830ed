#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "main/config.h"

namespace orvell::startup {

inline constexpr int exit_failure = 101;

// A service of the shell: registered first, started when the shell runs.
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    // Answers the reason when the service refuses its settings.
    virtual std::optional<std::string> start() = 0;
    virtual void register_commands(bridge::Bridge& bridge) = 0;
};

// Answers the updater commands with an error until the update service is built in; checks the
// manifest address when started.
class UpdateServicePlaceholder final : public Service {
public:
    explicit UpdateServicePlaceholder(config::UpdateSettings settings) : m_settings(std::move(settings)) {}
    std::string_view name() const override { return "updater"; }
    std::optional<std::string> start() override;
    void register_commands(bridge::Bridge& bridge) override;

private:
    config::UpdateSettings m_settings;
};

inline constexpr std::string_view insecure_endpoint_message =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view update_service_unavailable_message =
    "the update service is not available in this build";

struct Environment {
    std::function<std::optional<std::string>(const std::string& url)> launch_url;
    config::UpdateSettings update_settings;
    std::function<config::BuiltInConfig()> build_config;
    // Runs the shell's window until it closes; answers an error text when it cannot.
    std::function<std::optional<std::string>(const config::BuiltInConfig&, bridge::Bridge&,
                                             const std::vector<std::string>& scripts)>
        run_window;
};

// The whole start-up and run of the shell. Answers the process exit status; failure messages go
// to `errors`.
int run(const Environment& environment, std::ostream& errors) noexcept;

} // namespace orvell::startup
