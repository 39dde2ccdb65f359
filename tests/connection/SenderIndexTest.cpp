#include "connection/SenderIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using vantoro::nmos::Sender;

// Senders outside any node (nothing is journalled), in the given order.
struct SenderList {
    explicit SenderList(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            owned.push_back(std::make_unique<Sender>(nullptr, name, vantoro::nmos::MEDIA_KIND_VIDEO, 0));
            senders.push_back(owned.back().get());
        }
    }
    // What a walk of the list finds: the first sender of the name.
    Sender* FirstOf(const std::string& name) const
    {
        for (Sender* sender : senders) {
            if (sender->name() == name)
                return sender;
        }
        return nullptr;
    }
    std::vector<std::unique_ptr<Sender>> owned;
    std::vector<Sender*> senders;
};

std::string Describe(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// Every order of a list with repeated names, asked in ascending order, in
// descending order and in two ascending runs (as a start asks each kind),
// with names before, between and after the listed ones: each answer is
// the one a walk finds, whether the list's order holds, breaks before the
// answer or breaks only after it.
TEST(SenderIndex, FindsWhatAWalkFindsInEveryOrder)
{
    std::vector<std::string> names = {"a", "b", "b", "c", "d"};
    const std::vector<std::vector<std::string>> askings = {
        {"a", "b", "c", "d"},
        {"d", "c", "b", "a"},
        {"c", "d", "a", "b"},
        {"0", "a", "ab", "b", "bb", "c", "d", "e"},
        {"e", "a"},
        {"bb", "b", "b", "a"},
    };
    std::sort(names.begin(), names.end());
    int orders = 0;
    do {
        ++orders;
        const SenderList list(names);
        for (const std::vector<std::string>& asked : askings) {
            const Nmos::SenderIndex index(nullptr, list.senders);
            for (const std::string& name : asked)
                EXPECT_EQ(list.FirstOf(name), index.Find(name))
                    << "list " << Describe(names) << ", asking " << Describe(asked) << ": " << name;
        }
    } while (std::next_permutation(names.begin(), names.end()));
    EXPECT_EQ(60, orders);
}

TEST(SenderIndex, NoSendersAndNoNodeFindNothing)
{
    const SenderList list({});
    EXPECT_EQ(nullptr, Nmos::SenderIndex(nullptr, list.senders).Find("a"));
    EXPECT_EQ(nullptr, Nmos::SenderIndex(nullptr).Find(""));
    EXPECT_EQ(nullptr, Nmos::SenderIndex(nullptr).node());
}

} // namespace
