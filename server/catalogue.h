#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "db.h"

namespace orvell::server {

struct CatalogueModel {
    std::string_view key;
    std::string_view display_name;
    std::string_view provider;
    double input_cost;  // credits per 1,000 input tokens
    double output_cost; // credits per 1,000 output tokens
    long context_window;
    std::string_view category;
    bool enabled_by_default;
};

// What a fresh database offers.
std::span<const CatalogueModel> seeded_models();
// The OpenAI list shipped with this build; /models/sync adds what the catalogue lacks.
std::span<const CatalogueModel> bundled_openai_models();

// Adds the models the table lacks, in order; answers the keys it added. Call inside a write transaction.
std::vector<std::string> add_missing_models(Db& db, std::span<const CatalogueModel> models, bool enable);

struct CompanyModel {
    std::string key;
    std::string display_name;
    double input_cost;
    double output_cost;
    bool enabled;
    bool available;
};

// The model as this company sees it. Call with the database held.
std::optional<CompanyModel> find_company_model(Db& db, const std::string& company_id, const std::string& key);

}
