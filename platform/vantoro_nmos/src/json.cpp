/*
 * Null-tolerant lookups and an insert for cJSON trees: a missing tree or key gives null or false
 * instead of a crash.
 */
#include "vantoro/nmos.h"

namespace vantoro {
namespace nmos {

cJSON* vto_json_get(const cJSON* tree, const std::vector<std::string>& path)
{
    const cJSON* item = tree;
    for (const std::string& key : path) {
        // Checked at each step, so a null tree or a non-object on the way ends in null; an empty
        // path returns the tree itself.
        if (!cJSON_IsObject(item))
            return nullptr;
        item = cJSON_GetObjectItemCaseSensitive(item, key.c_str());
    }
    return const_cast<cJSON*>(item);
}

const char* vto_json_get_str(const cJSON* tree, const char* key)
{
    if (!cJSON_IsObject(tree) || !key)
        return nullptr;
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(tree, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

bool vto_json_add_or_replace(cJSON* tree, const char* key, cJSON* item)
{
    if (!item)
        return false;
    if (!cJSON_IsObject(tree) || !key) {
        // The item is freed on refusal too, so the caller must not use it afterwards.
        cJSON_Delete(item);
        return false;
    }
    if (cJSON_GetObjectItemCaseSensitive(tree, key))
        return cJSON_ReplaceItemInObjectCaseSensitive(tree, key, item);
    return cJSON_AddItemToObject(tree, key, item);
}

} // namespace nmos
} // namespace vantoro
