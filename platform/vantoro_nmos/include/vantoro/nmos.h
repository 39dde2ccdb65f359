#pragma once

// Public interface of the NMOS node library.

#include "vantoro/export.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantoro {
namespace nmos {

class Node;
class System;
class Flow;
namespace api {
class Api;
}

// Kind codes of resourceType().
enum ResourceType : int {
    RESOURCE_DEVICE = 0,
    RESOURCE_SOURCE = 1,
    RESOURCE_FLOW = 6,
    RESOURCE_SENDER = 2,
    RESOURCE_RECEIVER = 3,
    RESOURCE_INPUT = 4,
    RESOURCE_OUTPUT = 5,
};

// Media kinds of mediaKind(): 1 video, 2 audio, 3 ancillary data, 0 none.
enum MediaKind : int {
    MEDIA_KIND_NONE = 0,
    MEDIA_KIND_VIDEO = 1,
    MEDIA_KIND_AUDIO = 2,
    MEDIA_KIND_DATA = 3,
};

// One leg's IS-05 transport parameters, fields in the host's order.
struct TransportParams {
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
    int32_t rtp_payload = -1;
};

// Every object the node creates from its configuration. The data tree and
// the other attributes belong to the node; data() is guarded by mutex().
class VANTORO_API Resource {
public:
    virtual ~Resource();

    const std::string& name() const { return m_name; }
    int resourceType() const { return m_type; }
    int mediaKind() const { return m_mediaKind; }

    // The resource's JSON data; lock mutex() while reading or editing it.
    // Made from the kind's template on first use.
    cJSON* data();
    std::mutex& mutex() { return m_mutex; }

    // Replaces one tag's values.
    void updateTags(const char* key, std::vector<std::string> values);
    const std::map<std::string, std::vector<std::string>>& tags() const { return m_tags; }

    // Publishes the resource's current state; tagsOnly for a tag change.
    bool notifyChanged(bool tagsOnly);

protected:
    Resource(Node* node, std::string name, int type, int mediaKind);
    Node* m_node;
    // Guards the attributes the node records (tags, legs, staged state,
    // EDID paths, ...) against the simulation interface's readers.
    mutable std::mutex m_stateMutex;

private:
    friend class Node;
    friend class api::Api;
    std::string m_name;
    int m_type;
    int m_mediaKind;
    std::mutex m_mutex;
    cJSON* m_data = nullptr;
    std::once_flag m_dataOnce;
    std::atomic<bool> m_dataMade{false};
    std::map<std::string, std::vector<std::string>> m_tags;
    unsigned int m_notifications = 0;
};

class VANTORO_API Device : public Resource {
public:
    Device(Node* node, std::string name);
    ~Device() override;
    // Withdraws the device from the registry.
    void unregister();
    bool isUnregistered() const { return m_unregistered; }

private:
    bool m_unregistered = false;
};

class VANTORO_API Source : public Resource {
public:
    Source(Node* node, std::string name, int mediaKind);
    ~Source() override;
};

// The attributes of a flow, as the plug-in writes them.
struct FlowAttributes {
    std::string interlace_mode;
    std::string colorspace;
    std::string colorimetry;
    std::string transfer_characteristics;
    std::string frame_rate;
    std::string sample_mode;
    std::string media_type;
    int bit_depth = 0;
    int frame_width = 0;
    int frame_height = 0;
    int sample_rate = 0;
    bool video_ipmx = false;
    bool audio_ipmx = false;
    bool jpeg_xs = false;
    int jpeg_xs_number = 0;
    std::string jpeg_xs_texts[3];
    int channel_count = 0;
};

// Flow attributes are written directly by the plug-in and published with
// notifyChanged.
class VANTORO_API Flow : public Resource, public FlowAttributes {
public:
    Flow(Node* node, std::string name, int mediaKind);
    ~Flow() override;

    // Replaces the ancillary data identifiers with a {"DID_SDID":[...]} text.
    void updateAncDidSdi(const char* didSdid);
    const std::string& ancDidSdid() const { return m_ancDidSdid; }

private:
    friend class Node;
    friend class Resource;
    friend class api::Api;
    std::string m_ancDidSdid;
    // The attributes as last published (at load and by notifyChanged),
    // under m_stateMutex: the node's readers on other threads read these,
    // never the ones the plug-in may be writing.
    FlowAttributes m_published;
};

class VANTORO_API SenderReceiverBase : public Resource {
public:
    ~SenderReceiverBase() override;

    // One record per leg, as configured from the listing entry.
    const std::vector<TransportParams>& transportParams() const { return m_legs; }
    size_t transportParamCount() const { return m_legs.size(); }

    // Per-leg setters; a leg outside the configured ones is ignored.
    void addDestinationPort(int leg, int port);
    void addDestinationIp(int leg, const char* ip);
    void addSourcePort(int leg, int port);
    void addRtpPayload(int leg, int payload);
    void addRtcpDestinationPort(int leg, int port);
    void addRtcpDestinationIp(int leg, const char* ip);
    void addRtcpSourcePort(int leg, int port);
    void addRtcpEnabled(int leg, bool enabled);
    void addPepProtocol(int leg, const char* text);
    void addPepMode(int leg, const char* text);
    void addPepIv(int leg, const char* text);
    void addPepKeyGenerator(int leg, const char* text);
    void addPepKeyVersion(int leg, const char* text);
    void addPepKeyId(int leg, const char* text);
    void addPepEcdhSenderPublicKey(int leg, const char* text);
    void addPepEcdhReceiverPublicKey(int leg, const char* text);
    void addPepEcdhCurve(int leg, const char* text);

    // Stages master_enable and activates it.
    void updateStaged(bool enable);
    bool stagedEnabled() const { return m_staged; }
    // Deactivates the resource as a controller would.
    void forceDisable();

protected:
    friend class api::Api;
    SenderReceiverBase(Node* node, std::string name, int type, int mediaKind, size_t legs);
    TransportParams* leg(int index);
    std::vector<TransportParams> m_legs;
    bool m_staged = false;
};

class VANTORO_API Sender : public SenderReceiverBase {
public:
    Sender(Node* node, std::string name, int mediaKind, size_t legs);
    ~Sender() override;

    // The flow this sender carries (null when none was configured).
    Resource* flow() const { return m_flow; }
    // The listing entry's "resource_id", for example "40:0".
    const std::string& resourceId() const { return m_resourceId; }

    int num_channels = 0;
    int packet_time = 0;

    void setIpmxConnectionStatus(const char* status);
    const std::string& ipmxConnectionStatus() const { return m_ipmxStatus; }

private:
    friend class Node;
    Resource* m_flow = nullptr;
    std::string m_resourceId;
    std::string m_ipmxStatus;
};

class VANTORO_API Receiver : public SenderReceiverBase {
public:
    Receiver(Node* node, std::string name, int mediaKind, size_t legs);
    ~Receiver() override;

    void addMulticastIp(int leg, const char* ip);

private:
    friend class Node;
    std::string m_resourceId;
};

class VANTORO_API Input : public Resource {
public:
    Input(Node* node, std::string name);
    ~Input() override;

    void setEffectiveEdidFile(const std::string& path);
    void setBaseEdidFilePath(const std::string& path);
    const std::string& effectiveEdidFile() const { return m_effectiveEdid; }
    const std::string& baseEdidFilePath() const { return m_baseEdid; }

private:
    std::string m_effectiveEdid;
    std::string m_baseEdid;
};

class VANTORO_API Output : public Resource {
public:
    Output(Node* node, std::string name);
    ~Output() override;
};

// The node's system: IS-09 and the library's extensions. The messages it
// hands to the custom resource handlers are nested here.
class VANTORO_API System {
public:
    struct ActivateResource {
        Resource* resource = nullptr;
        std::vector<TransportParams> transport_params;
        std::string first_text;
        std::string second_text;
    };
    struct DeactivateResource {
        Resource* resource = nullptr;
    };
    struct P2pStream {
        std::string text_1;
        std::string text_2;
        bool is_sender = false;
        int32_t number = 0;
        std::string media_type;
        std::vector<TransportParams> transport_params;
    };
    struct P2pDevice {
        std::map<std::string, P2pStream> streams;
        std::string text_1;
        std::string text_2;
        std::vector<std::string> texts;
        int32_t number_1 = 0;
        std::string text_3;
        int32_t number_2 = 0;
        int32_t number_3 = 0;
        std::map<std::string, std::string> text_map;
    };
    struct P2pResource {
        std::map<std::string, P2pDevice> devices;
    };
    struct PrivateCtlMessage {
        std::string message;
    };
    struct Is11ConstraintsMessage {
        std::string first_text;
        std::string second_text;
        std::string third_text;
    };
    struct JpegXsVideoInfo {
        int32_t number = 0;
        int32_t number_2 = 0;
        std::string texts[3];
        std::string text_4;
        int32_t number_3 = 0;
        int32_t info_numbers[3] = {0, 0, 0};
    };
    struct IpmxVideoInfo {
        int32_t numbers[3] = {0, 0, 0};
    };
    struct IpmxAudioInfo {
        int32_t number = 0;
    };
    struct PtpStatus {
        int32_t number = -1;
        bool locked = false;
        std::string gmid;
    };
    // Staged state of a sender or receiver as the connection API sees it.
    struct VirtualResource {
        std::string name;
        bool enabled = false;
    };
    // Kind 2: the resource is to be published with its current state.
    struct ResourceEvent {
        int kind = 0;
        std::string name;
    };

    explicit System(Node* node);
    virtual ~System();

    // Null when no sender or receiver has the name.
    virtual VirtualResource* getVirtualResourceByName(const std::string& name);
    virtual bool connectToPeerSender(const std::string& peer, const std::string& peerResource,
                                     const std::string& receiver, bool flag);
    virtual bool connectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                                       const std::string& sender);
    virtual void setJpegXsVideoInfo(Sender* sender, const JpegXsVideoInfo& info);
    virtual void setIpmxVideoInfo(Sender* sender, const IpmxVideoInfo& info);
    virtual void setIpmxAudioInfo(Sender* sender, const IpmxAudioInfo& info);
    virtual void setPtpStatus(const PtpStatus& status);
    virtual void setAncVpid(std::string resourceId, uint8_t vpid);
    virtual void resourceEvent(const ResourceEvent& event);

    Node* node() const { return m_node; }

protected:
    Node* m_node;
};

// The application: the library fills in node once the node exists.
class VANTORO_API Application {
public:
    Application();
    virtual ~Application();
    // Creates the node's system; the node owns the result.
    virtual System* createSystem();
    virtual bool addHttpRoutes();

    Node* node = nullptr;
};

namespace reference_system {

// Handlers are called on library threads; the node catches and logs what
// they throw.
struct CustomResourceHandler {
    std::function<bool(const void*, void*)> handler_0;
    std::function<bool(const System::ActivateResource&, void*)> activate;
    std::function<bool(const System::DeactivateResource&, void*)> deactivate;
    std::function<bool(const System::P2pResource&, void*)> p2p;
    std::function<bool(const System::PrivateCtlMessage&, void*)> private_ctl;
    std::function<bool(const System::Is11ConstraintsMessage&, void*)> is11_constraints;
    void* user = nullptr;
};

VANTORO_API System* createSystem(Node* node);
// Replaces the handler set of the system.
VANTORO_API void addCustomResourceHandler(System* system, const CustomResourceHandler& handler);

} // namespace reference_system

typedef void (*HeartbeatCallback)(bool registered, void* user);

class VANTORO_API Node {
public:
    ~Node();

    bool isRunning() const;
    // The full configuration: config.json with its patch files merged in.
    // Each entry of the listing (node/resources) is a raw item holding the
    // entry's JSON text, so printing the tree gives the whole document.
    const cJSON* fullConfig() const;
    const std::vector<Device*>& devices() const;
    const std::vector<Sender*>& senders() const;
    const std::vector<Receiver*>& receivers() const;
    const std::vector<Input*>& inputs() const;
    const std::vector<Output*>& outputs() const;
    // Any resource by its listing name; null if none.
    Resource* getResourceWithName(const std::string& name) const;
    System* system() const;

    // Replaces (and releases) the previous callback. Called from a library
    // thread as soon as the node runs, then once per heartbeat interval.
    void setHeartbeatCallback(HeartbeatCallback callback, void* user);

    struct Impl;
    Impl* impl() const { return m_impl; }

private:
    friend VANTORO_API Node* nmos_node_create(Application*);
    explicit Node(Application* app);
    Impl* m_impl;
};

VANTORO_API Node* nmos_node_create(Application* app);
VANTORO_API bool nmos_node_apply_config_from_file(Node* node, const std::string& path);
VANTORO_API bool nmos_node_finish_config(Node* node);
// Runs the node on the calling thread until nmos_node_stop.
VANTORO_API bool nmos_node_start(Node* node);
VANTORO_API void nmos_node_stop(Node* node);
// Waits until every library thread of the node has ended.
VANTORO_API void nmos_node_wait(Node* node);
VANTORO_API void nmos_node_destroy(Node* node);

// Member at a path of keys; null if any is missing.
VANTORO_API cJSON* vto_json_get(const cJSON* tree, const std::vector<std::string>& path);
// String member; null if missing or not a string.
VANTORO_API const char* vto_json_get_str(const cJSON* tree, const char* key);
// Adds item under key, replacing an earlier member; takes ownership of item.
VANTORO_API bool vto_json_add_or_replace(cJSON* tree, const char* key, cJSON* item);

} // namespace nmos
} // namespace vantoro
