/*
 * Checks the cJSON helpers on small parsed documents: lookup along a path of keys, lookup of a
 * string member, and setting a member without ending up with two of the same key. The tests parse
 * their text into a Tree that owns it, call the helpers on its root and compare the returned
 * pointers, the strings or the printed result.
 */
#include "vantoro/nmos.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vantoro::nmos::vto_json_add_or_replace;
using vantoro::nmos::vto_json_get;
using vantoro::nmos::vto_json_get_str;

struct Tree {
    explicit Tree(const char* text) : root(cJSON_Parse(text)) {}
    ~Tree() { cJSON_Delete(root); }
    std::string Text() const
    {
        // cJSON_PrintUnformatted allocates the text, so the pointer gives it back through
        // cJSON_free after the returned string has been built from it.
        std::unique_ptr<char, void (*)(void*)> text(cJSON_PrintUnformatted(root), cJSON_free);
        return text.get();
    }
    cJSON* root;
};

TEST(JsonHelpers, GetFollowsAPathOfKeys)
{
    Tree tree(R"({"node": {"node_type": "default", "n": 1}, "list": [1]})");
    EXPECT_EQ(vto_json_get(tree.root, {}), tree.root);
    ASSERT_NE(vto_json_get(tree.root, {"node", "node_type"}), nullptr);
    EXPECT_STREQ(vto_json_get(tree.root, {"node", "node_type"})->valuestring, "default");
    EXPECT_EQ(vto_json_get(tree.root, {"node", "missing"}), nullptr);
    // A step of the path names an object member and not an array position: "0" finds nothing in
    // [1].
    EXPECT_EQ(vto_json_get(tree.root, {"list", "0"}), nullptr);
    EXPECT_EQ(vto_json_get(tree.root, {"Node"}), nullptr); // case matters
    EXPECT_EQ(vto_json_get(nullptr, {"node"}), nullptr);
}

TEST(JsonHelpers, GetStrOnlyYieldsStrings)
{
    Tree tree(R"({"node_type": "default", "n": 1})");
    EXPECT_STREQ(vto_json_get_str(tree.root, "node_type"), "default");
    EXPECT_EQ(vto_json_get_str(tree.root, "n"), nullptr);
    EXPECT_EQ(vto_json_get_str(tree.root, "missing"), nullptr);
    EXPECT_EQ(vto_json_get_str(nullptr, "node_type"), nullptr);
    EXPECT_EQ(vto_json_get_str(tree.root, nullptr), nullptr);
}

TEST(JsonHelpers, AddOrReplaceKeepsOneMemberPerKey)
{
    Tree tree(R"({"connected": false, "status": {"state": "no_signal"}})");
    EXPECT_TRUE(vto_json_add_or_replace(tree.root, "connected", cJSON_CreateBool(true)));
    EXPECT_TRUE(vto_json_add_or_replace(vto_json_get(tree.root, {"status"}), "state", cJSON_CreateString("live")));
    EXPECT_TRUE(vto_json_add_or_replace(tree.root, "extra", cJSON_CreateObject()));
    // The printed text also fixes the order: replaced members keep their place and a new one goes
    // to the end.
    EXPECT_EQ(tree.Text(), R"({"connected":true,"status":{"state":"live"},"extra":{}})");

    // The item is taken over also when it cannot be added.
    Tree list("[1]");
    EXPECT_FALSE(vto_json_add_or_replace(list.root, "k", cJSON_CreateBool(true)));
    EXPECT_FALSE(vto_json_add_or_replace(nullptr, "k", cJSON_CreateBool(true)));
    EXPECT_FALSE(vto_json_add_or_replace(tree.root, nullptr, cJSON_CreateBool(true)));
    EXPECT_FALSE(vto_json_add_or_replace(tree.root, "k", nullptr));
}

} // namespace
