/*
 * Stores each member's chat folders and conversations and answers chat completions as a
 * server-sent event stream built from a demo reply. Every folder and conversation query is
 * filtered by the authenticated user's id, so one member can neither see nor touch another's rows.
 * A completion is checked in order: request shape, then model, monthly limit and company balance
 * in one read. The route then hands a shared StreamState to a content provider that the HTTP
 * library calls repeatedly, once per piece. When a reply ends normally, its usage is booked in one
 * write through book_usage and book_credits, and the final event carries the cost and the new
 * balance.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "catalogue.h"
#include "demo_model.h"
#include "routes.h"

namespace orvell::server {

namespace {

// Limits counted in code points, passed to the string readers from the HTTP helpers.
constexpr std::size_t max_title = 500;
constexpr std::size_t max_model_key = 200;
constexpr std::size_t max_folder_name = 100;

// Reads columns in the order of conversation_columns. Parsing without exceptions means stored text
// that is not a JSON array comes back as an empty list instead of failing the request.
Json conversation_json(Statement& st, bool with_messages)
{
    Json out { { "id", st.text(0) }, { "title", st.text(1) }, { "model", st.text(2) },
        { "folderId", st.is_null(3) ? Json(nullptr) : Json(st.text(3)) }, { "createdAt", iso8601(st.int64(4)) },
        { "updatedAt", iso8601(st.int64(5)) } };
    if (with_messages) {
        Json messages = Json::parse(st.text(6), nullptr, false);
        out["messages"] = messages.is_array() ? std::move(messages) : Json::array();
    }
    return out;
}

// Ends with a space so a WHERE clause can be appended directly.
constexpr std::string_view conversation_columns
    = "SELECT id, title, model, folder_id, created_at, updated_at, messages FROM conversations ";

// Also serves as the ownership check: a conversation of another user answers 404, the same as a
// missing one.
Json load_conversation(Db& db, const std::string& user_id, const std::string& id)
{
    auto st = db.prepare(std::string(conversation_columns) + "WHERE user_id = ? AND id = ?");
    st.bind_all(user_id, id);
    if (!st.step())
        fail(404, "Conversation not found");
    return conversation_json(st, true);
}

bool folder_exists(Db& db, const std::string& user_id, const std::string& folder_id)
{
    auto st = db.prepare("SELECT 1 FROM folders WHERE id = ? AND user_id = ?");
    st.bind_all(folder_id, user_id);
    return st.step();
}

// Messages are kept whole as the client sent them; only their shape is checked.
std::string messages_text(const Json& body)
{
    auto it = body.find("messages");
    if (it == body.end() || it->is_null())
        return "[]";
    if (!it->is_array())
        fail(400, "\"messages\" must be a list");
    for (const auto& m : *it)
        if (!m.is_object())
            fail(400, "Every message must be an object");
    return dump(*it);
}

// An empty folderId means the top level, the same as null or absent.
std::optional<std::string> folder_field(const Json& body)
{
    auto value = optional_string(body, "folderId", 128);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

Json folder_json(Statement& st)
{
    return Json { { "id", st.text(0) }, { "name", st.text(1) }, { "createdAt", iso8601(st.int64(2)) } };
}

}

void register_conversation_routes(httplib::Server& server, Context& ctx)
{
    server.Get("/api/conversations/folders/list", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        Json list = ctx.db.read([&] {
            auto st = ctx.db.prepare(
                "SELECT id, name, created_at FROM folders WHERE user_id = ? ORDER BY created_at, rowid");
            st.bind_all(user.id);
            Json out = Json::array();
            while (st.step())
                out.push_back(folder_json(st));
            return out;
        });
        send_json(res, 200, list);
    }));

    server.Post("/api/conversations/folders", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        Json body = parse_object_body(req);
        std::string name = trim(require_string(body, "name", max_folder_name));
        if (name.empty())
            fail(400, "Folder name is required");
        // The id and timestamp are made outside the write and reused for the answer, so no
        // read-back is needed.
        std::string id = new_uuid();
        std::int64_t now = now_ms();
        ctx.db.write([&] {
            auto st = ctx.db.prepare("INSERT INTO folders (id, user_id, name, created_at) VALUES (?, ?, ?, ?)");
            st.bind_all(id, user.id, name, now);
            st.run();
        });
        send_json(res, 201, Json { { "id", id }, { "name", name }, { "createdAt", iso8601(now) } });
    }));

    server.Patch(R"(/api/conversations/folders/([^/]+))",
        guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
            CurrentUser user = authenticate(ctx, req);
            std::string id = req.matches[1];
            Json body = parse_object_body(req);
            std::string name = trim(require_string(body, "name", max_folder_name));
            if (name.empty())
                fail(400, "Folder name is required");
            Json folder = ctx.db.write([&] {
                auto st = ctx.db.prepare("UPDATE folders SET name = ? WHERE id = ? AND user_id = ?");
                st.bind_all(name, id, user.id);
                st.run();
                // No changed row covers both a missing folder and another user's folder, and both
                // answer 404. The read-back below can use the id alone because the update has
                // already proved ownership.
                if (ctx.db.changes() == 0)
                    fail(404, "Folder not found");
                auto get = ctx.db.prepare("SELECT id, name, created_at FROM folders WHERE id = ?");
                get.bind_all(id);
                get.step();
                return folder_json(get);
            });
            send_json(res, 200, folder);
        }));

    server.Delete(R"(/api/conversations/folders/([^/]+))",
        guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
            CurrentUser user = authenticate(ctx, req);
            std::string id = req.matches[1];
            std::int64_t moved = ctx.db.write([&] {
                if (!folder_exists(ctx.db, user.id, id))
                    fail(404, "Folder not found");
                auto unfile = ctx.db.prepare("UPDATE conversations SET folder_id = NULL WHERE user_id = ? AND folder_id = ?");
                unfile.bind_all(user.id, id);
                unfile.run();
                // Read right after the unfiling update, before the DELETE replaces the change
                // count, so the answer reports how many conversations moved to the top level.
                std::int64_t count = ctx.db.changes();
                auto del = ctx.db.prepare("DELETE FROM folders WHERE id = ? AND user_id = ?");
                del.bind_all(id, user.id);
                del.run();
                return count;
            });
            send_json(res, 200, Json { { "id", id }, { "deleted", true }, { "movedConversations", moved } });
        }));

    server.Get("/api/conversations", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        Json list = ctx.db.read([&] {
            // The messages column is selected but not used here; conversation_json skips it when
            // with_messages is false.
            auto st = ctx.db.prepare(std::string(conversation_columns) + "WHERE user_id = ? ORDER BY updated_at DESC, rowid DESC");
            st.bind_all(user.id);
            Json out = Json::array();
            while (st.step())
                out.push_back(conversation_json(st, false));
            return out;
        });
        send_json(res, 200, list);
    }));

    server.Post("/api/conversations", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        Json body = parse_object_body(req);
        // The client chooses the id, and it must be a single path segment so it can later be
        // addressed as /api/conversations/{id}. Ids only need to be unique per user, as the
        // existence check below shows.
        std::string id = require_string(body, "id", 128);
        if (!is_valid_id(id))
            fail(400, "\"id\" must be a single path segment");
        std::string title = optional_string(body, "title", max_title).value_or("New Conversation");
        std::string model = require_string(body, "model", max_model_key);
        std::string messages = messages_text(body);
        std::optional<std::string> folder = folder_field(body);
        std::int64_t now = now_ms();
        Json created = ctx.db.write([&] {
            auto exists = ctx.db.prepare("SELECT 1 FROM conversations WHERE user_id = ? AND id = ?");
            exists.bind_all(user.id, id);
            // A repeated id answers 409 instead of overwriting the stored conversation.
            if (exists.step())
                fail(409, "A conversation with this id already exists");
            // A folder deleted while the reply streamed must not cost the conversation: file it at the top level.
            if (folder && !folder_exists(ctx.db, user.id, *folder))
                folder.reset();
            auto st = ctx.db.prepare("INSERT INTO conversations (user_id, id, title, model, folder_id, messages, "
                                     "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            // A new conversation starts with equal created and updated times.
            st.bind_all(user.id, id, title, model, folder, messages, now, now);
            st.run();
            return load_conversation(ctx.db, user.id, id);
        });
        send_json(res, 201, created);
    }));

    server.Get(R"(/api/conversations/([^/]+))", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        std::string id = req.matches[1];
        send_json(res, 200, ctx.db.read([&] { return load_conversation(ctx.db, user.id, id); }));
    }));

    server.Patch(R"(/api/conversations/([^/]+))", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        std::string id = req.matches[1];
        Json body = parse_object_body(req);
        auto title = optional_string(body, "title", max_title);
        auto model = optional_string(body, "model", max_model_key);
        std::optional<std::string> messages;
        if (body.contains("messages"))
            messages = messages_text(body);
        // Whether folderId is present decides between keeping the folder (absent) and filing the
        // conversation anew (a folder id, or null or "" for the top level).
        bool move = body.contains("folderId");
        std::optional<std::string> folder = move ? folder_field(body) : std::nullopt;
        Json updated = ctx.db.write([&] {
            load_conversation(ctx.db, user.id, id);
            // Unlike creation, which quietly files at the top level, an edit that names a missing
            // folder fails with 404.
            if (move && folder && !folder_exists(ctx.db, user.id, *folder))
                fail(404, "Folder not found");
            // Only title, model or messages bump updated_at, so moving a conversation between
            // folders does not change its place in the list, which is sorted by updated_at. For
            // example, {"folderId": ""} sets folder_id to NULL and leaves updated_at as it was.
            bool content_changed = title || model || messages;
            // COALESCE keeps a column when its bound value is null, which is how fields absent
            // from the body stay unchanged.
            auto st = ctx.db.prepare(
                "UPDATE conversations SET title = COALESCE(?, title), model = COALESCE(?, model), "
                "messages = COALESCE(?, messages), folder_id = CASE WHEN ? THEN ? ELSE folder_id END, "
                "updated_at = CASE WHEN ? THEN ? ELSE updated_at END WHERE user_id = ? AND id = ?");
            st.bind_all(title, model, messages, move, folder, content_changed, now_ms(), user.id, id);
            st.run();
            return load_conversation(ctx.db, user.id, id);
        });
        send_json(res, 200, updated);
    }));

    server.Delete(R"(/api/conversations/([^/]+))", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        std::string id = req.matches[1];
        ctx.db.write([&] {
            auto st = ctx.db.prepare("DELETE FROM conversations WHERE user_id = ? AND id = ?");
            st.bind_all(user.id, id);
            st.run();
            if (ctx.db.changes() == 0)
                fail(404, "Conversation not found");
        });
        send_json(res, 200, Json { { "id", id }, { "deleted", true } });
    }));
}

namespace {

// What a finished reply booked, reported back to the client in the final event.
struct Booking {
    std::int64_t input_tokens;
    std::int64_t output_tokens;
    std::int64_t cost;
    std::int64_t balance;
};

// Credits of a reply: the model's prices per 1,000 tokens, rounded up to whole credits.
std::int64_t reply_cost(const CompanyModel& model, std::int64_t input_tokens, std::int64_t output_tokens)
{
    double exact = (static_cast<double>(input_tokens) * model.input_cost
                       + static_cast<double>(output_tokens) * model.output_cost)
        / 1000.0;
    return static_cast<std::int64_t>(std::ceil(exact - 1e-9));
}

// Records the usage row and the matching debit in one write, so the usage table and the balance
// cannot disagree. The debit goes through book_credits, so it may also trigger an auto-recharge,
// and the balance returned includes that. Nothing here checks the balance, so a reply can take it
// below zero; the route only refuses new replies once it is at or below zero.
Booking book_usage(Context& ctx, const CurrentUser& user, const CompanyModel& model, std::int64_t input_tokens,
    std::int64_t output_tokens)
{
    return ctx.db.write([&] {
        std::int64_t cost = reply_cost(model, input_tokens, output_tokens);
        auto st = ctx.db.prepare("INSERT INTO usage (company_id, user_id, model_key, input_tokens, output_tokens, cost, "
                                 "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        st.bind_all(user.company_id, user.id, model.key, input_tokens, output_tokens, cost, now_ms());
        st.run();
        std::int64_t balance = book_credits(ctx.db, user.company_id, "usage",
            "Chat usage - " + model.display_name + " (" + user.name + ")", -cost);
        return Booking { input_tokens, output_tokens, cost, balance };
    });
}

// Shared through a shared_ptr because the provider runs after the handler has returned. It keeps
// the stream's progress between calls: next is the index of the piece to send, and produced
// gathers the text sent so far for the output-token estimate.
struct StreamState {
    DemoReply reply;
    std::size_t next { 0 };
    std::int64_t input_tokens { 0 };
    std::string produced;
    CompanyModel model;
    CurrentUser user;
    int pace_ms { 0 };
};

// Wraps one chunk as a single server-sent "data:" line.
std::string line(const Json& chunk) { return "data: " + dump(chunk) + "\n"; }

}

void register_completion_routes(httplib::Server& server, Context& ctx)
{
    server.Post("/api/chat/completions", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        Json body = parse_object_body(req);
        std::string model_key = require_string(body, "model", max_model_key);
        auto messages = body.find("messages");
        if (messages == body.end() || !messages->is_array() || messages->empty())
            fail(400, "\"messages\" must be a non-empty list");
        std::int64_t input_tokens = 0;
        for (const auto& m : *messages) {
            if (!m.is_object() || !m.contains("role") || !m["role"].is_string() || !m.contains("content")
                || !m["content"].is_string())
                fail(400, "Every message needs a \"role\" and a \"content\" text");
            // Each message counts its estimated content tokens plus 4, so two messages estimated
            // at 10 and 20 give 38.
            input_tokens += estimate_tokens(m["content"].get<std::string>()) + 4;
        }

        // The checks run in this order: an unknown or unavailable model answers 400, a disabled
        // one 403, a user row that is gone 401, a spent monthly limit 429, and an empty balance
        // 402. The limit is tested before the reply's cost is known, so a member at 990 of 1,000
        // may still start a reply that costs 50 and end at 1,040.
        CompanyModel model = ctx.db.read([&] {
            auto found = find_company_model(ctx.db, user.company_id, model_key);
            if (!found || !found->available)
                fail(400, "Unknown model: " + model_key);
            if (!found->enabled)
                fail(403, found->display_name + " is disabled for your organisation");
            auto limit = ctx.db.prepare("SELECT u.token_limit_monthly, c.token_balance FROM users u JOIN companies c "
                                        "ON c.id = u.company_id WHERE u.id = ?");
            limit.bind_all(user.id);
            if (!limit.step())
                fail(401, "Your session has expired or is not valid. Please sign in again.");
            std::int64_t monthly_limit = limit.int64(0);
            if (used_this_month(ctx.db, user.id) >= monthly_limit)
                fail(429, "You have reached your monthly usage limit of " + std::to_string(monthly_limit)
                        + " QB tokens. Ask your administrator to raise it.");
            if (limit.int64(1) <= 0)
                fail(402, "Your organisation has no QB tokens left. Ask your administrator to purchase more.");
            return *found;
        });

        auto state = std::make_shared<StreamState>();
        state->reply = demo_reply(*messages, model.display_name);
        state->input_tokens = input_tokens;
        state->model = model;
        state->user = user;
        state->pace_ms = ctx.config.demo_pace_ms;

        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        // Exactly "text/event-stream": the HTTP library compresses every other text type when the
        // client accepts it, and a compressed reply reaches the browser only as a whole at its end.
        res.set_chunked_content_provider("text/event-stream",
            [&ctx, state](std::size_t, httplib::DataSink& sink) noexcept {
                try {
                    auto& s = *state;
                    // Returning false ends the response at once; nothing is booked for the pieces
                    // already sent.
                    if (ctx.stopping)
                        return false;
                    // The Cut and Error endings send only the first pieces_before_end pieces,
                    // while Done sends them all.
                    const bool ends_early = s.reply.ending != DemoReply::Ending::Done;
                    const std::size_t limit = ends_early ? s.reply.pieces_before_end : s.reply.pieces.size();
                    if (s.next < limit) {
                        // The pause comes before every piece except the first, so the first piece
                        // is sent without delay.
                        if (s.next > 0 && s.pace_ms > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(s.pace_ms));
                        const std::string& piece = s.reply.pieces[s.next++];
                        s.produced += piece;
                        std::string out = line(Json { { "content", piece } });
                        // A failed write, for example after the client has left, ends the stream,
                        // and no usage is booked.
                        return sink.write(out.data(), out.size());
                    }
                    if (s.reply.ending == DemoReply::Ending::Cut) {
                        // Let the pieces reach the client before the connection breaks; a reset
                        // that follows them at once makes the peer discard what it had buffered.
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        return false;
                    }
                    std::string out;
                    if (s.reply.ending == DemoReply::Ending::Error) {
                        out = line(Json { { "error", s.reply.error } });
                    } else {
                        // Only a normally finished reply is booked, with output tokens estimated
                        // from all the text sent; an Error ending books nothing.
                        Booking b = book_usage(ctx, s.user, s.model, s.input_tokens, estimate_tokens(s.produced));
                        out = line(Json { { "done", true },
                            { "usage",
                                { { "model", s.model.key }, { "inputTokens", b.input_tokens },
                                    { "outputTokens", b.output_tokens },
                                    { "totalTokens", b.input_tokens + b.output_tokens }, { "cost", b.cost },
                                    { "balance", b.balance } } } });
                    }
                    bool ok = sink.write(out.data(), out.size());
                    sink.done();
                    return ok;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "orvell-server: completion stream failed: %s\n", e.what());
                    std::string out = line(Json { { "error", "The reply could not be completed" } });
                    sink.write(out.data(), out.size());
                    sink.done();
                    return true;
                }
            });
    }));
}

}
