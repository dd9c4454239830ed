#pragma once

#include "http.h"

namespace orvell::server {

void register_model_routes(httplib::Server& server, Context& ctx);
void register_conversation_routes(httplib::Server& server, Context& ctx);
void register_completion_routes(httplib::Server& server, Context& ctx);
void register_admin_routes(httplib::Server& server, Context& ctx);
void register_credit_routes(httplib::Server& server, Context& ctx);

// Credits used by the member since the start of this UTC month. Call with the database held.
std::int64_t used_this_month(Db& db, const std::string& user_id);

// Books credits into the company account with a transaction row; answers the new balance.
// Call inside a write transaction.
std::int64_t book_credits(Db& db, const std::string& company_id, const std::string& type,
    const std::string& description, std::int64_t amount);

}
