#pragma once

// The node's HTTP APIs: the IS-04 Node API v1.3 and the IS-05 Connection
// API v1.1, on the resources the node was configured with. Internal to the
// node library; made at the end of the configuration when the simulation
// interface asked for HTTP (sim::setHttp), started with the node.
//
// Threads: connections are read and written, and requests answered, on
// the HTTP server's threads; activations reach the custom resource
// handlers on the node's handler thread (the same one sim::activate
// uses); scheduled activations are timed by a scheduler thread of the API. Locks: connMutex (IS-05 state) before a
// resource's state mutex; versionMutex stands alone; no API lock is held
// while a handler runs.

#include "identity.h"
#include "internal.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantoro {
namespace nmos {
namespace api {

using nlohmann::json;

// An answer: status, body and its type, and the extra headers.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};
// The NMOS error body {"code", "error", "debug"}.
Reply error(int status, const std::string& text, const std::string& debug = std::string());
Reply jsonReply(int status, const json& value);
// The path of a request target as the HTTP server gives it: the query
// left out, %XX decoded.
std::string decodedPath(const std::string& target);

// Limits of what a client may send, and how long it may take.
struct Limits {
    static constexpr size_t kBody = 256 * 1024;    // a PATCH or bulk body (413)
    static constexpr size_t kHead = 8 * 1024;      // the request line (414), the headers (431)
    static constexpr size_t kBulkItems = 1024;     // entries of a bulk request
    static constexpr int kRequestSeconds = 5;      // head and body, from the request's first byte
    static constexpr int kIdleSeconds = 2;         // a new or kept-alive connection without a request
    static constexpr int kWriteSeconds = 5;        // an answer, whole
    static constexpr int kLingerSeconds = 1;       // reading what follows a refused request
    static constexpr int kThreads = 16;            // the server's: reading, writing, answering
    static constexpr size_t kConnections = 1024;   // open connections; more are answered 503
    static constexpr size_t kRefusing = 256;       // 503s being sent; more wait in the backlog
    static constexpr int kBacklog = 1024;          // connections the kernel holds before accept
    static constexpr unsigned kRequestsPerConnection = 100;
};

// One network interface of system.json.
struct Interface {
    std::string name;
    std::string ip;
    std::string mac; // lower case, "-" separated, or empty
};

// What "auto" falls back to on one leg when the device has no value of
// its own there.
struct LegDefaults {
    std::string interfaceIp; // the leg's interface, else loopback
    std::string group;       // a sender's own multicast group
};

// The IS-05 state of one sender or receiver beside the node's own record
// of its legs (which is the active transport). connMutex guards it.
struct Connection {
    bool sender = true;
    // The device's own legs: as configured, with each value the plug-in
    // pushed since. What "auto" takes first.
    std::vector<TransportParams> own;
    json staged;      // {master_enable, activation, transport_params, (sender_id|receiver_id), transport_file}
    json activeIds;   // the active sender_id or receiver_id
    json activeActivation = {{"mode", nullptr}, {"requested_time", nullptr}, {"activation_time", nullptr}};
    json activeFile;  // a receiver's active transport_file
    json constraints; // one object per leg
    bool pending = false; // a scheduled activation waits
    identity::Tai due;
    std::string pendingMode;
    std::string pendingRequested;
};

class Api {
public:
    explicit Api(Node::Impl& impl);
    ~Api();

    // --- identity and versions (node_api.cpp)
    const std::string& nodeId() const { return m_nodeId; }
    const std::string& idOf(const Resource* resource) const;
    Resource* byId(const std::string& id) const;
    // A resource (or, for null, the node itself) has changed: a new
    // version, and the answers built before are built again.
    void changed(const Resource* resource);
    std::string versionOf(const Resource* resource) const;
    // The resources as a registry receives them, in registration order
    // (registration.cpp); any thread.
    std::vector<registration::Resource> registrationList() const;
    // Where a node that does not serve here says it serves: its first
    // interface's address, else loopback.
    std::string advertisedAddress() const;

    // --- the request handling beyond HTTP parsing (http_server.cpp): any
    // thread (the HTTP server's threads); does not throw.
    Reply handle(const std::string& method, const std::string& path, const std::string& body);

    // --- serving (http_transport.cpp): start the scheduler and, with
    // listen, bind and start the server (port -1: config.json's node_port,
    // 0: a free one; connections: the cap of open connections, 0 for
    // Limits::kConnections); false with a logged reason when the address
    // cannot be used. requestStop may come before or during start, from
    // any thread; join from any thread but the server's own.
    bool start(const std::string& address, int port, bool listen, size_t connections = 0);
    void requestStop();
    void join();
    int port() const { return m_port; }
    const std::string& address() const { return m_address; }

    // --- connection (connection_api.cpp)
    // The plug-in pushed a leg value or the staged enable: the staged
    // parameters show the device's own value from now on.
    void legPushed(const SenderReceiverBase* resource, int leg, const char* key);
    void stagedPushed(const SenderReceiverBase* resource, bool enable);

private:
    friend struct Routes;
    // node_api.cpp
    json self() const;
    json device(Device& device) const;
    json source(Source& source) const;
    json flow(Flow& flow) const;
    json sender(Sender& sender) const;
    json receiver(Receiver& receiver) const;
    json core(Resource& resource) const;
    // The Node API's answers, dumped once per change of the node: one
    // resource (any kind), and each kind's list.
    std::string resourceBody(Resource& resource) const;
    template <class Kind>
    std::string listBody(int type, const std::vector<Kind*>& resources) const;
    json anyResource(Resource& resource) const;
    std::string href() const;
    const Interface* interfaceOf(const std::string& name) const;
    std::string interfaceIpOf(const SenderReceiverBase& resource, size_t leg) const;

    // connection_api.cpp
    void makeConnections();
    LegDefaults defaultsOf(const SenderReceiverBase& resource, size_t leg) const;
    json stagedOf(const SenderReceiverBase& resource);
    json activeOf(const SenderReceiverBase& resource);
    json constraintsOf(const SenderReceiverBase& resource);
    Reply patch(SenderReceiverBase& resource, const json& body);
    // Runs the activation on the handler thread; false with why.
    bool activate(SenderReceiverBase& resource, const json& staged, const std::string& mode,
                  const std::string& requested, std::string& why);
    void runScheduler();
    std::string transportFile(Sender& sender);

    Node::Impl& m_impl;
    std::string m_nodeId;
    std::string m_hostName;
    std::string m_label;
    int m_nodePort = 0;
    int m_ptpDomain = 0;
    json m_clocks = json::array();
    std::vector<Interface> m_interfaces;
    std::map<const Resource*, std::string> m_ids;
    std::map<std::string, Resource*> m_byId;
    json m_senderConstraints = json::array();
    json m_receiverConstraints = json::array();

    identity::VersionClock m_clock;
    mutable std::mutex m_versionMutex;
    std::map<const Resource*, std::string> m_versions;
    std::string m_nodeVersion;
    // Bumped by every change; an answer kept from an older one is stale.
    std::atomic<uint64_t> m_generation{0};
    struct Cached {
        uint64_t generation = 0;
        std::string body;
    };
    mutable std::mutex m_cacheMutex;
    mutable std::map<const Resource*, Cached> m_cached;
    mutable std::map<int, Cached> m_cachedLists;

    mutable std::mutex m_connMutex;
    std::condition_variable m_connCv;
    std::map<const SenderReceiverBase*, Connection> m_connections;
    bool m_stopping = false;
    std::thread m_scheduler;

    std::string m_address;
    int m_port = 0;
    struct Server;
    struct ServerDelete {
        void operator()(Server* server) const;
    };
    std::unique_ptr<Server, ServerDelete> m_server;
};

// SDP (sdp.cpp): a sender's transport file, and a receiver's parameters
// from one.
struct SdpLeg {
    std::string sourceIp;
    std::string destinationIp;
    int destinationPort = 0;
    int payload = 96;
    std::string mac; // of the leg's interface
};
struct SdpMedia {
    int mediaKind = MEDIA_KIND_NONE;
    std::string label;
    std::string sessionId;
    std::string sessionVersion;
    // video
    std::string mediaType;
    int width = 0;
    int height = 0;
    std::string frameRate; // "30000/1001" or "25"
    std::string sampling;  // "YCbCr-4:2:2", ...
    int depth = 0;
    std::string colorimetry;
    std::string tcs;
    std::string interlace; // "progressive", "interlaced_tff", ...
    // audio
    std::string encoding; // "L24"
    int sampleRate = 0;
    int channels = 0;
    int packetTimeMicroseconds = 0;
    // data
    std::vector<std::pair<std::string, std::string>> didSdid;
    // clock
    bool ptp = false;
    std::string gmid; // upper case, "-" separated
    int domain = 0;
};
std::string senderSdp(const SdpMedia& media, const std::vector<SdpLeg>& legs);
// Transport parameters per media section ("m=" line): destination_port,
// multicast_ip, source_ip (IS-05's receiver keys); false with why when
// the text is no SDP.
bool receiverParamsFromSdp(const std::string& sdp, std::vector<json>& legs, std::string& why);

// grain_rate {numerator, denominator} of a frame rate text ("29.97").
json rateOf(const std::string& frameRate);

} // namespace api
} // namespace nmos
} // namespace vantoro
