/*
 * Carries out the calls that change a node's resources. Most setters take one path: the call is
 * journalled with record(), the value is stored under the resource's own m_stateMutex, the lock is
 * released, and the Api, when the node has one, is told through changed(). Values for a single leg
 * go through setLeg(), which also hands them to the connection API's staged parameters. A flow's
 * attributes become visible to readers of its published copy only at notifyChanged(). The node
 * pointer may be null, in which case values are still stored but nobody is told.
 */
#include "vantoro/nmos.h"

#include "internal.h"

#include "api.h"

namespace vantoro {
namespace nmos {

Resource::Resource(Node* node, std::string name, int type, int mediaKind)
    : m_node(node), m_name(std::move(name)), m_type(type), m_mediaKind(mediaKind)
{
}

Resource::~Resource()
{
    // The resource owns its tree. cJSON_Delete accepts null, so a resource whose data() was never
    // called needs no check.
    cJSON_Delete(m_data);
}

// Builds the tree on first use and returns the same pointer afterwards; the caller must not free
// it. The result is null when there is no node to build it. Concurrent first callers wait until
// the one build is done. makeData() must not call data() on the same resource, because call_once
// cannot be re-entered on one flag.
cJSON* Resource::data()
{
    std::call_once(m_dataOnce, [this] {
        if (!m_data && m_node)
            m_data = m_node->impl()->makeData(*this);
        // The release store pairs with an acquire load elsewhere: a thread that reads true there
        // also sees the finished m_data without entering call_once.
        m_dataMade.store(true, std::memory_order_release);
    });
    return m_data;
}

void Resource::updateTags(const char* key, std::vector<std::string> values)
{
    record(m_node, m_name, "updateTags", key, values);
    // The data tree holds the tags the resource was configured with.
    data();
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A repeated key replaces its earlier list rather than adding to it, and a null key is
        // filed under the empty string.
        m_tags[key ? key : ""] = std::move(values);
    }
    // Called after the lock is released. m_stateMutex is not recursive and Api code takes it too,
    // as transportFile() does, so calling with it held could deadlock.
    if (m_node && m_node->impl()->api)
        m_node->impl()->api->changed(this);
}

// Announces attributes that were written straight into the resource. tagsOnly goes into the
// journal and does not alter the steps below; the result is always true.
bool Resource::notifyChanged(bool tagsOnly)
{
    record(m_node, m_name, "notifyChanged", tagsOnly);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        ++m_notifications;
        if (m_type == RESOURCE_FLOW) {
            // RESOURCE_FLOW is passed only by Flow's constructor in this file, so the type value
            // tells which class the object is.
            Flow& flow = static_cast<Flow&>(*this);
            // Copies just the FlowAttributes part into the published snapshot. Until this runs, a
            // new frame_width, for example, stays out of the SDP that transportFile() writes.
            flow.m_published = static_cast<const FlowAttributes&>(flow);
        }
    }
    if (m_node && m_node->impl()->api)
        m_node->impl()->api->changed(this);
    return true;
}

Device::Device(Node* node, std::string name) : Resource(node, std::move(name), RESOURCE_DEVICE, MEDIA_KIND_NONE) {}
Device::~Device() = default;

void Device::unregister()
{
    record(m_node, name(), "unregister");
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Only the flag changes here; the Device object stays alive and its pointer stays usable.
        m_unregistered = true;
    }
    // The registry drops the device and what it holds.
    if (m_node && m_node->impl()->api)
        m_node->impl()->api->changed(this);
}

Source::Source(Node* node, std::string name, int mediaKind)
    : Resource(node, std::move(name), RESOURCE_SOURCE, mediaKind)
{
}
Source::~Source() = default;

Flow::Flow(Node* node, std::string name, int mediaKind) : Resource(node, std::move(name), RESOURCE_FLOW, mediaKind) {}
Flow::~Flow() = default;

// Takes JSON text such as {"DID_SDID":[{"DID":"61","SDID":"02"}]}. It is stored unparsed and read
// by transportFile(), which takes it directly rather than from the published snapshot, so no
// notifyChanged() is needed. Null clears the list.
void Flow::updateAncDidSdi(const char* didSdid)
{
    record(m_node, name(), "updateAncDidSdi", didSdid);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_ancDidSdid = didSdid ? didSdid : "";
    }
    if (m_node && m_node->impl()->api)
        m_node->impl()->api->changed(this);
}

SenderReceiverBase::SenderReceiverBase(Node* node, std::string name, int type, int mediaKind, size_t legs)
    : Resource(node, std::move(name), type, mediaKind), m_legs(legs)
{
}
SenderReceiverBase::~SenderReceiverBase() = default;

// With two legs, 0 and 1 give a record, while 2 and -1 give null. The pointer leads into m_legs,
// so resizing that vector would leave it dangling; writes through it need m_stateMutex.
TransportParams* SenderReceiverBase::leg(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_legs.size())
        return nullptr;
    return &m_legs[static_cast<size_t>(index)];
}

namespace {

// Journals the call, then stores value in the leg's field when the leg
// exists; the stand-in for the library's per-leg setters.
template <class Value, class Field>
void setLeg(SenderReceiverBase* self, Node* node, std::mutex& mutex, TransportParams* params,
            const char* operation, int legIndex, const Value& value, Field field, const char* key)
{
    // Journalled before the leg is checked, so a call that names a missing leg is on record as
    // well.
    record(node, self->name(), operation, legIndex, value);
    if (!params) {
        reportReason("no_such_leg",
                     self->name() + "." + operation + " names leg " + std::to_string(legIndex) + " of " +
                         std::to_string(self->transportParamCount()) + "; the value is ignored",
                     std::string(), operation, self->name());
        return;
    }
    {
        // The caller found params without the lock; only the write to the field needs it. The
        // scope ends before the Api calls below.
        std::lock_guard<std::mutex> lock(mutex);
        params->*field = value;
    }
    // The connection API's staged parameters show the device's value; the
    // resource (its transport) has changed.
    if (key && node && node->impl()->api) {
        node->impl()->api->legPushed(self, legIndex, key);
        node->impl()->api->changed(self);
    }
}

std::string textOf(const char* text)
{
    return text ? text : "";
}

} // namespace

// The field name does double duty: it picks the TransportParams member and, as text, becomes the
// parameter's key. addDestinationPort(1, 5004) sets destination_port of the second leg and pushes
// the key "destination_port", so renaming a member also changes the key that is pushed.
#define VANTORO_INT_SETTER(method, field)                                                                      \
    void SenderReceiverBase::method(int index, int value)                                                      \
    {                                                                                                          \
        setLeg(this, m_node, m_stateMutex, leg(index), #method, index, static_cast<int32_t>(value),            \
               &TransportParams::field, #field);                                                               \
    }
// textOf() turns a null pointer into empty text first, since a std::string must not be built from
// null.
#define VANTORO_TEXT_SETTER(method, field)                                                                     \
    void SenderReceiverBase::method(int index, const char* value)                                              \
    {                                                                                                          \
        setLeg(this, m_node, m_stateMutex, leg(index), #method, index, textOf(value), &TransportParams::field, \
               #field);                                                                                        \
    }

VANTORO_INT_SETTER(addDestinationPort, destination_port)
VANTORO_TEXT_SETTER(addDestinationIp, destination_ip)
VANTORO_INT_SETTER(addSourcePort, source_port)
VANTORO_INT_SETTER(addRtpPayload, rtp_payload)
VANTORO_INT_SETTER(addRtcpDestinationPort, rtcp_destination_port)
VANTORO_TEXT_SETTER(addRtcpDestinationIp, rtcp_destination_ip)
VANTORO_INT_SETTER(addRtcpSourcePort, rtcp_source_port)
VANTORO_TEXT_SETTER(addPepProtocol, ext_privacy_protocol)
VANTORO_TEXT_SETTER(addPepMode, ext_privacy_mode)
VANTORO_TEXT_SETTER(addPepIv, ext_privacy_iv)
VANTORO_TEXT_SETTER(addPepKeyGenerator, ext_privacy_key_generator)
VANTORO_TEXT_SETTER(addPepKeyVersion, ext_privacy_key_version)
VANTORO_TEXT_SETTER(addPepKeyId, ext_privacy_key_id)
VANTORO_TEXT_SETTER(addPepEcdhSenderPublicKey, ext_privacy_ecdh_sender_public_key)
VANTORO_TEXT_SETTER(addPepEcdhReceiverPublicKey, ext_privacy_ecdh_receiver_public_key)
VANTORO_TEXT_SETTER(addPepEcdhCurve, ext_privacy_ecdh_curve)

void SenderReceiverBase::addRtcpEnabled(int index, bool enabled)
{
    // Written out by hand because the two macros cover int and text values only.
    setLeg(this, m_node, m_stateMutex, leg(index), "addRtcpEnabled", index, enabled, &TransportParams::rtcp_enabled,
           "rtcp_enabled");
}

void SenderReceiverBase::updateStaged(bool enable)
{
    record(m_node, name(), "updateStaged", enable);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_staged = enable;
    }
    if (m_node && m_node->impl()->api) {
        m_node->impl()->api->stagedPushed(this, enable);
        m_node->impl()->api->changed(this);
    }
}

// Has the same effect as updateStaged(false) but is journalled under its own name, so the two can
// be told apart.
void SenderReceiverBase::forceDisable()
{
    record(m_node, name(), "forceDisable");
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_staged = false;
    }
    if (m_node && m_node->impl()->api) {
        m_node->impl()->api->stagedPushed(this, false);
        m_node->impl()->api->changed(this);
    }
}

Sender::Sender(Node* node, std::string name, int mediaKind, size_t legs)
    : SenderReceiverBase(node, std::move(name), RESOURCE_SENDER, mediaKind, legs)
{
}
Sender::~Sender() = default;

// Unlike the leg setters, this stores the status without calling changed(). Null is kept as empty
// text.
void Sender::setIpmxConnectionStatus(const char* status)
{
    record(m_node, name(), "setIpmxConnectionStatus", status);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_ipmxStatus = textOf(status);
}

Receiver::Receiver(Node* node, std::string name, int mediaKind, size_t legs)
    : SenderReceiverBase(node, std::move(name), RESOURCE_RECEIVER, mediaKind, legs)
{
}
Receiver::~Receiver() = default;

void Receiver::addMulticastIp(int index, const char* ip)
{
    setLeg(this, m_node, m_stateMutex, leg(index), "addMulticastIp", index, textOf(ip), &TransportParams::multicast_ip,
           "multicast_ip");
}

Input::Input(Node* node, std::string name) : Resource(node, std::move(name), RESOURCE_INPUT, MEDIA_KIND_NONE) {}
Input::~Input() = default;

// Keeps the path only; the file is not opened here and the Api is not told.
void Input::setEffectiveEdidFile(const std::string& path)
{
    record(m_node, name(), "setEffectiveEdidFile", path);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_effectiveEdid = path;
}

void Input::setBaseEdidFilePath(const std::string& path)
{
    record(m_node, name(), "setBaseEdidFilePath", path);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_baseEdid = path;
}

Output::Output(Node* node, std::string name) : Resource(node, std::move(name), RESOURCE_OUTPUT, MEDIA_KIND_NONE) {}
Output::~Output() = default;

} // namespace nmos
} // namespace vantoro
