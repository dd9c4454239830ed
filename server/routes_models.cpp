/*
 * Serves the signed-in user's company view of the model catalogue over HTTP: listing models,
 * picking the default, switching single models on or off, and adding bundled OpenAI models. Each
 * handler is wrapped by guarded and does its database work inside ctx.db.read or ctx.db.write. The
 * list and sync answers both build rows from model_columns through model_json, so that query's
 * column order and the positions model_json reads must change together. A model's per-company
 * switch lives in company_models and falls back to the model's own default when the company has no
 * row.
 */
#include "catalogue.h"
#include "routes.h"

namespace orvell::server {

// Reads columns by position, 0 to 8, in the order model_columns selects them. The integer flags
// become booleans, so 0 is false and any other value is true.
static Json model_json(Statement& st)
{
    return Json { { "modelKey", st.text(0) }, { "displayName", st.text(1) }, { "provider", st.text(2) },
        { "inputCostPer1k", st.real(3) }, { "outputCostPer1k", st.real(4) }, { "contextWindow", st.int64(5) },
        { "category", st.text(6) }, { "enabled", st.int64(7) != 0 }, { "isAvailable", st.int64(8) != 0 } };
}

// The company id in the join is the first placeholder, so callers bind it first and then any
// placeholder they append. The trailing space lets a clause be concatenated directly. The LEFT
// JOIN keeps every model, and COALESCE takes the company's own setting when it has a row and the
// model's default otherwise.
static constexpr std::string_view model_columns
    = "SELECT m.model_key, m.display_name, m.provider, m.input_cost, m.output_cost, m.context_window, m.category, "
      "COALESCE(cm.enabled, m.enabled_by_default), m.is_available FROM models m "
      "LEFT JOIN company_models cm ON cm.model_key = m.model_key AND cm.company_id = ? ";

static std::string default_model_of(Db& db, const std::string& company_id)
{
    auto st = db.prepare("SELECT default_model FROM companies WHERE id = ?");
    st.bind_all(company_id);
    // A missing company row and a NULL default_model both yield an empty string.
    return st.step() ? st.optional_text(0).value_or("") : "";
}

void register_model_routes(httplib::Server& server, Context& ctx)
{
    server.Get("/api/models", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser user = authenticate(ctx, req);
        Json answer = ctx.db.read([&] {
            auto st = ctx.db.prepare(std::string(model_columns) + "ORDER BY m.position");
            st.bind_all(user.company_id);
            Json models = Json::array();
            while (st.step())
                models.push_back(model_json(st));
            // The default is read inside the same read callback as the list.
            return Json { { "models", models }, { "defaultModel", default_model_of(ctx.db, user.company_id) } };
        });
        send_json(res, 200, answer);
    }));

    server.Patch("/api/models/default", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json body = parse_object_body(req);
        std::string key = require_string(body, "defaultModel", 200);
        ctx.db.write([&] {
            auto model = find_company_model(ctx.db, admin.company_id, key);
            // An unavailable model gets the same 404 as an unknown key.
            if (!model || !model->available)
                fail(404, "Unknown model: " + key);
            // A model disabled for this company cannot become its default, so it has to be toggled
            // on first.
            if (!model->enabled)
                fail(400, "Enable " + model->display_name + " before making it the default");
            auto st = ctx.db.prepare("UPDATE companies SET default_model = ? WHERE id = ?");
            st.bind_all(key, admin.company_id);
            st.run();
        });
        send_json(res, 200, Json { { "defaultModel", key } });
    }));

    server.Patch(R"(/api/models/([^/]+)/toggle)", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        std::string key = req.matches[1];
        Json body = parse_object_body(req);
        bool enabled = require_bool(body, "enabled");
        ctx.db.write([&] {
            auto model = find_company_model(ctx.db, admin.company_id, key);
            if (!model || !model->available)
                fail(404, "Unknown model: " + key);
            // Upsert: the first toggle inserts the company's row, and later toggles overwrite
            // enabled on the (company_id, model_key) conflict.
            auto st = ctx.db.prepare("INSERT INTO company_models (company_id, model_key, enabled) VALUES (?, ?, ?) "
                                     "ON CONFLICT (company_id, model_key) DO UPDATE SET enabled = excluded.enabled");
            st.bind_all(admin.company_id, key, enabled);
            st.run();
        });
        send_json(res, 200, Json { { "modelKey", key }, { "enabled", enabled } });
    }));

    server.Post("/api/models/sync", guarded([&ctx](const httplib::Request& req, httplib::Response& res) {
        CurrentUser admin = require_admin(ctx, req);
        Json answer = ctx.db.write([&] {
            auto keys = add_missing_models(ctx.db, bundled_openai_models(), false);
            Json added = Json::array();
            for (const auto& key : keys) {
                // Binding follows placeholder order: company id for the join, then the key for the
                // WHERE clause.
                auto st = ctx.db.prepare(std::string(model_columns) + "WHERE m.model_key = ?");
                st.bind_all(admin.company_id, key);
                // A key whose query returns no row is skipped, so added holds only the models this
                // query finds.
                if (st.step())
                    added.push_back(model_json(st));
            }
            // The count covers every model whose provider is openai, not only the ones just added.
            auto count = ctx.db.prepare("SELECT COUNT(*) FROM models WHERE provider = 'openai'");
            count.step();
            return Json { { "added", added }, { "openaiModels", count.int64(0) } };
        });
        send_json(res, 200, answer);
    }));
}

}
