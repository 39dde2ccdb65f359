#pragma once

#include "plugin/VantoroNmosBroadcaster.h"

#include <memory>
#include <string>

namespace Nmos {

// Test-only access to the broadcaster's internals; the production plug-in
// offers no such seam. Test files needing more define their own
// TestAccess<Tag> specialisation.
class BroadcasterTestPeer {
public:
    using B = VantoroNmosBroadcaster;

    // A broadcaster writing into dir (which must end in "/").
    static std::unique_ptr<B> Make(const std::string& dir)
    {
        std::unique_ptr<B> b(new B());
        b->m_configDir = dir;
        return b;
    }
    static void SetConfigDir(B& b, const std::string& dir) { b.m_configDir = dir; }
    static const std::string& ConfigDir(const B& b) { return b.m_configDir; }
    // File system calls for the configuration files; null: the system's.
    static void SetFileOps(B& b, const FileOps* ops) { b.m_fileOps = ops; }
    // A start whose registration failed returns at once instead of
    // polling out its two seconds.
    static void SetFailedStartReturnsAtOnce(B& b, bool atOnce) { b.m_failedStartReturnsAtOnce = atOnce; }

    static vantoro::nmos::Node* Node(const B& b) { return b.Node(); }
    static bool Started(const B& b) { return b.m_started.load(); }
    static const GeneralConfig_t& General(const B& b) { return b.m_generalConfig; }

    static const std::map<std::string, std::string>& DeviceNames(const B& b) { return b.m_deviceResourceNames; }
    static const std::map<std::string, std::string>& SenderNames(const B& b) { return b.m_senderResourceNames; }
    static const std::map<std::string, std::string>& ReceiverNames(const B& b) { return b.m_receiverResourceNames; }
    static const std::vector<std::string>& ResourceNames(const B& b) { return b.m_resourceNames; }
    static const std::map<std::string, std::string>& EffectiveEdidFiles(const B& b) { return b.m_effectiveEdidFiles; }

    static const std::map<std::string, VideoSender_t>& VideoSenders(const B& b) { return b.m_videoSenders; }
    static const std::map<std::string, AudioSender_t>& AudioSenders(const B& b) { return b.m_audioSenders; }
    static const std::map<std::string, Device_t>& Devices(const B& b) { return b.m_devices; }
    static const std::map<std::string, B::VideoFormat_t>& VideoFormats(const B& b) { return b.m_videoFormats; }
    static const std::map<std::string, B::AudioFormat_t>& AudioFormats(const B& b) { return b.m_audioFormats; }
    static const std::map<std::string, B::ConnectionInfo_t>& VideoSenderConnections(const B& b)
    {
        return b.m_videoSenderConnections;
    }
    static const std::map<std::string, B::ConnectionInfo_t>& VideoReceiverConnections(const B& b)
    {
        return b.m_videoReceiverConnections;
    }

    // Writes the thirteen files as StartNmos does, without starting a node.
    static bool WriteAllFiles(B& b) { return b.WriteConfigurationFiles(); }
};

} // namespace Nmos
