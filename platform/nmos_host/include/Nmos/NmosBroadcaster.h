#pragma once

#include "Nmos/Enums.h"
#include "Nmos/Export.h"
#include "Nmos/Records.h"
#include "XP/Functor.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Nmos {

// The host's abstract broadcaster. The order of the virtual operations is
// the host's binary interface: never reorder, insert or remove one.
class NMOS_API NmosBroadcaster {
public:
    struct SenderConnection_t {
        std::string destination_ip;
        uint16_t destination_port = 0;
        uint16_t source_port = 0;
        std::string ext_privacy_protocol;
        std::string ext_privacy_mode;
        std::string ext_privacy_iv;
        std::string ext_privacy_key_generator;
        std::string ext_privacy_key_version;
        std::string ext_privacy_key_id;
        std::string ext_privacy_ecdh_sender_public_key;
        std::string ext_privacy_ecdh_receiver_public_key;
        std::string ext_privacy_ecdh_curve;
    };

    struct ReceiverConnection_t {
        std::string multicast_ip;
        bool rtp_enabled = false;
        uint16_t destination_port = 0;
        std::string source_ip;
        std::string ext_privacy_protocol;
        std::string ext_privacy_mode;
        std::string ext_privacy_iv;
        std::string ext_privacy_key_generator;
        std::string ext_privacy_key_version;
        std::string ext_privacy_key_id;
        std::string ext_privacy_ecdh_sender_public_key;
        std::string ext_privacy_ecdh_receiver_public_key;
        std::string ext_privacy_ecdh_curve;
    };

    struct ResourceStatus_t {
        std::string name;
        bool active = false;
        std::string second_text;
        std::vector<SenderConnection_t> senders;
        std::vector<ReceiverConnection_t> receivers;
        std::string first_text;
    };

    // One leg's IS-05 transport parameters.
    struct TransportParam_t {
        int32_t aux_number = -1;
        int32_t destination_port = -1;
        std::string destination_ip;
        std::string source_ip;
        std::string multicast_ip;
        std::string interface_ip;
        bool rtp_enabled = false;
        int32_t source_port = -1;
        std::string ext_privacy_protocol;
        std::string ext_privacy_mode;
        std::string ext_privacy_iv;
        std::string ext_privacy_key_generator;
        std::string ext_privacy_key_version;
        std::string ext_privacy_key_id;
        std::string ext_privacy_ecdh_sender_public_key;
        std::string ext_privacy_ecdh_receiver_public_key;
        std::string ext_privacy_ecdh_curve;
        bool rtcp_enabled = false;
        std::string rtcp_destination_ip;
        int32_t rtcp_destination_port = -1;
        int32_t rtcp_source_port = -1;
        int32_t aux_number_2 = -1;
    };

    struct StreamInfo_t {
        std::string text_1;
        std::string text_2;
        int32_t number = 0;
        FlowMediaType_e media_type = static_cast<FlowMediaType_e>(0);
        std::vector<TransportParam_t> transport_params;
    };

    struct DeviceInfo_t {
        std::string text_1;
        std::string text_2;
        std::vector<std::string> texts;
        std::string text_3;
        int32_t number_1 = 0;
        int32_t number_2 = 0;
        int32_t number_3 = 0;
        std::vector<StreamInfo_t> senders;
        std::vector<StreamInfo_t> receivers;
        std::map<std::string, std::string> text_map;
    };

    struct P2pStatus_t {
        std::map<std::string, DeviceInfo_t> devices;
    };

    struct NmosStatus_t {
        bool heartbeat = false;
    };

    struct PtpStatus_t {
        bool locked = false;
        std::string gmid;
    };

    struct PrivateCtlStatus_t {
        std::string message;
    };

    struct Is11ConstraintsStatus_t {
        std::string first_text;
        std::string second_text;
        std::string third_text;
    };

    typedef XP::CFunctor<void(const ResourceStatus_t&)> InfoFunctor;
    typedef XP::CFunctor<void(const P2pStatus_t&)> P2pFunctor;
    typedef XP::CFunctor<void(const PrivateCtlStatus_t&)> PrivateCtlFunctor;
    typedef XP::CFunctor<void(const Is11ConstraintsStatus_t&)> Is11ConstraintsFunctor;

    // Contracts as the vantoro broadcaster keeps them (docs/operations.md
    // has the whole table). "m_mutex" is the broadcaster's own mutex, not
    // recursive; the operations that take it must not be called from
    // inside a subscriber. Where nothing else is said an operation throws
    // std::system_error when a mutex cannot be locked and otherwise only
    // std::bad_alloc.

    // Host thread; stops a running node first (StopNmos). Does not throw.
    virtual ~NmosBroadcaster();
    // Host thread; hold m_mutex for the whole call. StartNmos also throws
    // std::out_of_range("map::at") for an enumeration value without text.
    virtual bool StartNmos() = 0;
    virtual bool StopNmos() = 0;
    // Host thread, no lock; not concurrently with StartNmos or ReRegister.
    // Does not throw.
    virtual bool SetGeneralConfig(const GeneralConfig_t& config) = 0;
    // Host thread; hold m_mutex (UnregisterDevice: none, does not throw).
    // The sender and receiver operations also throw
    // std::out_of_range("map::at"); the record is stored even then.
    virtual bool UpdateDevice(Update_e op, const Device_t& device, bool pushTags) = 0;
    virtual bool UnregisterDevice(const Device_t& device) = 0;
    virtual bool UpdateVideoSender(Update_e op, const VideoSender_t& sender, bool tagsOnly, bool forceUpdate) = 0;
    virtual bool UpdateAudioSender(Update_e op, const AudioSender_t& sender, bool tagsOnly, bool forceUpdate) = 0;
    virtual bool UpdateAncSender(Update_e op, const AncSender_t& sender, bool tagsOnly) = 0;
    virtual bool UpdateVideoReceiver(Update_e op, const VideoReceiver_t& receiver, bool tagsOnly,
                                     bool forceUpdate) = 0;
    virtual bool UpdateAudioReceiver(Update_e op, const AudioReceiver_t& receiver, bool tagsOnly,
                                     bool forceUpdate) = 0;
    virtual bool UpdateAncReceiver(Update_e op, const AncReceiver_t& receiver, bool tagsOnly) = 0;
    virtual bool UpdateIs11Input(Update_e op, const Input_t& input) = 0;
    virtual bool UpdateIs11Output(Update_e op, const Output_t& output) = 0;
    // Host thread; m_mutex twice, through StopNmos and then StartNmos.
    virtual bool ReRegister() = 0;
    // Any host thread, also from inside a subscriber; take only the
    // subscription lists' own lock, never held while a subscriber runs.
    // A change takes effect from the next delivery on. Subscribers are
    // called on the node library's threads, oldest subscription first.
    virtual void SubscribeInfo(const InfoFunctor& functor) = 0;
    virtual void UnsubscribeInfo(const InfoFunctor& functor) = 0;
    virtual void SubscribeP2pUpdate(const P2pFunctor& functor) = 0;
    virtual void UnsubscribeP2pUpdate(const P2pFunctor& functor) = 0;
    virtual void SubscribePrivateCtl(const PrivateCtlFunctor& functor) = 0;
    virtual void UnsubscribePrivateCtl(const PrivateCtlFunctor& functor) = 0;
    virtual void SubscribeIs11Constraints(const Is11ConstraintsFunctor& functor) = 0;
    virtual void UnsubscribeIs11Constraints(const Is11ConstraintsFunctor& functor) = 0;
    // Any thread, no lock; does not throw.
    virtual bool GetNmosStatus(NmosStatus_t& status) = 0;
    // Host thread, no m_mutex (a shared lock that keeps the node alive);
    // do not throw. The peer operations throw only what the node library
    // throws.
    virtual void SetPtpStatus(const PtpStatus_t& status) = 0;
    virtual void UpdateAncDidSdid(const std::string& sender,
                                  const std::set<std::pair<std::string, std::string>>& didSdid) = 0;
    virtual void UpdateAncVpid(const std::string& sender, unsigned char vpid) = 0;
    virtual bool ConnectToPeerSender(const std::string& peer, const std::string& peerResource,
                                     const std::string& receiver, bool flag) = 0;
    virtual void DisconnectToPeerSender(const std::string& receiver) = 0;
    virtual bool ConnectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                                       const std::string& sender) = 0;
    virtual void DisconnectToPeerReceiver(const std::string& sender) = 0;
    // Any host thread; the process-wide log lock (SetNmosLogLevel: none).
    // Do not throw.
    virtual void EnableLibNmosPrintFunc(const std::string& path, long sizeLimit) = 0;
    virtual void DisableLibNmosPrintFunc() = 0;
    virtual void SetNmosLogLevel(NmosLogLevel level) = 0;
    // Host thread; hold m_mutex.
    virtual void InitializeBaseEdidPaths(const char* path) = 0;
    virtual void SetInputEffectiveEdidFile(const std::string& input, const std::string& path) = 0;
    virtual void SetSenderIpmxConnectionStatus(const std::string& sender, const std::string& status) = 0;
};

} // namespace Nmos
