#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"
#include "connection/NodeSpelling.h"

// The resource maps follow the host's add, remove and modify calls. Each
// Update... holds m_mutex to the end (std::system_error if it cannot be
// locked); exceptions of the steps propagate with the record already
// stored.

namespace Nmos {
namespace {

// The refusal messages of one operation; each format takes the operation
// name, the line and the record's key (used by some).
struct Refusals {
    const char* operation;
    const char* exists;
    int existsLine;
    const char* removeMissing;
    int removeLine;
    const char* updateMissing;
    int updateLine;
    const char* what; // the record, for the messages of this file's own
};

const Refusals kDevice = {"UpdateDevice",
                          "%s()%d: The Device is already existed", 216,
                          "%s()%d: Can not remove non-existent Device", 228,
                          "%s()%d: Can not update non-existent Device", 241,
                          "Device"};
const Refusals kVideoSender = {"UpdateVideoSender",
                               "%s()%d: The video Sender is already existed", 299,
                               "%s()%d: Can not remove non-existent Sender", 313,
                               "%s()%d: Can not update non-existent Sender", 326,
                               "video Sender"};
const Refusals kAudioSender = {"UpdateAudioSender",
                               "%s()%d: The audio Sender is already existed", 360,
                               "%s()%d: Can not remove non-existent Sender", 374,
                               "%s()%d: Can not update non-existent Sender", 387,
                               "audio Sender"};
const Refusals kAncSender = {"UpdateAncSender",
                             "%s()%d: The %s anc Sender is already existed", 422,
                             "%s()%d: Can not remove non-existent Sender", 435,
                             "%s()%d: Can not update non-existent Sender", 448,
                             "anc Sender"};
const Refusals kVideoReceiver = {"UpdateVideoReceiver",
                                 "%s()%d: The video Receiver is already existed", 2624,
                                 "%s()%d: Can not remove non-existent Receiver", 2637,
                                 "%s()%d: Can not update non-existent Reciver", 2650,
                                 "video Receiver"};
const Refusals kAudioReceiver = {"UpdateAudioReceiver",
                                 "%s()%d: The audio Receiver is already existed", 2678,
                                 "%s()%d: Can not remove non-existent Receiver", 2691,
                                 "%s()%d: Can not update non-existent Receiver", 2704,
                                 "audio Receiver"};
const Refusals kAncReceiver = {"UpdateAncReceiver",
                               "%s()%d: The %s anc Receiver is already existed", 2732,
                               "%s()%d: Can not remove non-existent Receiver", 2745,
                               "%s()%d: Can not update non-existent Receiver %s ", 2758,
                               "anc Receiver"};
const Refusals kInput = {"UpdateIs11Input",
                         "%s()%d: The Input is already existed", 2853,
                         "%s()%d: Can not remove non-existent Input", 2866,
                         "%s()%d: Can not update non-existent Input", 2879,
                         "Input"};
const Refusals kOutput = {"UpdateIs11Output",
                          "%s()%d: The Output is already existed", 2901,
                          "%s()%d: Can not remove non-existent Output", 2913,
                          "%s()%d: Can not update non-existent Output", 2926,
                          "Output"};

// REFUSED leaves the map as it was and makes the Update method return false; NOTHING means the
// operation was none of the known ones and counts as success.
enum class Applied { REFUSED, ADDED, REMOVED, MODIFIED, NOTHING };

// Passes the same three arguments whatever the format. One without a second %s leaves the key
// unused, which printf rules allow; a new format must keep the order %s, %d, %s.
void Refuse(const char* format, const Refusals& refusals, int line, const std::string& key)
{
    XP::MyPrintf(format, refusals.operation, line, key.c_str());
}

// The map part of every Update...: store, erase or replace the record.
template <class Record>
Applied Apply(std::map<std::string, Record>& records, Update_e op, const std::string& key, const Record& record,
              const Refusals& refusals)
{
    switch (op) {
    case UPDATE_ADD:
        if (records.count(key) != 0) {
            Refuse(refusals.exists, refusals, refusals.existsLine, key);
            return Applied::REFUSED;
        }
        // Such a name would not reach the node whole, and the node would
        // then refuse the whole configuration, not only this record.
        if (const std::string::size_type at = UnreadableByteAt(key); at != std::string::npos) {
            XP::MyPrintf("%s: Can not add %s %s: the NUL byte at offset %zu of its name can not be read by the node",
                         refusals.operation, refusals.what, PrintableName(key).c_str(), at);
            return Applied::REFUSED;
        }
        records.emplace(key, record);
        return Applied::ADDED;
    case UPDATE_REMOVE:
        if (records.erase(key) == 0) {
            Refuse(refusals.removeMissing, refusals, refusals.removeLine, key);
            return Applied::REFUSED;
        }
        return Applied::REMOVED;
    case UPDATE_MODIFY:
    case UPDATE_MODIFY_ALT: {
        const typename std::map<std::string, Record>::iterator found = records.find(key);
        if (found == records.end()) {
            Refuse(refusals.updateMissing, refusals, refusals.updateLine, key);
            return Applied::REFUSED;
        }
        found->second = record;
        return Applied::MODIFIED;
    }
    }
    return Applied::NOTHING;
}

// True when both legs of the stored record equal its snapshot's.
template <class Record>
bool LegsAsSaved(const Record& record, const std::map<std::string, VantoroNmosBroadcaster::ConnectionInfo_t>& snapshots,
                 const std::string& key)
{
    // With no snapshot there is nothing to compare with, so the answer is false and the caller
    // pushes.
    const auto snapshot = snapshots.find(key);
    if (snapshot == snapshots.end())
        return false;
    // Written with != alone, so the leg type needs no ==. If leg 0 is equal and leg 1 differs, the
    // result is false: one changed leg is enough for a push.
    return !(record.legs[0] != snapshot->second.legs[0]) && !(record.legs[1] != snapshot->second.legs[1]);
}

// The six sender and receiver kinds differ only in their maps and in these
// steps: saveFormat and updateFormat (video and audio senders; no-ops
// otherwise) keep the format snapshot, push hands legs or tags to the node,
// saveLegs takes the connection snapshot. pushAnyway is true when a flag of
// the host's call asks for a push whatever the legs.
template <class Record, class SaveFormat, class UpdateFormat, class Push, class SaveLegs>
bool UpdateTransport(std::map<std::string, Record>& records,
                     const std::map<std::string, VantoroNmosBroadcaster::ConnectionInfo_t>& snapshots, Update_e op,
                     const Record& record, const Refusals& refusals, bool pushAnyway, SaveFormat saveFormat,
                     UpdateFormat updateFormat, Push push, SaveLegs saveLegs)
{
    // Taken from the argument and not from the map's copy, which a removal destroys.
    const std::string& key = record.label;
    switch (Apply(records, op, key, record, refusals)) {
    case Applied::REFUSED:
        return false;
    case Applied::ADDED:
        // An add only records the starting snapshots and pushes nothing from here; the first
        // modify is compared with them.
        saveFormat(key);
        saveLegs(key);
        return true;
    case Applied::MODIFIED:
        // Runs before the leg check, so a format change is handled even when the legs are
        // unchanged and the method returns early.
        updateFormat(key);
        if (LegsAsSaved(records.at(key), snapshots, key) && !pushAnyway)
            return true;
        // Push first, snapshot second: if the push throws, the old snapshot stays and the next
        // modify sees the difference again. Example: legs A are saved and a modify brings B, so B
        // is pushed and saved; a second modify with B pushes nothing unless pushAnyway is set.
        push(key);
        saveLegs(key);
        return true;
    // REMOVED and NOTHING. A removal leaves the snapshots in place; a later add under the same
    // label overwrites them.
    default:
        return true;
    }
}

// Stands in for both saveFormat and updateFormat where a kind has no format snapshot.
const auto kNoFormat = [](const std::string&) {};

} // namespace

bool VantoroNmosBroadcaster::UpdateDevice(Update_e op, const Device_t& device, bool pushTags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string& key = device.name;
    // UnregisterDevice looks names up without m_mutex: an add or remove
    // that changes the map does it under m_devicesMutex. A refusal changes
    // nothing and prints without it.
    const bool present = m_devices.count(key) != 0;
    // Created unlocked. When it is needed it is taken after m_mutex; code that holds both must
    // keep this order, or two threads can deadlock.
    std::unique_lock<std::mutex> devicesLock(m_devicesMutex, std::defer_lock);
    // The two cases in which Apply will insert or erase. present cannot go stale in between as
    // long as changes to the map are made under m_mutex.
    if ((op == UPDATE_ADD && !present) || (op == UPDATE_REMOVE && present))
        devicesLock.lock();
    const Applied applied = Apply(m_devices, op, key, device, kDevice);
    // Ends the section right after the map change instead of at the return. The check is needed
    // because unlock() on a lock that is not owned throws std::system_error.
    if (devicesLock.owns_lock())
        devicesLock.unlock();
    switch (applied) {
    case Applied::REFUSED:
        return false;
    case Applied::MODIFIED:
        // Without pushTags the new record is stored and nothing else happens.
        if (!pushTags)
            return true;
        // The result of the tag update becomes the method's result, so false can mean a refusal or
        // a failed tag update with the record already replaced.
        return ModifyDeviceTags(key);
    default:
        return true;
    }
}

// Either flag forces the push, but only tagsOnly is handed on to UpdateConnectInfo; forceUpdate
// just skips the comparison of the legs.
bool VantoroNmosBroadcaster::UpdateVideoSender(Update_e op, const VideoSender_t& sender, bool tagsOnly,
                                               bool forceUpdate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpdateTransport(
        m_videoSenders, m_videoSenderConnections, op, sender, kVideoSender, tagsOnly || forceUpdate,
        [this](const std::string& key) { SaveVideoFormat(key); },
        [this](const std::string& key) {
            // A false result ends the step: neither the flow nor the format snapshot is touched.
            if (!CompareVideoFormat(key))
                return;
            // The snapshot is renewed after the flow update, so an exception from the update
            // leaves the old format to be compared again next time.
            UpdateFlowFormat(key, MEDIA_VIDEO);
            SaveVideoFormat(key);
        },
        [this, tagsOnly](const std::string& key) { UpdateConnectInfo(key, MEDIA_VIDEO, tagsOnly); },
        [this](const std::string& key) { SaveConnectionInfo(key, MEDIA_VIDEO); });
}

// Same course as for video, with the audio maps, format snapshot and media kind; keep the two in
// step.
bool VantoroNmosBroadcaster::UpdateAudioSender(Update_e op, const AudioSender_t& sender, bool tagsOnly,
                                               bool forceUpdate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpdateTransport(
        m_audioSenders, m_audioSenderConnections, op, sender, kAudioSender, tagsOnly || forceUpdate,
        [this](const std::string& key) { SaveAudioFormat(key); },
        [this](const std::string& key) {
            if (!CompareAudioFormat(key))
                return;
            UpdateFlowFormat(key, MEDIA_AUDIO);
            SaveAudioFormat(key);
        },
        [this, tagsOnly](const std::string& key) { UpdateConnectInfo(key, MEDIA_AUDIO, tagsOnly); },
        [this](const std::string& key) { SaveConnectionInfo(key, MEDIA_AUDIO); });
}

// Has no format step and no forceUpdate: unchanged legs are pushed only when tagsOnly is set.
bool VantoroNmosBroadcaster::UpdateAncSender(Update_e op, const AncSender_t& sender, bool tagsOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpdateTransport(
        m_ancSenders, m_ancSenderConnections, op, sender, kAncSender, tagsOnly, kNoFormat, kNoFormat,
        [this, tagsOnly](const std::string& key) { UpdateConnectInfo(key, MEDIA_ANC, tagsOnly); },
        [this](const std::string& key) { SaveConnectionInfo(key, MEDIA_ANC); });
}

// Receivers carry no format snapshot, so a modify comes down to the legs and the two flags, and
// goes out through UpdateReceiverConnectInfo.
bool VantoroNmosBroadcaster::UpdateVideoReceiver(Update_e op, const VideoReceiver_t& receiver, bool tagsOnly,
                                                 bool forceUpdate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpdateTransport(
        m_videoReceivers, m_videoReceiverConnections, op, receiver, kVideoReceiver, tagsOnly || forceUpdate,
        kNoFormat, kNoFormat,
        [this, tagsOnly](const std::string& key) { UpdateReceiverConnectInfo(key, MEDIA_VIDEO, tagsOnly); },
        [this](const std::string& key) { SaveReceiverConnectionInfo(key, MEDIA_VIDEO); });
}

bool VantoroNmosBroadcaster::UpdateAudioReceiver(Update_e op, const AudioReceiver_t& receiver, bool tagsOnly,
                                                 bool forceUpdate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpdateTransport(
        m_audioReceivers, m_audioReceiverConnections, op, receiver, kAudioReceiver, tagsOnly || forceUpdate,
        kNoFormat, kNoFormat,
        [this, tagsOnly](const std::string& key) { UpdateReceiverConnectInfo(key, MEDIA_AUDIO, tagsOnly); },
        [this](const std::string& key) { SaveReceiverConnectionInfo(key, MEDIA_AUDIO); });
}

// As for anc senders, tagsOnly is the only flag that forces a push.
bool VantoroNmosBroadcaster::UpdateAncReceiver(Update_e op, const AncReceiver_t& receiver, bool tagsOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return UpdateTransport(
        m_ancReceivers, m_ancReceiverConnections, op, receiver, kAncReceiver, tagsOnly, kNoFormat, kNoFormat,
        [this, tagsOnly](const std::string& key) { UpdateReceiverConnectInfo(key, MEDIA_ANC, tagsOnly); },
        [this](const std::string& key) { SaveReceiverConnectionInfo(key, MEDIA_ANC); });
}

bool VantoroNmosBroadcaster::UpdateIs11Input(Update_e op, const Input_t& input)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (Apply(m_inputs, op, input.name, input, kInput)) {
    case Applied::REFUSED:
        return false;
    case Applied::ADDED:
    case Applied::MODIFIED:
        // Add and modify both hand over the caller's record, which equals the one just stored. A
        // removal only erases the map entry.
        UpdateIs11InputResourceData(input);
        return true;
    default:
        return true;
    }
}

bool VantoroNmosBroadcaster::UpdateIs11Output(Update_e op, const Output_t& output)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (Apply(m_outputs, op, output.name, output, kOutput)) {
    case Applied::REFUSED:
        return false;
    case Applied::MODIFIED:
        // Reached by a modify only, and given just the name; an add or a removal changes the map
        // and nothing more.
        UpdateOutputConnected(output.name);
        return true;
    default:
        return true;
    }
}

} // namespace Nmos
