// GetNmosStatus of a broadcaster whose node registers with a registry: what
// it says is what the registry answers, not a timer.

#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/Records.h"
#include "host/registry/RegistryStandIn.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

namespace sim = vantoro::nmos::sim;
using Clock = std::chrono::steady_clock;
using nmoshost::RegistryStandIn;

constexpr std::chrono::milliseconds kInterval(100);
constexpr std::chrono::milliseconds kTimeout(300);
// Polling and scheduling on a loaded machine, beyond the node's own bound.
constexpr std::chrono::milliseconds kSlack(300);

// The registration thread reads the flows while the start pushes their
// formats on the host thread: the suite also runs under ThreadSanitizer.
class RegistryStatusConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::RegistrationOptions options;
        options.enabled = true;
        options.heartbeatMilliseconds = static_cast<unsigned int>(kInterval.count());
        options.timeoutMilliseconds = static_cast<unsigned int>(kTimeout.count());
        sim::setRegistration(options);
        broadcaster = Nmos::BroadcasterTestPeer::Make(dir.Path());
    }
    void TearDown() override
    {
        broadcaster.reset();
        sim::setRegistration(sim::RegistrationOptions());
        EXPECT_EQ(sim::liveNodeCount(), 0);
    }

    // A device d with one video sender, pointed at the registry on port.
    void Configure(int port)
    {
        Nmos::GeneralConfig_t general = testsupport::GeneralConfig("unit", "unit-host", false, 1);
        general.registry_mode = 1;
        general.ip = "127.0.0.1";
        general.port = static_cast<uint16_t>(port);
        general.enable_unicast = false;
        general.enable_multicast = false;
        ASSERT_TRUE(broadcaster->SetGeneralConfig(general));
        Nmos::Device_t device;
        device.name = "d";
        ASSERT_TRUE(broadcaster->UpdateDevice(Nmos::UPDATE_ADD, device, false));
        Nmos::VideoSender_t sender;
        sender.device = "d";
        sender.label = "s";
        ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
    }
    bool Status()
    {
        Nmos::NmosBroadcaster::NmosStatus_t status;
        const bool result = broadcaster->GetNmosStatus(status);
        EXPECT_EQ(result, status.heartbeat);
        return result;
    }
    // Polls until GetNmosStatus says value; false after bound.
    bool StatusBecomes(bool value, std::chrono::milliseconds bound)
    {
        const auto start = Clock::now();
        while (Status() != value) {
            if (Clock::now() - start > bound)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static bool NodeRegistered(const RegistryStandIn& registry)
    {
        return registry.WaitForResources(
            [](const std::map<std::string, nlohmann::json>& resources) {
                for (const auto& entry : resources)
                    if (entry.second.at("type") == "node")
                        return true;
                return false;
            },
            std::chrono::seconds(0));
    }

    testsupport::TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> broadcaster;
};

TEST_F(RegistryStatusConcurrency, FollowsTheRegistrationThroughTheRegistrysLossAndReturn)
{
    auto registry = std::make_unique<RegistryStandIn>();
    const int port = registry->Port();
    Configure(port);
    ASSERT_TRUE(broadcaster->StartNmos());

    // True once the registry holds the node.
    ASSERT_TRUE(StatusBecomes(true, std::chrono::seconds(5)));
    EXPECT_TRUE(NodeRegistered(*registry));

    // The registry goes: false within one interval and one request's timeout.
    registry->Stop();
    ASSERT_TRUE(StatusBecomes(false, kInterval + kTimeout + kSlack)) << "still true after the registry went";
    // And stays false while nothing answers.
    std::this_thread::sleep_for(kInterval * 2);
    EXPECT_FALSE(Status());

    // It answers again, empty: the node registers afresh before it says true.
    registry.reset();
    registry = std::make_unique<RegistryStandIn>(port);
    ASSERT_TRUE(StatusBecomes(true, std::chrono::seconds(5)));
    EXPECT_TRUE(NodeRegistered(*registry));

    ASSERT_TRUE(broadcaster->StopNmos());
    EXPECT_FALSE(Status());
}

} // namespace
