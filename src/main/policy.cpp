/*
 * Lists each policy directive with its allowed sources; connect-src adds the build's API origin
 * and two external HTTPS API hosts.
 */
#include "main/policy.h"

#ifndef ORVELL_API_ORIGIN
#error "ORVELL_API_ORIGIN must be set by the build"
#endif

namespace orvell::config {

pages::Policy configured_policy()
{
    return {
        {"default-src", {"'self'"}},
        {"connect-src", {"'self'", ORVELL_API_ORIGIN, "https://api.openai.com", "https://api.anthropic.com"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'"}},
    };
}

} // namespace orvell::config
