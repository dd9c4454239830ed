#pragma once

#include "pages/page_store.h"

namespace orvell::config {

// The content security policy the shell is built with. The page store widens it per HTML page.
pages::Policy configured_policy();

} // namespace orvell::config
