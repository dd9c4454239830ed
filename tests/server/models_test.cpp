/*
 * Exercises the model catalogue endpoints through the ServerTest fixture. A member reads the
 * catalogue and its fields. An administrator toggles a model and changes the default, and keys or
 * values that are unknown or wrongly typed are rejected. The sync endpoint adds new entries
 * exactly once. Each test gets its own freshly seeded database from the fixture, so changes made
 * in one test never reach another.
 */
#include <set>

#include "server_fixture.h"

namespace orvell::server::test {
namespace {

using ModelTest = ServerTest;

// Linear search of the catalogue's "models" array by "modelKey". The result points into the given
// Json, so it stays valid only while that Json lives; nullptr means no entry matched.
const Json* find_model(const Json& catalogue, const std::string& key)
{
    for (const auto& m : catalogue["models"])
        if (m["modelKey"] == key)
            return &m;
    return nullptr;
}

TEST_F(ModelTest, CatalogueOffersCurrentModelsOfThreeProvidersWithTheirFields)
{
    auto reply = call("GET", "/api/models", std::nullopt, member_token());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["defaultModel"], "claude-sonnet-4-6");
    // Gathering providers into a set lets the final check demand exactly three distinct providers,
    // however many models each contributes and in whatever order.
    std::set<std::string> providers;
    for (const auto& m : reply.body["models"]) {
        providers.insert(m["provider"].get<std::string>());
        for (const char* field : { "modelKey", "displayName", "provider", "category" })
            EXPECT_TRUE(m[field].is_string()) << field << " of " << m;
        for (const char* field : { "inputCostPer1k", "outputCostPer1k", "contextWindow" })
            EXPECT_TRUE(m[field].is_number()) << field << " of " << m;
        EXPECT_TRUE(m["enabled"].is_boolean());
        // Every listed model must report itself available, whether it is enabled or not.
        EXPECT_EQ(m["isAvailable"], true);
    }
    EXPECT_EQ(providers, (std::set<std::string> { "anthropic", "google", "openai" }));
    const Json* sonnet = find_model(reply.body, "claude-sonnet-4-6");
    ASSERT_NE(sonnet, nullptr);
    EXPECT_EQ((*sonnet)["enabled"], true);
    // Pricing sanity check: for the default model, output must cost more per thousand tokens than
    // input.
    EXPECT_GT((*sonnet)["outputCostPer1k"].get<double>(), (*sonnet)["inputCostPer1k"].get<double>());
}

TEST_F(ModelTest, ToggleAndDefaultAreKeptPerCompany)
{
    std::string admin = admin_token();
    ASSERT_EQ(call("PATCH", "/api/models/gpt-5.2/toggle", Json { { "enabled", false } }, admin).status, 200);
    // The member sees the administrator's toggle, so the enabled flag is stored for the company
    // rather than for the user who changed it.
    EXPECT_EQ((*find_model(call("GET", "/api/models", std::nullopt, member_token()).body, "gpt-5.2"))["enabled"], false);
    ASSERT_EQ(call("PATCH", "/api/models/gpt-5.2/toggle", Json { { "enabled", true } }, admin).status, 200);
    EXPECT_EQ((*find_model(call("GET", "/api/models", std::nullopt, admin).body, "gpt-5.2"))["enabled"], true);

    ASSERT_EQ(call("PATCH", "/api/models/default", Json { { "defaultModel", "gemini-3-pro" } }, admin).status, 200);
    EXPECT_EQ(call("GET", "/api/models", std::nullopt, member_token()).body["defaultModel"], "gemini-3-pro");

    // Failed updates: unknown keys give 404 and wrongly typed values give 400. The final read
    // confirms that none of them disturbed the default set above.
    EXPECT_EQ(call("PATCH", "/api/models/default", Json { { "defaultModel", "no-such-model" } }, admin).status, 404);
    EXPECT_EQ(call("PATCH", "/api/models/no-such-model/toggle", Json { { "enabled", true } }, admin).status, 404);
    EXPECT_EQ(call("PATCH", "/api/models/gpt-5.2/toggle", Json { { "enabled", "no" } }, admin).status, 400);
    EXPECT_EQ(call("PATCH", "/api/models/default", Json { { "defaultModel", 3 } }, admin).status, 400);
    EXPECT_EQ(call("GET", "/api/models", std::nullopt, admin).body["defaultModel"], "gemini-3-pro");
}

TEST_F(ModelTest, SyncAddsTheMissingBundledOpenAiModelsOnce)
{
    std::string admin = admin_token();
    // The count before syncing lets the test check that the catalogue grew by exactly the number
    // of entries reported as added.
    std::size_t before = call("GET", "/api/models", std::nullopt, admin).body["models"].size();
    auto first = call("POST", "/api/models/sync", std::nullopt, admin);
    ASSERT_EQ(first.status, 200) << first.raw;
    ASSERT_TRUE(first.body["added"].is_array());
    EXPECT_GT(first.body["added"].size(), 0u);
    for (const auto& m : first.body["added"]) {
        EXPECT_EQ(m["provider"], "openai");
        EXPECT_EQ(m["enabled"], false) << "new models wait for an administrator";
    }
    auto catalogue = call("GET", "/api/models", std::nullopt, admin).body;
    EXPECT_EQ(catalogue["models"].size(), before + first.body["added"].size());
    EXPECT_NE(find_model(catalogue, first.body["added"][0]["modelKey"]), nullptr);

    // A second sync must return an empty array, so running sync again adds nothing new.
    auto second = call("POST", "/api/models/sync", std::nullopt, admin);
    EXPECT_EQ(second.body["added"], Json::array());
}

}
}
