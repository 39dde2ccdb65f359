/*
 * Tests how input status and EDID paths get from the broadcaster to a simulated node. A status
 * change is written into the input's cJSON tree and followed by a notification. An effective EDID
 * path goes straight to a running node that has the input; otherwise it waits in a map until a
 * start hands it over and removes it. A base path goes to the inputs the node has and never enters
 * that map. Records and paths that a start should pick up must be set before Start() or
 * ReRegister().
 */
#include "tests/runtime/RunningNode.h"
#include "tests/runtime/RuntimeAccess.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

using B = Nmos::VantoroNmosBroadcaster;
using runtimetest::Access;

TEST(InputStatusWithoutNode, WritesTheNotRunningMessageWithLineEnd)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    Access::UpdateIs11InputResourceData(*b, runtimetest::Input("in", true, "signal_present"));
    const std::vector<std::string> messages = print.Messages();
    ASSERT_EQ(1u, messages.size());
    // The pointer part accepts the null spellings of different C libraries. The final line feed is
    // part of the message, and regex_match fails without it.
    EXPECT_TRUE(std::regex_match(messages[0],
                                 std::regex("UpdateIs11InputResourceData\\(\\)2835: Node not running, skipping Input "
                                            "resource update for in \\(m_pNode=(\\(nil\\)|0x0|0), isRunning=0\\)\n")))
        << messages[0];
}

TEST(EdidPathsWithoutNode, EffectivePathIsRememberedAndTheLaterOneWins)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    b->SetInputEffectiveEdidFile("in", "/edid/a.bin");
    b->SetInputEffectiveEdidFile("in", "/edid/b.bin");
    b->SetInputEffectiveEdidFile("other", "/edid/c.bin");
    // The map holds one path for each input name: b.bin replaced a.bin for "in", and "other" has
    // its own entry.
    EXPECT_EQ((std::map<std::string, std::string>{{"in", "/edid/b.bin"}, {"other", "/edid/c.bin"}}),
              Access::EffectiveEdidFiles(*b));
    EXPECT_TRUE(print.Messages().empty());
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST(EdidPathsWithoutNode, BasePathIsNotRemembered)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    b->InitializeBaseEdidPaths("/edid/base/");
    EXPECT_TRUE(Access::EffectiveEdidFiles(*b).empty());
    EXPECT_TRUE(print.Messages().empty());
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST(EdidPathsWithoutNode, NullBasePathDoesNotTakeTheMutex)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    // This thread holds the mutex while another makes the call, so a call that tried to lock it
    // would block. A second thread is needed because a std::mutex must not be locked again by the
    // thread that owns it.
    std::unique_lock<std::mutex> held(Access::Mutex(*b));
    std::future<void> call = std::async(std::launch::async, [&b] { b->InitializeBaseEdidPaths(nullptr); });
    // The time limit turns a blocked call into a failed expectation instead of a test that hangs.
    const bool returned = call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Must come before call.wait(): a call blocked on the mutex could not finish otherwise. For
    // the same reason the result is only checked at the end.
    held.unlock();
    call.wait();
    EXPECT_TRUE(returned);
}

// Against the simulated node.

using runtimetest::RunningNode;

class InputNode : public RunningNode {
protected:
    nlohmann::json Data(const char* list, const std::string& name) const { return Object(list, name).at("data"); }

    // Replaces a member of the input's data tree as the node might hold it
    // (null value: removes it), under the resource's mutex.
    void EditTree(const std::string& resource, const char* member, const char* json)
    {
        vantoro::nmos::Resource* r = node->getResourceWithName(resource);
        ASSERT_NE(nullptr, r);
        std::lock_guard<std::mutex> lock(r->mutex());
        // The old member goes first because cJSON_AddItemToObject appends without looking for an
        // existing key, which would leave the name in the tree twice.
        cJSON_DeleteItemFromObject(r->data(), member);
        // The tree owns the parsed item once it is added, so it is not freed here.
        if (json)
            cJSON_AddItemToObject(r->data(), member, cJSON_Parse(json));
    }

    void Modify(const Nmos::Input_t& input) { ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_MODIFY, input)); }
};

TEST_F(InputNode, ConnectedAndStateReachTheInputsDataTree)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const nlohmann::json before = Data("inputs", "input_in");
    Modify(runtimetest::Input("in", true, "signal_present"));
    // The expectation starts from the tree as it was, so any other member that changed or vanished
    // would fail the comparison too.
    nlohmann::json expected = before;
    expected["connected"] = true;
    expected["status"] = {{"state", "signal_present"}};
    EXPECT_EQ(expected, Data("inputs", "input_in"));
    EXPECT_EQ(std::vector<std::string>{"input_in.notifyChanged(false)"}, Journal());
    EXPECT_TRUE(print.Messages().empty());
}

// The node reads names from the files, where bytes that are not UTF-8 are
// U+FFFD; the pushes must look them up with that spelling.
TEST_F(InputNode, NamesThatAreNotUtf8ReachTheirResources)
{
    // Both are added before Start(), so that the node comes up with an input and an output under
    // the respelled names.
    ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, runtimetest::Input("in\xff")));
    Nmos::Output_t out;
    out.device = "d";
    out.name = "out\xc3";
    ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_ADD, out));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_NE(std::vector<std::string>{}, Only(startJournal, "input_in\xef\xbf\xbd.notifyChanged(false)"));

    // The host keeps using its own bytes for the name; only the lookups in the node need the
    // replacement.
    Modify(runtimetest::Input("in\xff", true, "signal_present"));
    out.connected = true;
    ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_MODIFY, out));
    EXPECT_EQ(true, Data("inputs", "input_in\xef\xbf\xbd").at("connected"));
    EXPECT_EQ("signal_present", Data("inputs", "input_in\xef\xbf\xbd").at("status").at("state"));
    EXPECT_EQ(true, Data("outputs", "output_out\xef\xbf\xbd").at("connected"));
    EXPECT_TRUE(print.Messages().empty()) << testing::PrintToString(print.Messages());
}

TEST_F(InputNode, TreeWithoutStatusGetsOneHoldingOnlyTheState)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(EditTree("input_in", "status", nullptr));
    // A member that the input record has no field for, to show that an update changes the tree in
    // place instead of rebuilding it.
    ASSERT_NO_FATAL_FAILURE(EditTree("input_in", "vendor", R"({"kept":[1,2]})"));
    Modify(runtimetest::Input("in", false, "live"));
    const nlohmann::json data = Data("inputs", "input_in");
    EXPECT_EQ((nlohmann::json{{"state", "live"}}), data.at("status"));
    EXPECT_EQ((nlohmann::json{{"kept", {1, 2}}}), data.at("vendor"));
    EXPECT_EQ(false, data.at("connected"));
}

TEST_F(InputNode, StatusKeepsItsOtherMembersAndGetsTheStateReplaced)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The input record has nothing to fill "detail" with, so a status built anew would lose it.
    ASSERT_NO_FATAL_FAILURE(EditTree("input_in", "status", R"({"state":"old","detail":"cable A"})"));
    Modify(runtimetest::Input("in", true, "new"));
    // nlohmann::json sorts the keys of an object, so the order of the two members in the tree is
    // not checked.
    EXPECT_EQ((nlohmann::json{{"detail", "cable A"}, {"state", "new"}}), Data("inputs", "input_in").at("status"));
}

TEST_F(InputNode, StatusThatIsNoObjectIsReplacedByOne)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // A JSON string cannot hold a state member, so the update has to put an object in its place.
    ASSERT_NO_FATAL_FAILURE(EditTree("input_in", "status", R"("broken")"));
    Modify(runtimetest::Input("in", true, "new"));
    EXPECT_EQ((nlohmann::json{{"state", "new"}}), Data("inputs", "input_in").at("status"));
}

TEST_F(InputNode, OnlyTheInputOfThatNameIsTouched)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // This output has the same name as the input being modified and differs only in its prefix, so
    // a lookup by the bare name could hit it.
    const nlohmann::json output = Object("outputs", "output_in2");
    const nlohmann::json other = Object("inputs", "input_in");
    Modify(runtimetest::Input("in2", true, "signal_present"));
    EXPECT_EQ(true, Data("inputs", "input_in2").at("connected"));
    EXPECT_EQ(output, Object("outputs", "output_in2"));
    EXPECT_EQ(other, Object("inputs", "input_in"));
    EXPECT_EQ(std::vector<std::string>{"input_in2.notifyChanged(false)"}, Journal());
}

TEST_F(InputNode, InputTheNodeLacksIsReported)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Calls the push directly with an input that was never added, so the node has no resource of
    // that name.
    Access::UpdateIs11InputResourceData(*b, runtimetest::Input("ghost", true, "x"));
    EXPECT_EQ(
        std::vector<std::string>{"UpdateIs11InputResourceData()2828: Input resource ghost not found or wrong type"},
        print.Messages());
    EXPECT_EQ(std::vector<std::string>{}, Journal());
}

TEST_F(InputNode, EffectivePathSetBeforeStartIsHandedOverAfterItAndForgotten)
{
    b->SetInputEffectiveEdidFile("in", "/edid/first.bin");
    b->SetInputEffectiveEdidFile("in", "/edid/second.bin");
    ASSERT_NO_FATAL_FAILURE(Start());
    // The path comes before the input's first notification, so the notified state already includes
    // it. Only second.bin is handed over, as it had replaced first.bin in the map.
    EXPECT_EQ((std::vector<std::string>{"input_in.setEffectiveEdidFile(/edid/second.bin)",
                                        "input_in.notifyChanged(false)", "input_in2.notifyChanged(false)"}),
              Only(startJournal, "input_"));
    EXPECT_EQ("/edid/second.bin", Object("inputs", "input_in").at("effective_edid"));
    EXPECT_TRUE(Access::EffectiveEdidFiles(*b).empty());

    // Handed over once only.
    Modify(runtimetest::Input("in", true, "x"));
    // A path still waiting in the map would show up here as a second call beside the notification.
    EXPECT_EQ(std::vector<std::string>{"input_in.notifyChanged(false)"}, Journal());
}

TEST_F(InputNode, EffectivePathWhileRunningGoesStraightToTheInput)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    b->SetInputEffectiveEdidFile("in2", "/edid/now.bin");
    EXPECT_EQ(std::vector<std::string>{"input_in2.setEffectiveEdidFile(/edid/now.bin)"}, Journal());
    // Delivered at once, so nothing is left for a later start to hand over again.
    EXPECT_TRUE(Access::EffectiveEdidFiles(*b).empty());
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(InputNode, EffectivePathForAnInputAddedAfterStartWaitsForTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The add stores the record, but the running node does not gain the input, so the path set
    // next finds nobody to take it.
    ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, runtimetest::Input("late")));
    print.Clear();
    b->SetInputEffectiveEdidFile("late", "/edid/late.bin");
    EXPECT_EQ((std::map<std::string, std::string>{{"late", "/edid/late.bin"}}), Access::EffectiveEdidFiles(*b));
    EXPECT_EQ(std::vector<std::string>{}, Journal());

    ASSERT_TRUE(b->ReRegister());
    // A restart can give a new node object, so the fixture's pointer is fetched again before
    // Object() reads through it.
    node = Nmos::BroadcasterTestPeer::Node(*b);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ("/edid/late.bin", Object("inputs", "input_late").at("effective_edid"));
    EXPECT_TRUE(Access::EffectiveEdidFiles(*b).empty());
}

TEST_F(InputNode, BasePathGoesToEveryInputInNodeOrder)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Null is ignored with a running node too: no input gets a call, not even one with an empty
    // path.
    b->InitializeBaseEdidPaths(nullptr);
    EXPECT_EQ(std::vector<std::string>{}, Journal());
    b->InitializeBaseEdidPaths("/edid/base/");
    EXPECT_EQ((std::vector<std::string>{"input_in.setBaseEdidFilePath(/edid/base/)",
                                        "input_in2.setBaseEdidFilePath(/edid/base/)"}),
              Journal());
    EXPECT_EQ("/edid/base/", Object("inputs", "input_in2").at("base_edid"));
    EXPECT_TRUE(Access::MutexFree(*b));
}

// Host threads update inputs, EDID paths and the registry while threads
// standing in for the node library read the same data trees under each
// resource's mutex, the way the library publishes them. The reader takes
// only the resource mutex; the host side takes m_mutex first: one order.
class InputEdidConcurrency : public RunningNode {};

TEST_F(InputEdidConcurrency, HostUpdatesWhileTheNodeReadsTheTrees)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int kRounds = 200;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Each input has a single status writer, so its final state is that of the writer's last
    // round, however the threads interleave.
    for (const char* name : {"in", "in2"}) {
        threads.emplace_back([this, name] {
            for (int i = 0; i < kRounds; ++i)
                b->UpdateIs11Input(Nmos::UPDATE_MODIFY, runtimetest::Input(name, i % 2 == 0, "s" + std::to_string(i)));
        });
    }
    threads.emplace_back([this] {
        for (int i = 0; i < kRounds; ++i) {
            b->SetInputEffectiveEdidFile(i % 2 ? "in" : "in2", "/edid/" + std::to_string(i));
            b->InitializeBaseEdidPaths("/edid/base/");
        }
    });
    // Collected once before the readers start. The pointers stay valid because nothing in this
    // test restarts the node.
    std::vector<vantoro::nmos::Input*> inputs = node->inputs();
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&inputs, &done] {
            while (!done.load()) {
                for (vantoro::nmos::Input* input : inputs) {
                    std::lock_guard<std::mutex> lock(input->mutex());
                    // Printing walks the whole tree and so must stay under the lock. cJSON
                    // allocates the text, hence cJSON_free.
                    char* text = cJSON_PrintUnformatted(input->data());
                    cJSON_free(text);
                }
            }
        });
    }
    threads.emplace_back([this, &done] {
        while (!done.load())
            runtimetest::sim::state(node);
    });
    // The first three threads, two for status and one for paths, end by themselves after their 200
    // rounds. The others stop only when done is set, so joining one of them here would wait
    // forever.
    for (size_t i = 0; i < 3; ++i)
        threads[i].join();
    done.store(true);
    for (size_t i = 3; i < threads.size(); ++i)
        threads[i].join();

    const nlohmann::json last = Object("inputs", "input_in2").at("data");
    // The last round has i = 199, which is odd, so connected is false and the state is "s199".
    EXPECT_EQ(false, last.at("connected"));
    EXPECT_EQ("s199", last.at("status").at("state"));
    // Both inputs exist in the node throughout, so each path was delivered directly and none was
    // left waiting.
    EXPECT_TRUE(Access::EffectiveEdidFiles(*b).empty());
}

} // namespace
