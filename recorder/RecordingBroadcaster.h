#pragma once

// The broadcaster the recorder hands to the host: every operation goes to
// the real plug-in's broadcaster unchanged, with its arguments and result,
// and is then written to the recording in nmos-host's scenario vocabulary.
// Statuses are recorded by a subscriber of the recorder's own, subscribed
// first so that it sees each delivery before the host's subscribers do; the
// host's functors are passed through as they are, so delivery threads,
// order and unsubscription stay the plug-in's.

#include "Nmos/NmosBroadcaster.h"
#include "recorder/Recording.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace vantoro {
namespace recorder {

class RecordingBroadcaster final : public Nmos::NmosBroadcaster {
public:
    // Takes ownership of inner. number: this broadcaster's number in the
    // recording (1 for the first the host created). onDestroyed (may be
    // null) runs last in the destructor, after the recording is let go.
    RecordingBroadcaster(Nmos::NmosBroadcaster* inner, std::shared_ptr<Recording> recording, unsigned number,
                         void (*onDestroyed)() = nullptr);
    ~RecordingBroadcaster() override;

    Nmos::NmosBroadcaster& Inner() { return *m_inner; }
    // The folder whose configuration files are hashed after the calls that
    // write them; the plug-in's own unless a test points it elsewhere.
    void SetConfigDir(const std::string& dir);

    bool StartNmos() override;
    bool StopNmos() override;
    bool SetGeneralConfig(const Nmos::GeneralConfig_t& config) override;
    bool UpdateDevice(Nmos::Update_e op, const Nmos::Device_t& device, bool pushTags) override;
    bool UnregisterDevice(const Nmos::Device_t& device) override;
    bool UpdateVideoSender(Nmos::Update_e op, const Nmos::VideoSender_t& sender, bool tagsOnly,
                           bool forceUpdate) override;
    bool UpdateAudioSender(Nmos::Update_e op, const Nmos::AudioSender_t& sender, bool tagsOnly,
                           bool forceUpdate) override;
    bool UpdateAncSender(Nmos::Update_e op, const Nmos::AncSender_t& sender, bool tagsOnly) override;
    bool UpdateVideoReceiver(Nmos::Update_e op, const Nmos::VideoReceiver_t& receiver, bool tagsOnly,
                             bool forceUpdate) override;
    bool UpdateAudioReceiver(Nmos::Update_e op, const Nmos::AudioReceiver_t& receiver, bool tagsOnly,
                             bool forceUpdate) override;
    bool UpdateAncReceiver(Nmos::Update_e op, const Nmos::AncReceiver_t& receiver, bool tagsOnly) override;
    bool UpdateIs11Input(Nmos::Update_e op, const Nmos::Input_t& input) override;
    bool UpdateIs11Output(Nmos::Update_e op, const Nmos::Output_t& output) override;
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
    void SetNmosLogLevel(Nmos::NmosLogLevel level) override;
    void InitializeBaseEdidPaths(const char* path) override;
    void SetInputEffectiveEdidFile(const std::string& input, const std::string& path) override;
    void SetSenderIpmxConnectionStatus(const std::string& sender, const std::string& status) override;

private:
    enum class Files { None, After };

    // Runs call on the calling thread with no lock of the recorder's held,
    // then queues the call's line; an exception is recorded and rethrown.
    template <class Call>
    auto Record(const char* op, Json args, Files files, Call call) -> decltype(call());
    void Finish(const char* op, Json args, Json result, Json out, Files files, int64_t startUs, Json exception);
    Json FileHashes() const;

    // Node library threads, no lock of the recorder's; do not throw beyond
    // allocation failure.
    static void OnInfo(void* self, const ResourceStatus_t& status);
    static void OnP2p(void* self, const P2pStatus_t& status);
    static void OnPrivateCtl(void* self, const PrivateCtlStatus_t& status);
    static void OnIs11Constraints(void* self, const Is11ConstraintsStatus_t& status);

    Nmos::NmosBroadcaster* m_inner;
    std::shared_ptr<Recording> m_recording;
    const unsigned m_number;
    void (*const m_onDestroyed)();
    mutable std::mutex m_configDirMutex; // held only to copy the string
    std::string m_configDir;
};

} // namespace recorder
} // namespace vantoro
