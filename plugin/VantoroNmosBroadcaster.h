#pragma once

#include "Nmos/NmosBroadcaster.h"
#include "XP/Delegate.h"
#include "XP/Semaphore.h"
#include "connection/KindNames.h"
#include "connection/NameIndex.h"
#include "connection/SenderIndex.h"
#include "plugin/SubscriberList.h"
#include "plugin/VantoroNmosApp.h"
#include "vantoro/nmos.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct cJSON;

namespace Nmos {

class BroadcasterTestPeer;
class ConfigFileSet;
struct FileOps;
class EntryOut;
class ListingSink;
template <class Tag>
class TestAccess;

// The plug-in's implementation of the host's broadcaster.
//
// Locking: m_mutex (not recursive) is held for the whole of StartNmos,
// StopNmos, the nine Update... operations, InitializeBaseEdidPaths,
// SetInputEffectiveEdidFile and SetSenderIpmxConnectionStatus. Node
// resource mutexes are taken only inside it. Node callbacks take no
// broadcaster lock. m_nodeStateMutex guards m_pNode and the name maps for
// the host operations that run without m_mutex; it is never held while
// waiting for the node or while a subscriber runs.
class VantoroNmosBroadcaster : public NmosBroadcaster {
public:
    // Snapshot of a sender's or receiver's two legs.
    struct ConnectionInfo_t {
        ConnectionConfig_t legs[2];
        std::string interface_bindings[2];
    };

    struct VideoFormat_t {
        FrameWidth_e frame_width = FRAME_WIDTH_1920;
        FrameHeight_e frame_height = FRAME_HEIGHT_1080;
        FrameRate_e frame_rate = FRAME_RATE_29_97;
        VideoColorspace_e colorspace = COLORSPACE_YCR422;
        VideoColorimetry_e colorimetry = COLORIMETRY_BT709;
        uint8_t bit_depth = 8;
        ScanMode_e interlace_mode = SCAN_PROGRESSIVE;
        TransferChars_e transfer_characteristics = TRANSFER_SDR;
        int32_t jpeg_xs_number = 0;
        std::string jpeg_xs_texts[3];
        int32_t info_numbers[3] = {0, 0, 0};
    };

    struct AudioFormat_t {
        AudioSampleMode_e sample_mode = SAMPLE_MODE_L24;
        uint32_t sample_rate = 48000;
        uint16_t bit_depth = 24;
        uint8_t num_channels = 16;
        uint16_t packet_time = 125;
        int32_t ipmx_number = 0;
    };

    VantoroNmosBroadcaster();
    ~VantoroNmosBroadcaster() override;

    VantoroNmosBroadcaster(const VantoroNmosBroadcaster&) = delete;
    VantoroNmosBroadcaster& operator=(const VantoroNmosBroadcaster&) = delete;

    // Host interface, in the host's order.
    bool StartNmos() override;
    bool StopNmos() override;
    bool SetGeneralConfig(const GeneralConfig_t& config) override;
    bool UpdateDevice(Update_e op, const Device_t& device, bool pushTags) override;
    bool UnregisterDevice(const Device_t& device) override;
    bool UpdateVideoSender(Update_e op, const VideoSender_t& sender, bool tagsOnly, bool forceUpdate) override;
    bool UpdateAudioSender(Update_e op, const AudioSender_t& sender, bool tagsOnly, bool forceUpdate) override;
    bool UpdateAncSender(Update_e op, const AncSender_t& sender, bool tagsOnly) override;
    bool UpdateVideoReceiver(Update_e op, const VideoReceiver_t& receiver, bool tagsOnly, bool forceUpdate) override;
    bool UpdateAudioReceiver(Update_e op, const AudioReceiver_t& receiver, bool tagsOnly, bool forceUpdate) override;
    bool UpdateAncReceiver(Update_e op, const AncReceiver_t& receiver, bool tagsOnly) override;
    bool UpdateIs11Input(Update_e op, const Input_t& input) override;
    bool UpdateIs11Output(Update_e op, const Output_t& output) override;
    bool ReRegister() override;
    void SubscribeInfo(const InfoFunctor& functor) override;
    void UnsubscribeInfo(const InfoFunctor& functor) override;
    void SubscribeP2pUpdate(const P2pFunctor& functor) override;
    void UnsubscribeP2pUpdate(const P2pFunctor& functor) override;
    void SubscribePrivateCtl(const PrivateCtlFunctor& functor) override;
    void UnsubscribePrivateCtl(const PrivateCtlFunctor& functor) override;
    void SubscribeIs11Constraints(const Is11ConstraintsFunctor& functor) override;
    void UnsubscribeIs11Constraints(const Is11ConstraintsFunctor& functor) override;
    bool GetNmosStatus(NmosStatus_t& status) override;
    void SetPtpStatus(const PtpStatus_t& status) override;
    void UpdateAncDidSdid(const std::string& sender,
                          const std::set<std::pair<std::string, std::string>>& didSdid) override;
    void UpdateAncVpid(const std::string& sender, unsigned char vpid) override;
    bool ConnectToPeerSender(const std::string& peer, const std::string& peerResource, const std::string& receiver,
                             bool flag) override;
    void DisconnectToPeerSender(const std::string& receiver) override;
    bool ConnectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                               const std::string& sender) override;
    void DisconnectToPeerReceiver(const std::string& sender) override;
    void EnableLibNmosPrintFunc(const std::string& path, long sizeLimit) override;
    void DisableLibNmosPrintFunc() override;
    void SetNmosLogLevel(NmosLogLevel level) override;
    void InitializeBaseEdidPaths(const char* path) override;
    void SetInputEffectiveEdidFile(const std::string& input, const std::string& path) override;
    void SetSenderIpmxConnectionStatus(const std::string& sender, const std::string& status) override;

    // Node callbacks. Each runs on a node library thread with no broadcaster
    // lock held; user is the broadcaster. An exception thrown by a subscriber
    // propagates to the node library.
    static bool Activation(const vantoro::nmos::System::ActivateResource& message, void* user);
    static bool Deactivation(const vantoro::nmos::System::DeactivateResource& message, void* user);
    static bool UpdateP2p(const vantoro::nmos::System::P2pResource& message, void* user);
    static bool PrivateCtl(const vantoro::nmos::System::PrivateCtlMessage& message, void* user);
    static bool Is11Constraints(const vantoro::nmos::System::Is11ConstraintsMessage& message, void* user);
    // Heartbeat: node library thread, no lock, does not throw.
    static void GetHeartbeatStatus(bool ok, void* user);

private:
    friend class BroadcasterTestPeer;
    template <class Tag>
    friend class TestAccess;

    // Node lifecycle.
    bool Register();                                            // registration thread, no lock
    bool SetupNode(vantoro::nmos::Node* node, const cJSON* nodeConfig); // registration thread
    bool TryWaitNmosRuning();                                   // m_mutex held
    void WaitRegister();                                        // m_mutex held
    void TearDown(); // m_mutex held, m_started clear: what StopNmos undoes
    bool NodeRuns() const; // the published node runs; any thread

    // Configuration files; m_mutex held. The thirteen replace the previous
    // set together or not at all; false when they did not.
    bool WriteConfigurationFiles();
    // Each writer: false when its file could not be written (or staged).
    bool CreateNodeJson();
    bool CreateDeviceJson();
    bool CreateSourceJson();
    bool CreateFlowJson();
    bool CreateSenderJson();
    bool CreateReceiverJson();
    bool CreateIs11InputJson();
    bool CreateIs11OutputJson();
    bool CreateSenderStagedJson();
    bool CreateReceiverStagedJson();
    bool CreateConfigJson();
    bool CreateProductJson();
    bool CreateSystemJson();
    bool WriteJsonFile(const std::string& fileName, const nlohmann::json& document);
    bool WriteJsonText(const std::string& fileName, const std::vector<std::string_view>& text); // already dumped

    // Listing and its entries.
    nlohmann::json CreateResourcesJson();
    void ListResources(ListingSink& sink); // the listing's walk; each entry to sink as it is built
    // Each entry builder puts its members into entry.
    void CreateDeviceJson(const Device_t& device, EntryOut& entry);
    void CreateSourceJson(const std::string& name, const std::string& parent, MediaType_e kind, EntryOut& entry);
    void CreateVideoFlowJson(const std::string& name, const std::string& parent, const VideoSender_t& sender,
                             EntryOut& entry);
    void CreateAudioFlowJson(const std::string& name, const std::string& parent, const AudioSender_t& sender,
                             EntryOut& entry);
    void CreateAncFlowJson(const std::string& name, const std::string& parent, const AncSender_t& sender,
                           EntryOut& entry);
    void CreateVideoSenderJson(const std::string& parent, const VideoSender_t& sender, unsigned long index,
                               EntryOut& entry);
    void CreateAudioSenderJson(const std::string& parent, const AudioSender_t& sender, unsigned long index,
                               EntryOut& entry);
    void CreateAncSenderJson(const std::string& parent, const AncSender_t& sender, unsigned long index,
                             EntryOut& entry);
    void CreateVideoReceiverJson(const std::string& parent, const VideoReceiver_t& receiver, unsigned long index,
                                 EntryOut& entry);
    void CreateAudioReceiverJson(const std::string& parent, const AudioReceiver_t& receiver, unsigned long index,
                                 EntryOut& entry);
    void CreateAncReceiverJson(const std::string& parent, const AncReceiver_t& receiver, unsigned long index,
                               EntryOut& entry);
    void CreateIs11InputResourceJson(const std::string& parent, const Input_t& input, EntryOut& entry);
    void CreateIs11OutputResourceJson(const std::string& parent, const Output_t& output, EntryOut& entry);

    // Name maps: every change goes through these so m_nameIndex follows.
    // The listing names each sender and receiver under its kind; the
    // kind-less map then holds, for a name several kinds share, the first
    // of them (video, audio, ancillary). Node names are as the node spells
    // them (NodeSpelling).
    void SetDeviceResourceName(const std::string& host, const std::string& node);
    void SetSenderResourceName(const std::string& host, const std::string& node);
    void SetReceiverResourceName(const std::string& host, const std::string& node);
    void SetSenderResourceName(const std::string& host, const std::string& node, MediaType_e kind);
    void SetReceiverResourceName(const std::string& host, const std::string& node, MediaType_e kind);
    void ClearSenderReceiverResourceNames();
    // A sender or receiver name the listing gives; host points into its
    // record map.
    struct ListedName {
        const std::string* host;
        MediaType_e kind;
        std::string node;
    };
    // The listing's names, as SetSenderResourceName and
    // SetReceiverResourceName with a kind would set them one by one; may
    // reorder the lists.
    void SetListedNames(std::vector<ListedName>& senders, std::vector<ListedName>& receivers);
    // One message per name that several kinds of a side share (the listing).
    void ReportSharedNames() const;
    // Host name of a node resource name by the naming rule; false if none.
    bool HostNameOf(const std::string& nodeName, std::string& hostName) const;
    // The node name an operation that has only a host name acts on: under
    // preferred when the name is listed there, else the kind-less map's;
    // when that is a choice among several kinds, a message names the
    // operation, the name and the kinds. False when the name is not listed.
    bool SenderNodeNameByName(const std::string& host, const char* operation, MediaType_e preferred,
                              std::string& nodeName) const;
    bool ReceiverNodeNameByName(const std::string& host, const char* operation, std::string& nodeName) const;

    // Connection snapshots and pushes; m_mutex held.
    void SaveConnectionInfo(const std::string& name, MediaType_e kind);
    void SaveReceiverConnectionInfo(const std::string& name, MediaType_e kind);
    // By the kind-less name map and the node resource's media kind.
    void UpdateConnectInfo(const std::string& name, bool tagsOnly);
    void UpdateReceiverConnectInfo(const std::string& name, bool tagsOnly);
    // The same for the resource of that kind, whatever other kind shares
    // the name; the registry's pushes use these.
    void UpdateConnectInfo(const std::string& name, MediaType_e kind, bool tagsOnly);
    void UpdateReceiverConnectInfo(const std::string& name, MediaType_e kind, bool tagsOnly);
    void PushSender(vantoro::nmos::Sender* sender, int kind, const std::string& name, bool tagsOnly);
    void PushReceiver(vantoro::nmos::Receiver* receiver, int kind, const std::string& name, bool tagsOnly);
    bool UpdateConnectConfig(vantoro::nmos::Sender* sender, const ConnectionInfo_t& info, const Tags_t& tags,
                             bool tagsOnly, bool videoIpmx, bool audioIpmx);
    bool UpdateReceiverConnectConfig(vantoro::nmos::Receiver* receiver, const ConnectionInfo_t& info,
                                     const Tags_t& tags, bool tagsOnly);

    // Registry modify steps of devices (pushTags) and outputs; m_mutex held.
    bool ModifyDeviceTags(const std::string& key);
    void UpdateOutputConnected(const std::string& key);

    // Flow formats; m_mutex held.
    bool CompareVideoFormat(const std::string& name);
    void SaveVideoFormat(const std::string& name);
    bool CompareAudioFormat(const std::string& name);
    void SaveAudioFormat(const std::string& name);
    // By the kind-less name map and the node sender's media kind.
    void UpdateFlowFormat(const std::string& name);
    // The sender of that kind (the registry's and the start's pushes); index (if given and still for the published
    // node) replaces the walk of the node's senders.
    void UpdateFlowFormat(const std::string& name, MediaType_e kind, const SenderIndex* index = nullptr);
    void PushFlowFormat(const std::string& name, vantoro::nmos::Sender* sender, int kind);
    void PushFlowFormat(const VideoSender_t& record, vantoro::nmos::Sender& sender);
    void PushFlowFormat(const AudioSender_t& record, vantoro::nmos::Sender& sender);

    // Inputs; m_mutex held.
    void UpdateIs11InputResourceData(const Input_t& input);

    // The end of StartNmos: every video sender's format, then every audio
    // sender's, then every input's data; m_mutex held.
    void PushStartState();

    // Lookups of node objects by host name; null with a message.
    vantoro::nmos::Device* FindDevice(const std::string& name);
    vantoro::nmos::Sender* FindSender(const std::string& name);
    vantoro::nmos::Receiver* FindReceiver(const std::string& name);
    // The resource of the kind's own node name; a name not listed under the
    // kind is searched as the empty name. Same messages.
    vantoro::nmos::Sender* FindSender(const std::string& name, MediaType_e kind, const SenderIndex* index = nullptr);
    vantoro::nmos::Receiver* FindReceiver(const std::string& name, MediaType_e kind);
    // By a node name already resolved (null: not listed), as FindSender.
    vantoro::nmos::Sender* FindSenderByNodeName(const std::string* nodeName, const SenderIndex* index);
    // By host name alone (SenderNodeNameByName).
    vantoro::nmos::Sender* FindSenderByName(const std::string& name, const char* operation, MediaType_e preferred);

    // Deliveries through the four lists; see the subscription rules.
    void DeliverInfo(const ResourceStatus_t& status);
    void DeliverP2p(const P2pStatus_t& status);
    void DeliverPrivateCtl(const PrivateCtlStatus_t& status);
    void DeliverIs11Constraints(const Is11ConstraintsStatus_t& status);

    vantoro::nmos::Node* Node() const { return m_pNode.load(std::memory_order_acquire); }

    std::map<std::string, VideoSender_t> m_videoSenders;
    std::map<std::string, AudioSender_t> m_audioSenders;
    std::map<std::string, AncSender_t> m_ancSenders;
    std::map<std::string, Device_t> m_devices;
    std::map<std::string, std::string> m_deviceResourceNames;
    std::map<std::string, std::string> m_senderResourceNames;
    std::map<std::string, VideoFormat_t> m_videoFormats;
    std::map<std::string, AudioFormat_t> m_audioFormats;
    std::map<std::string, ConnectionInfo_t> m_videoSenderConnections;
    std::map<std::string, ConnectionInfo_t> m_audioSenderConnections;
    std::map<std::string, ConnectionInfo_t> m_ancSenderConnections;
    std::map<std::string, VideoReceiver_t> m_videoReceivers;
    std::map<std::string, AudioReceiver_t> m_audioReceivers;
    std::map<std::string, AncReceiver_t> m_ancReceivers;
    std::map<std::string, std::string> m_receiverResourceNames;
    // Per-kind companions of the two name maps.
    KindNames m_senderResourceNamesByKind;
    KindNames m_receiverResourceNamesByKind;
    std::map<std::string, Input_t> m_inputs;
    std::map<std::string, Output_t> m_outputs;
    std::map<std::string, std::string> m_effectiveEdidFiles;
    std::map<std::string, ConnectionInfo_t> m_videoReceiverConnections;
    std::map<std::string, ConnectionInfo_t> m_audioReceiverConnections;
    std::map<std::string, ConnectionInfo_t> m_ancReceiverConnections;
    GeneralConfig_t m_generalConfig;
    std::string m_configDir;
    std::vector<std::string> m_resourceNames;
    std::unique_ptr<VantoroNmosApp> m_pApp;
    std::atomic<vantoro::nmos::Node*> m_pNode{nullptr};
    std::thread m_registerThread;
    std::atomic<bool> m_started{false};
    XP::CSemaphore m_registerSemaphore{0};
    std::mutex m_mutex;
    std::atomic<bool> m_heartbeat{false};
    // Whether the last start replaced the configuration files, so that the
    // node holds the host's current configuration; read without a lock.
    std::atomic<bool> m_filesCurrent{false};
    // The last start returned false: the next one starts afresh unless the
    // node has come up with the current files meanwhile. m_mutex.
    bool m_startPending = false;
    // Counts heartbeats, so the start's wait for a running node wakes on the
    // first one instead of sleeping out its pause. Leaf locks.
    std::mutex m_beatMutex;
    std::condition_variable m_beatCv;
    unsigned long m_beats = 0;
    // Each holds its XP::CDelegate behind a lock of its own, never held while
    // a subscriber runs.
    SubscriberList<const ResourceStatus_t&> m_infoDelegate;
    SubscriberList<const P2pStatus_t&> m_p2pDelegate;
    SubscriberList<const PrivateCtlStatus_t&> m_privateCtlDelegate;
    SubscriberList<const Is11ConstraintsStatus_t&> m_is11ConstraintsDelegate;
    // See the class comment.
    mutable std::shared_mutex m_nodeStateMutex;
    // Node resource name to host name, in step with the two name maps.
    NameIndex m_nameIndex;
    // The set the writers stage into while WriteConfigurationFiles runs.
    ConfigFileSet* m_configFileSet = nullptr;
    // File system calls of the writers; null: the system's. Tests only.
    const FileOps* m_fileOps = nullptr;
    // A node whose start failed on the registration thread. Holders of
    // m_mutex may still be using it, so StopNmos destroys it after the join.
    vantoro::nmos::Node* m_retiredNode = nullptr;
    // Set by the registration thread once it knows its node will not run
    // (configuration, setup or start failed); cleared by each start.
    std::atomic<bool> m_registerFailed{false};
    // On the device a failed start polls out its two seconds like a slow
    // one. The fuzz targets return as soon as the registration thread has
    // failed: a few failing starts would stall them. Tests only.
    bool m_failedStartReturnsAtOnce = false;
    // Guards the structure of m_devices for UnregisterDevice, which runs
    // without m_mutex; held only while a device is added, removed or
    // looked up there, never while printing or calling out.
    std::mutex m_devicesMutex;
};

} // namespace Nmos
