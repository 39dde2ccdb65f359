#pragma once

// Simulation interface of the node library stand-in: plays the network
// controller and the library's internals for tests and the host simulator.
// Not part of the real library's interface; the plug-in never includes it.

#include "vantoro/nmos.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vantoro {
namespace nmos {
namespace sim {

// Nodes are addressed by the node handle; nullptr means "the most recently
// started node that still runs". Every deliver call runs the installed
// handler on one of the node's library threads, waits for it and returns
// its result; false when there is no such running node, no handler, no
// resource of that name, or the handler threw (the node logs the exception
// at level 3 and carries on).
VANTORO_API bool activate(const std::string& resourceName, const std::vector<TransportParams>& legs,
                          const std::string& firstText = "", const std::string& secondText = "",
                          Node* node = nullptr);
VANTORO_API bool deactivate(const std::string& resourceName, Node* node = nullptr);
VANTORO_API bool p2p(const System::P2pResource& message, Node* node = nullptr);
VANTORO_API bool privateCtl(const System::PrivateCtlMessage& message, Node* node = nullptr);
VANTORO_API bool is11Constraints(const System::Is11ConstraintsMessage& message, Node* node = nullptr);

// Failure injection, consumed by the next node that reaches the step.
enum class FailStep { ApplyConfig, FinishConfig, Start };
VANTORO_API void failNext(FailStep step);
VANTORO_API void clearFailures();

// Heartbeat: interval for nodes created from now on (1000 ms by default)
// and whether the node counts as registered (true by default).
VANTORO_API void setHeartbeatInterval(unsigned int milliseconds);
VANTORO_API void setRegistered(bool registered, Node* node = nullptr);
// Time nmos_node_apply_config_from_file takes before it reads config.json,
// for every node from now on (0 by default).
VANTORO_API void setConfigDelay(unsigned int milliseconds);
// Time nmos_node_start takes before the node runs (a stop ends it early),
// for every node from now on (0 by default).
VANTORO_API void setStartDelay(unsigned int milliseconds);

// Registration with an IS-04 registry (Registration API v1.3), as
// config.json's "dns-sd" asks: the "reg" registry, or else unicast DNS-SD
// (the _nmos-register._tcp records under "domain_name", asked of the
// server at "dns_ip"). Off unless asked for, so a node opens no connection
// of its own accord and tests may run side by side; with it off, or with
// no registry configured, the heartbeat follows setRegistered at the
// interval of setHeartbeatInterval. Multicast DNS is never sent. The
// options apply to nodes started from now on.
struct RegistrationOptions {
    bool enabled = false;
    unsigned int heartbeatMilliseconds = 5000; // IS-04's default
    unsigned int timeoutMilliseconds = 2000;   // each request, connection included
    unsigned int dnsPort = 53;                 // tests run a responder of their own
    unsigned int dnsTimeoutMilliseconds = 1000;
    size_t maxAnswerBytes = 64 * 1024;         // a longer answer counts as a failure
};
VANTORO_API void setRegistration(const RegistrationOptions& options);

// Unicast DNS-SD browsing of domain over the given answers (DNS wire
// format, one per question in the order the node asks them: the PTR
// question, then per instance its SRV, TXT and, for a named target, A
// question; missing ones count as no answer). The registries the node
// would use, best first: {"registries": [{"instance", "address", "port",
// "priority"}], "why"}. For fuzzing what DNS servers answer; any thread.
VANTORO_API nlohmann::json browseAnswers(const std::string& domain, const std::vector<std::string>& answers);

// One registration with the registry at address:port as the node's
// registration thread does it, on the calling thread: a node and a device
// posted (a DELETE and a second POST of the node after a 200), a
// heartbeat, the device posted again with a new version, and the
// deletion; each request bounded by options' timeout and answer size.
// {"registered", "heartbeat" (its status, 0 without an answer),
// "updated", "requests": [{"method", "url", "status", "error", "bytes"}]}.
// For fuzzing what registries answer; any thread.
VANTORO_API nlohmann::json registerOnce(const std::string& address, int port, const RegistrationOptions& options);

// What the registration does, as it happens. kind: "found" (the registries
// discovery gave, best first, in text), "not_found" (none: the node runs
// peer to peer), "registered", "heartbeat_failed" (status: the HTTP status,
// 0 when there was no answer), "failed_over" (registry: the one now used),
// "failed_back" (a better registry answers again and now holds the node;
// the worse one is left to drop it), "re_registered", "updated" (resource: the type and id re-posted), "deleted",
// "registration_failed" (a POST was refused, or the last registry found
// did not answer: discovery starts again). The hook runs on the node's
// registration thread with no lock of the library held; it must not throw.
struct RegistryEvent {
    std::string kind;
    std::string registry; // base URL, "http://127.0.0.1:8235/x-nmos/registration/v1.3"
    int status = 0;
    std::string text;     // one sentence
    std::string resource; // "<type>/<id>" for one resource, else empty
};
using RegistryHook = std::function<void(const RegistryEvent& event)>;
VANTORO_API void setRegistryHook(RegistryHook hook);

// The running node (see above), or null.
VANTORO_API Node* currentNode();
// Number of nodes created and not yet destroyed (leak checks).
VANTORO_API int liveNodeCount();
// Blocks until a node runs or the timeout passes.
VANTORO_API Node* waitForRunningNode(unsigned int timeoutMilliseconds);

// The node stops running on its own (as after a fatal network error):
// nmos_node_start returns true, isRunning turns false, the library threads
// end; the node stays until nmos_node_destroy.
VANTORO_API void halt(Node* node = nullptr);

// Observable state of a node: {"running", "registered", "registry", "devices", "sources",
// "flows", "senders", "receivers", "inputs", "outputs", "ptp", "vpid",
// "ipmx_video", "ipmx_audio", "jpeg_xs", "peer_calls", "events"}; each
// resource as an object with its name, kind, media kind, attributes, legs,
// staged enable, tags, data tree and EDID paths. Null when there is no node.
// Every resource: "name", "kind" (resourceType()), "media_kind", "label" and
// "parent" (from its listing entry), "tags" {key: [values]}, "data" (its data
// tree, or null), "notifications" (notifyChanged calls). Besides:
//   devices:   "unregistered"
//   flows:     "attributes" {interlace_mode, colorspace, colorimetry,
//              transfer_characteristics, frame_rate, sample_mode, media_type,
//              bit_depth, frame_width, frame_height, sample_rate, video_ipmx,
//              audio_ipmx, jpeg_xs, jpeg_xs_number, jpeg_xs_texts,
//              channel_count}, "anc_did_sdid" (the last updateAncDidSdi text)
//   senders:   "legs" [every TransportParams field by its name, plus
//              "interface_binding"], "staged", "virtual_enabled" (the
//              virtual resource's enabled flag), "resource_id", "flow",
//              "attributes" {num_channels, packet_time},
//              "ipmx_connection_status"
//   receivers: "legs", "staged", "virtual_enabled", "resource_id"
//   inputs:    "effective_edid", "base_edid"
// System: "ptp" null or {number, locked, gmid}; "vpid" {resource_id: vpid};
// "ipmx_video" {sender: [n0,n1,n2]}; "ipmx_audio" {sender: n}; "jpeg_xs"
// {sender: {number, number_2, texts, text_4, number_3, info_numbers}};
// "peer_calls" [{operation, peer, peer_resource, receiver|sender[, flag]}];
// "events" [{kind, name}]; "registry" (only when the node registers with
// a registry): {"mode" ("configured" or "unicast_dns_sd"), "url" (the
// registry in use, or null), "registered" (the last heartbeat's answer)}.
VANTORO_API nlohmann::json state(Node* node = nullptr);

// Ordered journal of the calls the plug-in made into the node's objects
// since the node was created (or since clearJournal). One text per call:
// "<object>.<operation>(<arguments>)", arguments joined by "," without
// blanks, texts unquoted, booleans true/false, lists as [a,b]; <object> is
// the resource's listing name, or "system" for the node's system. Examples:
//   "video_sender_s.addDestinationPort(0,5000)"
//   "video_sender_s.addDestinationIp(0,239.0.0.1)"
//   "video_sender_s.updateTags(location,[studio,rack 2])"
//   "video_sender_s.updateStaged(true)"  "video_sender_s.notifyChanged(false)"
//   "video_receiver_r.forceDisable()"  "device_d.unregister()"
//   "anc_flow_a.updateAncDidSdi({\"DID_SDID\":[]})"
//   "input_i.setEffectiveEdidFile(/edid/a.bin)"
//   "system.getVirtualResourceByName(video_sender_s)"
//   "system.setPtpStatus(-1,true,AA-BB-CC-DD-EE-FF-00-11)"
//   "system.setIpmxVideoInfo(video_sender_s,1,2,3)"  "system.resourceEvent(2,video_sender_s)"
//   "system.setIpmxAudioInfo(audio_sender_s,4)"  "system.setAncVpid(40:0,9)"
//   "system.setJpegXsVideoInfo(video_sender_s,1,2,[a,b,c],d,3,[4,5,6])"
//   "system.connectToPeerSender(peer,peer_resource,video_receiver_r,true)"
//   "system.connectToPeerReceiver(peer,peer_resource,video_sender_s)"
//   "system.addCustomResourceHandler()"  "input_i.setBaseEdidFilePath(/edid/)"
//   "video_sender_s.setIpmxConnectionStatus(connected)"
// A setter naming a leg the resource does not have is journalled and
// otherwise ignored.
// Direct attribute writes (flow attributes, a sender's num_channels and
// packet_time, a virtual resource's enabled flag, data trees) are not
// journalled; state() shows their values.
VANTORO_API std::vector<std::string> journal(Node* node = nullptr);
VANTORO_API void clearJournal(Node* node = nullptr);

// The node's HTTP APIs: the IS-04 Node API v1.3 (self, devices, sources,
// flows, senders, receivers) and the IS-05 Connection API v1.1 (single and
// bulk, RTP; staged, active, constraints, transport files; immediate and
// scheduled activations through the node's resource handlers), with NMOS
// error bodies and CORS. Left out: advertising by DNS-SD and multicast DNS
// (registration is setRegistration's, above), the IS-11, IS-09, IS-08 and
// IS-12 APIs (driven through this interface instead), authorization and
// HTTPS, older API versions and other transports; README, "The simulated
// node's HTTP APIs", says why and gives the limits. The server (Boost.Beast)
// reads, writes and answers on 16 threads, connections asynchronously: each
// request's head and body has 5 s from its first byte, a connection without
// a request 2 s, an answer 5 s to be written; bodies up to 256 KiB (413),
// request line and headers up to 8 KiB each (414, 431); past 1,024 open
// connections the next are answered 503 with Retry-After. Off unless
// asked for: the simulated node opens no socket of its own accord, so tests
// may run side by side. The options apply to nodes configured from now on.
// address: where to listen (loopback unless a caller names another);
// port: -1 for config.json's node_port, 0 for a free port; listen false:
// no socket at all, the APIs answer httpRequest only; connections: how
// many open connections it serves at once (0: its own limit, 1,024), more
// are answered 503 with Retry-After and closed; for tests of that answer.
struct HttpOptions {
    bool enabled = false;
    std::string address = "127.0.0.1";
    int port = -1;
    bool listen = true;
    size_t connections = 0;
};
VANTORO_API void setHttp(const HttpOptions& options);
// The port the node serves on; 0 when it does not (not asked, or the
// address could not be used: a "http_failed" reason says why).
VANTORO_API int httpPort(Node* node = nullptr);

// One request answered as the HTTP server answers it, without a socket:
// target is the request target ("/x-nmos/...", an optional "?query", which
// the APIs ignore), percent-decoded as the server decodes it; a body over
// the server's limit gets its 413. Status 0 when the node does not run or
// has no APIs. Any thread but the node's handler thread; the caller keeps
// the node from being destroyed meanwhile. For fuzzing and measuring the
// request handling beyond HTTP parsing.
struct HttpAnswer {
    int status = 0;
    std::string body;
    std::string contentType;
};
VANTORO_API HttpAnswer httpRequest(const std::string& method, const std::string& target,
                                   const std::string& body = std::string(), Node* node = nullptr);

// A request that changes something (PATCH, POST, PUT, DELETE) is reported
// twice: before the node acts on it (done false, status 0) and after, with
// the status it answered. The hook runs on one of the HTTP server's
// threads with no lock of the library held; what the request causes
// (activations, the handlers' effects) happens between the two calls, on
// the node's handler thread. It must not throw.
struct HttpEvent {
    bool done = false;
    std::string method;
    std::string path;
    int status = 0;
};
using HttpHook = std::function<void(const HttpEvent& event)>;
VANTORO_API void setHttpHook(HttpHook hook);

// Observers of a node's own account, for tools that show it as it happens.
// A hook runs on the thread that made the call (the plug-in's registration
// thread, a host thread or a library thread) with no lock of the library
// held; it must not throw and must not call back into the library's
// simulation interface. An empty function removes the hook. They apply to
// every node of the process.
//
// The journal hook sees every journal entry as it is appended, and also the
// plug-in's lifecycle calls, which journal() does not keep:
// "nmos_node_create()", "nmos_node_apply_config_from_file(<path>)",
// "nmos_node_finish_config()", "nmos_node_start()", "nmos_node_stop()",
// "nmos_node_wait()", "nmos_node_destroy()".
using JournalHook = std::function<void(const std::string& entry)>;
VANTORO_API void setJournalHook(JournalHook hook);

// Why the node refused something the plug-in asked of it. The node logs
// the same failure through its logger as before; this is the same account
// in parts. code: "configuration_failed" (file: the file that could not be
// used, member: the resource or member at fault, both empty when unknown),
// "configuration_repeated", "finish_failed", "start_failed", "no_such_leg"
// (resource: the resource, member: the setter), "http_failed" (the APIs
// could not listen).
struct Reason {
    std::string code;
    std::string text; // one sentence
    std::string file;
    std::string member;
    std::string resource;
};
using ReasonHook = std::function<void(const Reason& reason)>;
VANTORO_API void setReasonHook(ReasonHook hook);

} // namespace sim
} // namespace nmos
} // namespace vantoro
