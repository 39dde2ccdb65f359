// The stored general configuration and what the files take from it.

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Nmos::BroadcasterTestPeer;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// The alias follows from the name: "eth0" gets "eth0 alias".
Nmos::GeneralConfig_t::EthNic_t Nic(const char* name, const char* mac, const char* ip)
{
    return {name, std::string(name) + " alias", XP::CMacAddress(mac), XP::CIpAddress(ip)};
}

TEST(GeneralConfig, EqualRecordChangesNothingAndDifferentOneReplacesTheCopy)
{
    auto b = BroadcasterTestPeer::Make("");
    Nmos::GeneralConfig_t config;
    // A record equal to the stored one still returns true, so the result does not tell whether
    // anything was replaced.
    EXPECT_TRUE(b->SetGeneralConfig(config));
    EXPECT_FALSE(BroadcasterTestPeer::General(*b) != Nmos::GeneralConfig_t());

    config.host_name = "";
    config.label = "node";
    config.interfaces = {Nic("eth0", "00:00:00:00:00:01", "10.0.0.1"), Nic("eth1", "00:00:00:00:00:02", "10.0.0.2")};
    EXPECT_TRUE(b->SetGeneralConfig(config));
    EXPECT_TRUE(b->SetGeneralConfig(config));
    EXPECT_FALSE(BroadcasterTestPeer::General(*b) != config);

    // Going from two interfaces to one shows that the list is replaced and not merged.
    config.interfaces.pop_back();
    EXPECT_TRUE(b->SetGeneralConfig(config));
    ASSERT_EQ(BroadcasterTestPeer::General(*b).interfaces.size(), 1u);
    EXPECT_EQ(BroadcasterTestPeer::General(*b).interfaces[0].name, "eth0");
}

TEST(GeneralConfig, RegistryModeAndLegCountReachTheFiles)
{
    struct Case {
        int32_t registryMode;
        bool redundant;
        bool hasReg;
        int interfaces;
    };
    // Only mode 1 writes a "reg" entry; modes 2 and 0 leave it out. The redundant flag alone
    // raises the expected count to 2.
    for (const Case& c : {Case{1, false, true, 1}, Case{2, true, false, 2}, Case{0, false, false, 1}}) {
        SCOPED_TRACE(c.registryMode);
        // A directory for each case, so that files written for an earlier mode cannot be read by
        // mistake.
        TempDir dir;
        auto b = BroadcasterTestPeer::Make(dir.Path());
        Nmos::GeneralConfig_t config;
        config.registry_mode = c.registryMode;
        config.redundant_interfaces = c.redundant;
        config.ip = "192.0.2.7";
        config.port = 80;
        // One interface is listed even in the redundant case, so a count of 2 there cannot come
        // from the length of this list.
        config.interfaces = {Nic("eth0", "0a:0b:0c:0d:0e:0f", "10.0.0.1")};
        b->SetGeneralConfig(config);
        BroadcasterTestPeer::WriteAllFiles(*b);

        const nlohmann::json dnsSd = nlohmann::json::parse(ReadFile(dir.File("config.json"))).at("dns-sd");
        EXPECT_EQ(dnsSd.contains("reg"), c.hasReg);
        if (c.hasReg) {
            // Only ip and port are set by this test; host, secure and version are what the writer
            // supplies without further input. Comparing parsed values makes the order of keys and
            // the spacing irrelevant.
            EXPECT_EQ(dnsSd.at("reg"), nlohmann::json::parse(
                                           R"({"host": null, "ip": "192.0.2.7", "port": 80, "secure": false,
                                               "version": "v1.3"})"));
        }
        const nlohmann::json hw = nlohmann::json::parse(ReadFile(dir.File("system.json"))).at("hw-interface");
        EXPECT_EQ(hw.at("num_control_interfaces"), c.interfaces);
        // Given in lower case with colons, the address is written in upper case with dashes.
        EXPECT_EQ(hw.at("net_interface_name").at(0).at("mac_address"), "0A-0B-0C-0D-0E-0F");
        const nlohmann::json node = nlohmann::json::parse(ReadFile(dir.File("product.json"))).at("node");
        // Both constraint lists hold one entry per leg, so they grow with the same count as
        // num_control_interfaces.
        EXPECT_EQ(node.at("sender_constraints").size(), static_cast<size_t>(c.interfaces));
        EXPECT_EQ(node.at("receiver_constraints").size(), static_cast<size_t>(c.interfaces));
    }
}

} // namespace
