/*
 * Checks that setting a whole listing of names at once leaves the broadcaster's name maps
 * answering as if the names had been set one at a time. Two broadcasters get the same random
 * items, one through a SetOne call per item, the other through a single SetListed call. Answers
 * turns what their maps reply into lines of text that can be compared. Each round then applies the
 * same single changes to both and compares again, since a wrong count in the index may show only
 * once pairs are removed.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {
struct ListedTag {};
} // namespace

namespace Nmos {

template <>
class TestAccess<ListedTag> {
public:
    using B = VantoroNmosBroadcaster;
    using Listed = B::ListedName;

    static void SetOne(B& b, bool sender, const std::string& host, const std::string& node, MediaType_e kind)
    {
        if (sender)
            b.SetSenderResourceName(host, node, kind);
        else
            b.SetReceiverResourceName(host, node, kind);
    }
    // Both lists go in by non-const reference, so a caller must not count on their contents
    // afterwards.
    static void SetListed(B& b, std::vector<Listed>& senders, std::vector<Listed>& receivers)
    {
        b.SetListedNames(senders, receivers);
    }

    // Everything the name maps answer, for the given host and node names.
    static std::vector<std::string> Answers(const B& b, const std::vector<std::string>& hosts,
                                            const std::vector<std::string>& nodes)
    {
        std::vector<std::string> answers;
        const auto add = [&answers](const char* what, const std::string& text) {
            answers.push_back(std::string(what) + ": " + text);
        };
        // The loops fix the order of the lines, senders before receivers, so two results can be
        // compared position by position.
        for (const KindNames* byKind : {&b.m_senderResourceNamesByKind, &b.m_receiverResourceNamesByKind}) {
            for (const std::string& host : hosts) {
                for (MediaType_e kind : KindNames::kKinds) {
                    const std::string* node = byKind->Find(kind, host);
                    // A missing name is written as "-", which is none of the node names used here,
                    // so absent and present replies cannot look the same.
                    add("kind", host + " " + std::to_string(kind) + " " + (node ? *node : "-"));
                }
            }
            const KindNames::Overlaps overlaps = byKind->FindOverlaps();
            for (const std::string& host : overlaps.shared)
                add("shared", host);
            for (const auto& groups : overlaps.spelledAlike) {
                for (const std::vector<std::string>& group : groups) {
                    // The hosts of one group share a line, so the grouping itself is compared and
                    // not just which hosts appear.
                    std::string text;
                    for (const std::string& host : group)
                        text += host + " ";
                    add("alike", text);
                }
            }
        }
        // These maps are written out whole, so an entry whose host is not in the given list would
        // show up too.
        for (const auto* names : {&b.m_senderResourceNames, &b.m_receiverResourceNames}) {
            for (const auto& entry : *names)
                add("kindless", entry.first + " " + entry.second);
        }
        for (const std::string& node : nodes) {
            std::string host;
            // The condition runs before host is read, so the line holds what HostNameOf wrote.
            add("host of", node + " " + (b.HostNameOf(node, host) ? host : "-"));
        }
        return answers;
    }
};

} // namespace Nmos

namespace {

using Access = Nmos::TestAccess<ListedTag>;
using Nmos::MediaType_e;

// One name to set. ListOf stores pointers to the host member, so a vector of items must stay
// unchanged while a list made from it is in use.
struct Item {
    bool sender;
    std::string host;
    std::string node;
    MediaType_e kind;
};

// Small alphabets, so that hosts are shared by kinds, node names by hosts
// (spelled alike), and some hosts are not UTF-8.
std::vector<Item> RandomItems(std::mt19937& random, bool repeatKinds)
{
    const std::vector<std::string> hosts = {"a", "b", "B", "cam", "c\xe9", "c\xe8", "z", ""};
    const std::vector<std::string> nodes = {"n1", "n2", "video_sender_a", "c?", "z"};
    std::vector<Item> items;
    // Zero is possible, so an empty listing is tried as well.
    const int count = std::uniform_int_distribution<int>(0, 14)(random);
    for (int i = 0; i < count; ++i) {
        Item item;
        // A remainder of 0 makes a receiver and 1 or 2 a sender, so about two items in three are
        // senders.
        item.sender = random() % 3 != 0;
        item.host = hosts[random() % hosts.size()];
        item.node = nodes[random() % nodes.size()];
        // The remainder is 0 to 2, so the cast receives 1, 2 or 3 and never 0.
        item.kind = static_cast<MediaType_e>(1 + random() % 3);
        // An item repeats another when side, host and kind agree; the node name does not count.
        // After "cam" with kind 1 and "n1", an item "cam" with kind 1 and "n2" is dropped, unless
        // repeatKinds lets one host have two node names under one kind.
        bool repeated = false;
        for (const Item& other : items)
            repeated = repeated || (other.sender == item.sender && other.host == item.host && other.kind == item.kind);
        if (!repeated || repeatKinds)
            items.push_back(item);
    }
    return items;
}

std::vector<Access::Listed> ListOf(const std::vector<Item>& items, bool sender)
{
    std::vector<Access::Listed> listed;
    // Keeps the relative order of the items, which matters when a host is listed twice under one
    // kind: the later node name must also come later here.
    for (const Item& item : items) {
        if (item.sender == sender)
            listed.push_back({&item.host, item.kind, item.node});
    }
    return listed;
}

// The listing's names set together answer exactly as the same names set one
// by one in the listing's order, also after later changes one by one: into
// empty maps, into maps already holding names, and with a host listed twice
// under one kind.
TEST(ResourceNames, NamesSetTogetherAnswerAsNamesSetOneByOne)
{
    // The host "none" and the node names "none" and "n3" occur in no generated item, so replies
    // for unknown names are compared too.
    const std::vector<std::string> hosts = {"a", "b", "B", "cam", "c\xe9", "c\xe8", "z", "", "none"};
    const std::vector<std::string> nodes = {"n1", "n2", "video_sender_a", "c?", "z", "none", "n3"};
    // One generator runs through all cases and rounds, so a change to the draws of one case also
    // changes the data of those after it.
    std::mt19937 random(17);
    struct Case {
        const char* what;
        bool filledBefore;
        bool repeatKinds;
    };
    for (const Case c : {Case{"into empty maps", false, false}, Case{"into maps already holding names", true, false},
                         Case{"a host listed twice under one kind", false, true}}) {
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            testsupport::TempDir dir;
            auto oneByOne = Nmos::BroadcasterTestPeer::Make(dir.Path());
            auto together = Nmos::BroadcasterTestPeer::Make(dir.Path());
            if (c.filledBefore) {
                for (const Item& item : RandomItems(random, false)) {
                    // Both broadcasters get these first names one by one, so a later difference
                    // must come from the listing and not from the prefill.
                    Access::SetOne(*oneByOne, item.sender, item.host, item.node, item.kind);
                    Access::SetOne(*together, item.sender, item.host, item.node, item.kind);
                }
            }
            const std::vector<Item> items = RandomItems(random, c.repeatKinds);
            // Follows the mixed order of items, while the listing passes senders and receivers as
            // two lists. The sides have separate maps, so how they interleave must not change the
            // answers.
            for (const Item& item : items)
                Access::SetOne(*oneByOne, item.sender, item.host, item.node, item.kind);
            std::vector<Access::Listed> senders = ListOf(items, true);
            std::vector<Access::Listed> receivers = ListOf(items, false);
            Access::SetListed(*together, senders, receivers);
            ASSERT_EQ(Access::Answers(*together, hosts, nodes), Access::Answers(*oneByOne, hosts, nodes));

            // Later changes remove pairs from the index: its counts must agree.
            for (const Item& item : RandomItems(random, true)) {
                // This batch allows repeats in all three cases, so a name can be remapped both
                // from the listing's value and again within the batch.
                Access::SetOne(*oneByOne, item.sender, item.host, item.node, item.kind);
                Access::SetOne(*together, item.sender, item.host, item.node, item.kind);
            }
            ASSERT_EQ(Access::Answers(*together, hosts, nodes), Access::Answers(*oneByOne, hosts, nodes));
        }
    }
}

} // namespace
