// The node's full configuration: config.json with its patch files merged
// in, as a cJSON tree equal to the merged documents, listing included.

#include "tests/platform/vantoro_nmos/NodeFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace nodetest;

json Tree(const cJSON* tree)
{
    if (!tree)
        return nullptr;
    char* text = cJSON_PrintUnformatted(tree);
    json value = json::parse(text);
    cJSON_free(text);
    return value;
}

// Objects merged member by member, anything else replaced.
void Merge(json& base, const json& patch)
{
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (base.contains(it.key()) && base[it.key()].is_object() && it->is_object())
            Merge(base[it.key()], *it);
        else
            base[it.key()] = *it;
    }
}

TEST(FullConfig, IsTheMergedDocumentsWithEveryListingEntry)
{
    NodeFiles files;
    // Values of every kind, texts that need escaping, and members the node
    // does not read: all of them reach the full configuration unchanged.
    json& device = files.resources()["device_d"];
    device["tags"] = {{"room", {"a\"b\\c", "\xc3\xa9t\xc3\xa9", "line\nbreak", ""}}, {"empty", json::array()}};
    device["extra"] = {{"negative", -7}, {"large", 4294967296ULL}, {"half", 1.5}, {"none", nullptr},
                       {"nested", {{"list", {1, "two", false, json::object()}}}}};
    files.config["patch_configs"].push_back("extra.json");
    files.Write();
    const json extra = {{"node", {{"label", "later"}, {"more", {{"x", 1}}}}}, {"top", "level"}};
    WriteText(files.dir.File("extra.json"), extra.dump());

    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    const json full = Tree(node->fullConfig());
    vantoro::nmos::nmos_node_destroy(node);

    json expected = files.config;
    Merge(expected, files.system);
    Merge(expected, files.product);
    Merge(expected, extra);
    EXPECT_EQ(full, expected);
    EXPECT_EQ(full["node"]["resources"].size(), files.resources().size());
}

TEST(FullConfig, ListingThatIsNullStaysNull)
{
    NodeFiles files;
    files.product["node"]["resources"] = nullptr;
    files.product["node"].erase("node_type_resources");
    files.Write();
    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    const json full = Tree(node->fullConfig());
    vantoro::nmos::nmos_node_destroy(node);
    EXPECT_TRUE(full["node"]["resources"].is_null());
    EXPECT_EQ(full["node"]["host_name"], "unit");
}

} // namespace
