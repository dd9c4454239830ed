/*
 * Covers the conversation store: saving a whole conversation under a client-chosen id, listing
 * without messages, and patching title, model, messages and folder. Folders can be created,
 * renamed and deleted. Messages must come back exactly as sent, including an extra nested field.
 * Refusals are checked both for their status and for leaving no rows behind.
 */
#include "server_fixture.h"

namespace orvell::server::test {
namespace {

using ConversationTest = ServerTest;

// Two messages with non-ASCII text and an "extra" nested object, used to show that stored messages
// round-trip exactly.
Json sample_messages()
{
    return Json::array({ { { "id", "m1" }, { "role", "user" }, { "content", "Hello there" }, { "timestamp", 1765000000000 } },
        { { "id", "m2" }, { "role", "assistant" }, { "content", "Hi! ✓ ünïcode" }, { "timestamp", 1765000001000 },
            { "extra", { { "kept", true } } } } });
}

// Checks only the shape of a timestamp string: 24 characters, '-' at index 4, 'T' at index 10 and
// a final 'Z', as in "YYYY-MM-DDTHH:MM:SS.mmmZ". The digits themselves are not validated.
bool is_iso_date(const Json& v)
{
    if (!v.is_string())
        return false;
    const std::string& s = v.get_ref<const std::string&>();
    return s.size() == 24 && s[4] == '-' && s[10] == 'T' && s.back() == 'Z';
}

TEST_F(ConversationTest, CreatedListedPatchedMovedAndDeleted)
{
    std::string token = member_token();
    Json conversation { { "id", "6f1c2a4e-1111-4222-8333-944455556666" }, { "title", "Greeting" },
        { "model", "claude-sonnet-4-6" }, { "messages", sample_messages() }, { "folderId", nullptr } };
    std::string path = "/api/conversations/" + conversation["id"].get<std::string>();

    auto created = call("POST", "/api/conversations", conversation, token);
    ASSERT_EQ(created.status, 201) << created.raw;
    // Posting the same id again is a conflict (409), not an overwrite.
    EXPECT_EQ(call("POST", "/api/conversations", conversation, token).status, 409);

    auto list = call("GET", "/api/conversations", std::nullopt, token);
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body.size(), 1u);
    EXPECT_EQ(list.body[0]["id"], conversation["id"]);
    EXPECT_EQ(list.body[0]["title"], "Greeting");
    EXPECT_EQ(list.body[0]["model"], "claude-sonnet-4-6");
    EXPECT_TRUE(list.body[0]["folderId"].is_null());
    EXPECT_TRUE(is_iso_date(list.body[0]["createdAt"])) << list.body[0];
    EXPECT_TRUE(is_iso_date(list.body[0]["updatedAt"]));
    // The list carries metadata only; messages come from the single-conversation GET.
    EXPECT_FALSE(list.body[0].contains("messages"));

    auto one = call("GET", path, std::nullopt, token);
    EXPECT_EQ(one.body["messages"], sample_messages()) << "messages must come back exactly as sent";

    // the client's second save: title, model and messages
    Json longer = sample_messages();
    // The third message makes the patched list longer, so a partial save would show up as a
    // mismatch.
    longer.push_back({ { "id", "m3" }, { "role", "user" }, { "content", "More" }, { "timestamp", 1765000002000 } });
    auto patched = call("PATCH", path,
        Json { { "title", "Greeting, continued" }, { "model", "gpt-5.2" }, { "messages", longer } }, token);
    ASSERT_EQ(patched.status, 200) << patched.raw;
    one = call("GET", path, std::nullopt, token);
    EXPECT_EQ(one.body["title"], "Greeting, continued");
    EXPECT_EQ(one.body["model"], "gpt-5.2");
    EXPECT_EQ(one.body["messages"], longer);

    // folders: create, move into, rename, delete (files the conversation at the top level)
    auto folder = call("POST", "/api/conversations/folders", Json { { "name", "Work" } }, token);
    ASSERT_EQ(folder.status, 201);
    std::string folder_id = folder.body["id"];
    EXPECT_EQ(folder.body["name"], "Work");
    // A PATCH with only folderId moves the conversation, and the check below shows that it leaves
    // the messages alone.
    EXPECT_EQ(call("PATCH", path, Json { { "folderId", folder_id } }, token).status, 200);
    EXPECT_EQ(call("GET", "/api/conversations", std::nullopt, token).body[0]["folderId"], folder_id);
    EXPECT_EQ(call("GET", path, std::nullopt, token).body["messages"], longer) << "a move must not touch messages";

    EXPECT_EQ(call("PATCH", "/api/conversations/folders/" + folder_id, Json { { "name", "Projects" } }, token).status, 200);
    auto folders = call("GET", "/api/conversations/folders/list", std::nullopt, token).body;
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["name"], "Projects");

    EXPECT_EQ(call("DELETE", "/api/conversations/folders/" + folder_id, std::nullopt, token).status, 200);
    EXPECT_EQ(call("GET", "/api/conversations/folders/list", std::nullopt, token).body, Json::array());
    auto after = call("GET", "/api/conversations", std::nullopt, token).body;
    // Deleting the folder moves its conversation back to the top level instead of deleting it.
    ASSERT_EQ(after.size(), 1u) << "deleting a folder must keep its conversations";
    EXPECT_TRUE(after[0]["folderId"].is_null());

    // back to the top level with null, then delete
    EXPECT_EQ(call("PATCH", path, Json { { "folderId", nullptr } }, token).status, 200);
    EXPECT_EQ(call("DELETE", path, std::nullopt, token).status, 200);
    // After deletion, both GET and a second DELETE find nothing.
    EXPECT_EQ(call("GET", path, std::nullopt, token).status, 404);
    EXPECT_EQ(call("DELETE", path, std::nullopt, token).status, 404);
    EXPECT_EQ(call("GET", "/api/conversations", std::nullopt, token).body, Json::array());
}

TEST_F(ConversationTest, MovesAndUpdatesOfUnknownThingsAreRefusedWithoutChange)
{
    std::string token = member_token();
    ASSERT_EQ(call("POST", "/api/conversations", Json { { "id", "c1" }, { "title", "T" }, { "model", "gpt-5.2" }, { "messages", Json::array() } }, token).status, 201);
    // A move into an unknown folder is refused with 404, and the conversation stays where it was.
    EXPECT_EQ(call("PATCH", "/api/conversations/c1", Json { { "folderId", "no-such-folder" } }, token).status, 404);
    EXPECT_TRUE(call("GET", "/api/conversations/c1", std::nullopt, token).body["folderId"].is_null());
    // a conversation never saved cannot be moved: the client's move springs back
    EXPECT_EQ(call("PATCH", "/api/conversations/never-saved", Json { { "folderId", nullptr } }, token).status, 404);
    // Renaming or deleting an unknown folder answers 404.
    EXPECT_EQ(call("PATCH", "/api/conversations/folders/nope", Json { { "name", "x" } }, token).status, 404);
    EXPECT_EQ(call("DELETE", "/api/conversations/folders/nope", std::nullopt, token).status, 404);
}

TEST_F(ConversationTest, SavingIntoAFolderDeletedMeanwhileKeepsTheConversation)
{
    std::string token = member_token();
    auto folder = call("POST", "/api/conversations/folders", Json { { "name", "Gone soon" } }, token);
    // The folder is deleted before the save that names it.
    std::string folder_id = folder.body["id"];
    ASSERT_EQ(call("DELETE", "/api/conversations/folders/" + folder_id, std::nullopt, token).status, 200);
    auto saved = call("POST", "/api/conversations",
        Json { { "id", "late" }, { "title", "T" }, { "model", "gpt-5.2" }, { "messages", sample_messages() }, { "folderId", folder_id } },
        token);
    EXPECT_EQ(saved.status, 201) << saved.raw;
    // Unlike a PATCH to an unknown folder, a create keeps the conversation and files it at the top
    // level.
    EXPECT_TRUE(call("GET", "/api/conversations/late", std::nullopt, token).body["folderId"].is_null());
}

TEST_F(ConversationTest, BadConversationBodiesAreRefused)
{
    std::string token = member_token();
    // Each body breaks one rule: a missing, empty, slash-containing or numeric id, a missing
    // model, messages that are not a list or hold non-objects, an object title, or a numeric
    // folderId.
    const Json bodies[] = {
        Json { { "title", "no id" }, { "model", "m" } },
        Json { { "id", "" }, { "model", "m" } },
        Json { { "id", "a/b" }, { "model", "m" } },
        Json { { "id", 7 }, { "model", "m" } },
        Json { { "id", "ok" } },
        Json { { "id", "ok" }, { "model", "m" }, { "messages", "not a list" } },
        Json { { "id", "ok" }, { "model", "m" }, { "messages", Json::array({ 1, 2 }) } },
        Json { { "id", "ok" }, { "model", "m" }, { "title", Json::object() } },
        Json { { "id", "ok" }, { "model", "m" }, { "folderId", 12 } },
    };
    for (const auto& body : bodies) {
        auto reply = call("POST", "/api/conversations", body, token);
        EXPECT_EQ(reply.status, 400) << body.dump();
        // Every refusal carries a non-empty message.
        EXPECT_FALSE(reply.body.value("message", "").empty());
    }
    EXPECT_EQ(call("POST", "/api/conversations/folders", Json { { "name", "   " } }, token).status, 400);
    // No refused body left a conversation or a folder behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversations"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM folders"), 0);
}

}
}
