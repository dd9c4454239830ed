#pragma once

#include <string>

#include "http.h"

namespace orvell::server {

constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t long_session_ms = 30 * day_ms;
constexpr std::int64_t short_session_ms = day_ms;
constexpr std::int64_t invitation_lifetime_ms = 7 * day_ms;

// Argon2id in the libsodium string form (parameters and salt inside).
std::string hash_password(const std::string& password);
bool verify_password(const std::string& stored_hash, const std::string& password);

// Stores only the token's hash; answers the token itself. Call inside a write transaction.
std::string create_session(Db& db, const std::string& user_id, std::int64_t lifetime_ms);

Json user_json(const CurrentUser& user);

void register_auth_routes(httplib::Server& server, Context& ctx);

}
