/*
 * Holds two fixed model lists and copies them into the models table, and answers per-company
 * lookups that join the global row with a company's own setting. add_missing_models appends rows
 * after the highest existing position and skips keys already present, so calling it again adds
 * nothing twice and leaves existing rows and their order untouched. find_company_model lets a
 * company's own enabled flag, when it has one, replace the model's default. Neither function
 * locks, so callers run them inside Db::write or Db::read.
 */
#include "catalogue.h"

#include <string>
#include <vector>

namespace orvell::server {

// Prices in credits (40,000 credits = 1 EUR) per 1,000 tokens.
static const CatalogueModel seeded[] = {
    { "claude-opus-4-6", "Claude Opus 4.6", "anthropic", 184, 920, 200'000, "Chat", true },
    { "claude-sonnet-4-6", "Claude Sonnet 4.6", "anthropic", 110, 552, 1'000'000, "Chat", true },
    { "claude-haiku-4-5", "Claude Haiku 4.5", "anthropic", 37, 184, 200'000, "Chat", true },
    { "gpt-5.2", "GPT-5.2", "openai", 64, 515, 400'000, "Chat", true },
    { "gpt-5-mini", "GPT-5 mini", "openai", 9, 74, 400'000, "Chat", true },
    { "gpt-5-nano", "GPT-5 nano", "openai", 2, 15, 400'000, "Chat", true },
    { "o3", "o3", "openai", 74, 295, 200'000, "Reasoning", false },
    { "gpt-image-1", "GPT Image 1", "openai", 184, 1472, 0, "Image Generation", false },
    { "text-embedding-3-large", "Text Embedding 3 Large", "openai", 5, 0, 8'192, "Embeddings", false },
    { "gemini-3-pro", "Gemini 3 Pro", "google", 74, 442, 1'048'576, "Chat", true },
    { "gemini-2.5-flash", "Gemini 2.5 Flash", "google", 11, 92, 1'048'576, "Chat", true },
    { "gemini-2.5-flash-lite", "Gemini 2.5 Flash-Lite", "google", 4, 15, 1'048'576, "Chat", false },
};

// Keys here that are already in the table, such as those shared with the seeded list, are skipped
// by add_missing_models, so the database keeps its existing values for them.
static const CatalogueModel openai_bundle[] = {
    { "gpt-5.2", "GPT-5.2", "openai", 64, 515, 400'000, "Chat", true },
    { "gpt-5-mini", "GPT-5 mini", "openai", 9, 74, 400'000, "Chat", true },
    { "gpt-5-nano", "GPT-5 nano", "openai", 2, 15, 400'000, "Chat", true },
    { "gpt-4.1", "GPT-4.1", "openai", 74, 295, 1'047'576, "Chat", false },
    { "gpt-4.1-mini", "GPT-4.1 mini", "openai", 15, 59, 1'047'576, "Chat", false },
    { "o3", "o3", "openai", 74, 295, 200'000, "Reasoning", false },
    { "o4-mini", "o4-mini", "openai", 41, 162, 200'000, "Reasoning", false },
    { "gpt-5-search-api", "GPT-5 Search", "openai", 46, 368, 400'000, "Search", false },
    { "gpt-image-1", "GPT Image 1", "openai", 184, 1472, 0, "Image Generation", false },
    { "gpt-realtime", "GPT Realtime", "openai", 147, 589, 32'000, "Realtime", false },
    { "gpt-4o-mini-tts", "GPT-4o mini TTS", "openai", 22, 442, 2'000, "Text to Speech", false },
    { "gpt-4o-transcribe", "GPT-4o Transcribe", "openai", 92, 368, 16'000, "Speech to Text", false },
    { "gpt-5-codex", "GPT-5 Codex", "openai", 46, 368, 400'000, "Codex", false },
    { "text-embedding-3-large", "Text Embedding 3 Large", "openai", 5, 0, 8'192, "Embeddings", false },
    { "text-embedding-3-small", "Text Embedding 3 Small", "openai", 1, 0, 8'192, "Embeddings", false },
    { "omni-moderation-latest", "Omni Moderation", "openai", 0, 0, 32'768, "Moderation", false },
};

std::span<const CatalogueModel> seeded_models() { return seeded; }
std::span<const CatalogueModel> bundled_openai_models() { return openai_bundle; }

std::vector<std::string> add_missing_models(Db& db, std::span<const CatalogueModel> models, bool enable)
{
    std::vector<std::string> added;
    // An empty table gives MAX as NULL, so COALESCE yields -1 and the first new position is 0;
    // with positions 0 to 4 present the next one is 5.
    auto next = db.prepare("SELECT COALESCE(MAX(position), -1) + 1 FROM models");
    next.step();
    std::int64_t position = next.int64(0);
    for (const auto& m : models) {
        // OR IGNORE turns a duplicate model_key, the primary key, into a silent no-op instead of a
        // constraint error; is_available is always stored as 1.
        auto st = db.prepare("INSERT OR IGNORE INTO models (model_key, display_name, provider, input_cost, "
                             "output_cost, context_window, category, is_available, enabled_by_default, position) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)");
        // enabled_by_default is stored only when enable is true, so a call with enable false adds
        // every new model switched off whatever its own flag says; context_window is cast so it
        // binds through the 64-bit integer overload.
        st.bind_all(m.key, m.display_name, m.provider, m.input_cost, m.output_cost,
            static_cast<std::int64_t>(m.context_window), m.category, enable && m.enabled_by_default, position);
        st.run();
        // changes() is 0 when the insert was ignored, so position advances only on real inserts
        // and added models get consecutive positions with no gaps.
        if (db.changes() > 0) {
            added.emplace_back(m.key);
            ++position;
        }
    }
    return added;
}

}

namespace orvell::server {

std::optional<CompanyModel> find_company_model(Db& db, const std::string& company_id, const std::string& key)
{
    // The company id binds in the ON clause rather than WHERE, so a model with no company row
    // still comes back, and COALESCE then falls back to the model's default flag.
    auto st = db.prepare("SELECT m.model_key, m.display_name, m.input_cost, m.output_cost, "
                         "COALESCE(cm.enabled, m.enabled_by_default), m.is_available FROM models m "
                         "LEFT JOIN company_models cm ON cm.model_key = m.model_key AND cm.company_id = ? "
                         "WHERE m.model_key = ?");
    st.bind_all(company_id, key);
    // No row means the key is not in the models table; an unknown company still finds the model,
    // with its default flag.
    if (!st.step())
        return std::nullopt;
    return CompanyModel { st.text(0), st.text(1), st.real(2), st.real(3), st.int64(4) != 0, st.int64(5) != 0 };
}

}
