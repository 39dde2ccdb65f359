// nmos-host, files: the device description file, and --check over it.

#include "host/files/DeviceCheck.h"

#include "connection/NodeSpelling.h"
#include "host/steps/Diagnostics.h"
#include "host/steps/StepArgs.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace nmoshost {

namespace {

// Strings with static storage, so that the reference members of Place can bind to something that
// outlives every Place.
const std::string kNone;
const std::string kDevice = "device";

// One record's place in the file, its text made only for a finding.
struct Place {
    // References, not copies: making a Place for each record costs no allocation, but it must not
    // outlive the file name or the record it points to.
    const std::string& file;
    const char* list;                // "video_senders", "general.clocks", "general"
    std::size_t index;               // in the list, or npos for the member itself
    const std::string& kind = kNone; // of the record there, "" for the general configuration
    const std::string& name = kNone;

    // Index 2 in "video_senders" gives "video_senders[2]"; with npos the list's name stands alone,
    // as in "general".
    std::string Text() const { return index == std::string::npos ? list : list + ("[" + std::to_string(index) + "]"); }
};

// The index for a finding about a whole member; it has to stay equal to the npos that Text tests
// for.
constexpr std::size_t kWhole = std::string::npos;

// Builds one finding of the listing's check. The member, and the kind with its name, are left out
// of the JSON when they do not apply, so a reader must not expect them in every finding.
Json At(const Place& where, const char* severity, const std::string& code, const std::string& member,
        const std::string& text)
{
    Json d = MakeDiagnostic(severity, "check", code, text);
    d["file"] = where.file;
    d["place"] = where.Text();
    if (!member.empty())
        d["member"] = member;
    // The kind decides, not the name: a record with an empty name still gets its "name", as an
    // empty string, while a clock or the general configuration gets neither.
    if (!where.kind.empty()) {
        d["kind"] = where.kind;
        d["name"] = where.name;
    }
    return d;
}

// Lists a table's texts in the order of its keys, for the "valid" member of a finding. The tables
// hold either strings or numbers; a number such as 1080 becomes "1080".
template <class E, class V>
std::vector<std::string> Texts(const std::map<E, V>& map)
{
    std::vector<std::string> texts;
    for (const auto& entry : map) {
        // The choice must be made at compile time, since std::to_string has no overload for a
        // string and the other branch cannot take a number.
        if constexpr (std::is_same<V, std::string>::value)
            texts.push_back(entry.second);
        else
            texts.push_back(std::to_string(entry.second));
    }
    return texts;
}

// A name with a byte no node can read: an error, and the plug-in refuses
// the record. False when the name is fine.
bool Unreadable(const std::string& name, std::string& text)
{
    const std::string::size_type at = Nmos::UnreadableByteAt(name);
    if (at == std::string::npos)
        return false;
    // The raw name would carry the NUL byte into the message, so its printable form is used. The
    // text is written only when the result is true and is the tail of a sentence: the callers put
    // "the device name " or the like before it.
    text = Nmos::PrintableName(name) + " holds a NUL byte at offset " + std::to_string(at) +
           ", which no node can read: the plug-in refuses to add it";
    return true;
}

// The checks of one listing; the records' order is the file's.
class Checker {
public:
    // listNames: keep the names the listing gives (Listed), for a scenario.
    Checker(const DeviceDescription& device, const std::string& file, bool listNames)
        : m_device(device), m_file(file), m_listNames(listNames)
    {
        // Read even when the file has no general section; the values are then whatever the
        // description holds by default.
        const Nmos::GeneralConfig_t& general = device.general;
        m_redundant = general.redundant_interfaces;
        // The file's order is kept because BindingsExample pairs the first interface with leg 0
        // and the second with leg 1.
        for (const auto& nic : general.interfaces)
            m_interfaces.push_back(nic.name);
    }

    // The order of the calls matters. Devices fills m_devices, which Kind needs to tell whether a
    // record's device is registered, and the sender kinds set m_hasSources, which Clocks reads.
    // Call it once per object: a second run would find every device name already taken and append
    // to the first run's findings. Listed is complete only after it.
    std::vector<Json> Run()
    {
        General();
        Devices();
        // The three sender kinds share m_senderKinds, so a name used by a video sender and again
        // by an audio sender is noticed; the receivers have a map of their own, so a sender and a
        // receiver may share a name without a finding.
        Kind("video_senders", "video_sender", m_device.videoSenders, &m_senderKinds,
             [this](const Place& p, const Nmos::VideoSender_t& r) {
                 // The flow entry's lookups, in the plug-in's order.
                 Enum(p, "media_type", Nmos::FlowMediaTypeMap, r.media_type);
                 Enum(p, "frame_height", Nmos::FrameHeightMap, r.frame_height);
                 Enum(p, "frame_width", Nmos::FrameWidthMap, r.frame_width);
                 Enum(p, "frame_rate", Nmos::FrameRateMap, r.frame_rate);
                 Enum(p, "interlace_mode", Nmos::ScanModeMap, r.interlace_mode);
                 Enum(p, "colorspace", Nmos::VideoColorspaceMap, r.colorspace);
                 Enum(p, "colorimetry", Nmos::VideoColorimetryMap, r.colorimetry);
                 Enum(p, "transfer_characteristics", Nmos::TransferCharsMap, r.transfer_characteristics);
             });
        Kind("audio_senders", "audio_sender", m_device.audioSenders, &m_senderKinds,
             [this](const Place& p, const Nmos::AudioSender_t& r) {
                 Enum(p, "sample_mode", Nmos::AudioSampleModeMap, r.sample_mode);
             });
        // No table lookups for this kind, but Kind still checks its names, device and legs.
        Kind("anc_senders", "anc_sender", m_device.ancSenders, &m_senderKinds,
             [](const Place&, const Nmos::AncSender_t&) {});
        Kind("video_receivers", "video_receiver", m_device.videoReceivers, &m_receiverKinds,
             [this](const Place& p, const Nmos::VideoReceiver_t& r) {
                 Enum(p, "frame_rate", Nmos::FrameRateMap, r.frame_rate);
                 Enum(p, "frame_width", Nmos::FrameWidthMap, r.frame_width);
                 Enum(p, "frame_height", Nmos::FrameHeightMap, r.frame_height);
                 Enum(p, "colorspace", Nmos::VideoColorspaceMap, r.colorspace);
                 Enum(p, "interlace_mode", Nmos::ScanModeMap, r.interlace_mode);
             });
        Kind("audio_receivers", "audio_receiver", m_device.audioReceivers, &m_receiverKinds,
             [this](const Place& p, const Nmos::AudioReceiver_t& r) {
                 Enum(p, "sample_mode", Nmos::AudioSampleModeMap, r.sample_mode);
             });
        Kind("anc_receivers", "anc_receiver", m_device.ancReceivers, &m_receiverKinds,
             [](const Place&, const Nmos::AncReceiver_t&) {});
        // Inputs and outputs pass null, so a name shared between the two is not reported.
        Kind("inputs", "input", m_device.inputs, nullptr, [](const Place&, const Nmos::Input_t&) {});
        Kind("outputs", "output", m_device.outputs, nullptr, [](const Place&, const Nmos::Output_t&) {});
        Clocks();
        return m_out;
    }

    // The node resource names the listing gives, by kind.
    const std::map<std::string, std::vector<std::string>>& Listed() const { return m_listed; }

private:
    void General()
    {
        const Nmos::GeneralConfig_t& general = m_device.general;
        // Both conditions must fail to warn: registry_mode 1, or enable_unicast true, is enough to
        // keep quiet. A file without a general section gets no such warning.
        if (m_device.hasGeneral && general.registry_mode != 1 && !general.enable_unicast) {
            const Place at{m_file, "general", kWhole};
            m_out.push_back(At(at, "warning", "no_registry", "registry_mode",
                               "the node can reach no registry: registry_mode is not 1 (no configured registry) "
                               "and enable_unicast is false (no unicast DNS-SD); it runs peer to peer"));
        }
        for (std::size_t i = 0; i < m_device.general.clocks.size(); ++i) {
            const Nmos::GeneralConfig_t::Clock_t& clock = m_device.general.clocks[i];
            const Place at{m_file, "general.clocks", i};
            if (clock.name.empty())
                m_out.push_back(At(at, "warning", "empty_name", "name", "the clock has no name"));
            // Separate from the name check above, so one clock can give two findings.
            if (!Nmos::ClockTypeMap.count(clock.ref_type)) {
                Json d = At(at, "error", "no_text", "ref_type",
                            "ref_type " + std::to_string(static_cast<int>(clock.ref_type)) +
                                " has no text in the plug-in's table: StartNmos would throw map::at");
                d["valid"] = Texts(Nmos::ClockTypeMap);
                m_out.push_back(d);
            }
        }
    }

    void Devices()
    {
        for (std::size_t i = 0; i < m_device.devices.size(); ++i) {
            const Nmos::Device_t& device = m_device.devices[i];
            const Place at{m_file, "devices", i, kDevice, device.name};
            std::string unreadable;
            // A refused device is not put into m_devices, so the records that name it are later
            // reported as left out.
            if (Unreadable(device.name, unreadable)) {
                m_out.push_back(At(at, "error", "unreadable_name", "name", "the device name " + unreadable));
                continue;
            }
            // A warning only: the empty name is still registered below, and a record whose device
            // is empty then matches it.
            if (device.name.empty())
                m_out.push_back(At(at, "warning", "empty_name", "name",
                                         "the device has no name; it is listed as \"device_\""));
            // insert both registers the name and tells whether it was there. After a duplicate the
            // first device stays registered, so records naming it still pass, and the name is
            // listed once.
            if (!m_devices.insert(device.name).second)
                m_out.push_back(At(at, "warning", "duplicate_name", "name",
                                         "a second device " + device.name +
                                             ": the plug-in refuses to add it again"));
            else if (m_listNames)
                m_listed["device"].push_back("device_" + device.name);
        }
    }

    // Reports a value that has no entry in the table the plug-in reads it from. It is an error,
    // not a warning, because the lookup at start-up would throw. Each member is checked on its
    // own, so one record can give several of these findings.
    template <class E, class V>
    void Enum(const Place& where, const char* member, const std::map<E, V>& map, E value)
    {
        if (map.count(value))
            return;
        Json d = At(where, "error", "no_text", member,
                    std::string(member) + " " + std::to_string(static_cast<int>(value)) +
                        " has no text in the plug-in's table: StartNmos would throw map::at");
        d["valid"] = Texts(map);
        m_out.push_back(d);
    }

    // How many elements the file gave for the record's member, or -1.
    static int Given(const std::vector<DeviceDescription::GivenLegs>* list, std::size_t index, bool legs)
    {
        // The list is null when the file gave no counts for this kind. Callers take any negative
        // count as "not given", which differs from 0, an empty array.
        if (!list || index >= list->size())
            return -1;
        const DeviceDescription::GivenLegs& given = (*list)[index];
        return legs ? given.legs : given.bindings;
    }

    // What to add for bindings a file leaves out: "interface_bindings":
    // ["eth0", "eth1"], from general.interfaces.
    std::string BindingsExample() const
    {
        std::string names;
        // Interfaces the file does not have are filled in with eth0 or eth1. A redundant node with
        // the single interface ens1 gives "interface_bindings": ["ens1", "eth1"].
        for (std::size_t leg = 0; leg < (m_redundant ? 2u : 1u); ++leg) {
            const std::string name = leg < m_interfaces.size() ? m_interfaces[leg] : "eth" + std::to_string(leg);
            names += (names.empty() ? "\"" : ", \"") + name + "\"";
        }
        return "\"interface_bindings\": [" + names + "]";
    }

    // Checks that the number of legs fits general.redundant_interfaces, then that each listed leg
    // is bound to a known interface. The two parts are independent, so one missing binding on a
    // redundant node gives both leg_missing and unknown_interface.
    template <class R>
    void Legs(const std::vector<DeviceDescription::GivenLegs>* list, std::size_t index, const Place& where,
              const R& record)
    {
        // Both members get the same count check; the first letter picks which of the two counts is
        // read.
        for (const char* member : {"legs", "interface_bindings"}) {
            const int given = Given(list, index, member[0] == 'l');
            if (given < 0)
                continue;
            // With redundancy off and two elements given, the second has no leg to go to. With
            // redundancy on, two elements are the expected number and neither warning fires.
            if (!m_redundant && given > 1)
                m_out.push_back(At(where, "warning", "leg_ignored", member,
                                   "two " + std::string(member) +
                                       " but general.redundant_interfaces is false: the second is not listed"));
            if (m_redundant && given == 1)
                m_out.push_back(At(where, "warning", "leg_missing", member,
                                   "only one element in " + std::string(member) +
                                       " but general.redundant_interfaces is true: the second leg is listed with "
                                       "its defaults"));
        }
        const int bindings = Given(list, index, false);
        const std::size_t legs = m_redundant ? 2u : 1u;
        // Returning here keeps a record without the member from being reported again for each leg
        // below.
        if (bindings < 0) {
            // One finding for the member the file leaves out, saying what to add.
            Json d = At(where, "warning", "unknown_interface", "interface_bindings",
                        std::string(m_redundant ? "legs 0 and 1 are" : "leg 0 is") +
                            " bound to no interface: add " + BindingsExample());
            AddValidNames(d, m_interfaces, std::string());
            m_out.push_back(d);
            return;
        }
        // Only as many bindings are looked at as there are listed legs, so without redundancy a
        // wrong second binding gives no unknown_interface.
        for (std::size_t leg = 0; leg < legs; ++leg) {
            const std::string& binding = record.interface_bindings[leg];
            if (std::find(m_interfaces.begin(), m_interfaces.end(), binding) != m_interfaces.end())
                continue;
            // Tells an element the file left out from one it gave. On a redundant node with one
            // binding, leg 1 is absent because 1 >= 1, and the text says to add it. With two
            // bindings, a second one of "" is reported as bound to nothing, and "eth9" as not
            // among the interfaces. The cast is sound because negative counts returned above.
            const bool absent = leg >= static_cast<std::size_t>(bindings);
            Json d = At(where, "warning", "unknown_interface", "interface_bindings[" + std::to_string(leg) + "]",
                        absent ? "leg " + std::to_string(leg) + " is bound to no interface: add its element, as in " +
                                     BindingsExample()
                        : binding.empty() ? "leg " + std::to_string(leg) + " is bound to no interface"
                                          : "interface " + binding + " is not one of general.interfaces");
            AddValidNames(d, m_interfaces, binding);
            m_out.push_back(d);
        }
    }
    // Inputs and outputs get no leg checks. For them these plain overloads win over the template,
    // so Kind can call Legs for any record type.
    void Legs(const std::vector<DeviceDescription::GivenLegs>*, std::size_t, const Place&, const Nmos::Input_t&) {}
    void Legs(const std::vector<DeviceDescription::GivenLegs>*, std::size_t, const Place&, const Nmos::Output_t&) {}

    // kinds: the kinds whose statuses carry the same names (senders, receivers),
    // or null.
    template <class R, class Lookups>
    void Kind(const char* list, const std::string& kind, const std::vector<R>& records,
              std::unordered_map<std::string, std::string>* kinds, Lookups lookups)
    {
        // The counts are kept under the same list name as in the file, and by the record's index
        // in it, which is why i is passed on to Legs unchanged.
        const auto givenList = m_device.given.find(list);
        const std::vector<DeviceDescription::GivenLegs>* given =
            givenList == m_device.given.end() ? nullptr : &givenList->second;
        // Inputs and outputs spell their name "name" in the file, the other records "label"; the
        // finding must point to the member the user can edit.
        const char* nameMember = std::is_same<R, Nmos::Input_t>::value || std::is_same<R, Nmos::Output_t>::value
                                     ? "name"
                                     : "label";
        // Names seen in this list alone; a name repeated in another kind is a matter for the kinds
        // map. It is sized up front to avoid rehashing on long lists.
        std::unordered_set<std::string> seen(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const R& record = records[i];
            const std::string& name = RecordName(record);
            const Place where{m_file, list, i, kind, name};
            std::string unreadable;
            // From here on, each continue means that the record does not reach the listing, so
            // nothing further about it is checked. This one comes before the name is noted as
            // seen.
            if (Unreadable(name, unreadable)) {
                m_out.push_back(At(where, "error", "unreadable_name", nameMember,
                                   "the " + kind + " " + nameMember + " " + unreadable));
                continue;
            }
            if (name.empty())
                m_out.push_back(At(where, "warning", "empty_name", nameMember,
                                         "the " + kind + " has no " + nameMember + "; it is listed as \"" +
                                             NodeNamePrefix(kind) + "\""));
            // The name counts as taken even when its first record is left out further down for its
            // device: a second record of that name is reported as a duplicate, whichever device it
            // names.
            if (!seen.insert(name).second) {
                m_out.push_back(At(where, "warning", "duplicate_name", nameMember,
                                         "a second " + kind + " " + name + ": the plug-in refuses to add it again"));
                continue;
            }
            // A record left out of the listing gives no name to Listed, does not count as a source
            // for Clocks, and has its table values and legs left unchecked.
            if (!m_devices.count(record.device)) {
                Json d = At(where, "warning", "left_out", "device",
                                  "the listing leaves " + kind + " " + name + " out: device " + record.device +
                                      " is not registered");
                d["reason"] = "device " + record.device + " is not registered";
                // AddValidNames takes a vector; copied from a set, the names are in sorted order.
                std::vector<std::string> devices(m_devices.begin(), m_devices.end());
                AddValidNames(d, devices, record.device);
                m_out.push_back(d);
                continue;
            }
            if (kinds) {
                const auto other = kinds->find(name);
                // The record stays in the listing: sharing a name across kinds is allowed and gets
                // a warning, unlike a repeat within one kind.
                if (other != kinds->end() && other->second != kind) {
                    Json d = At(where, "warning", "shared_name", nameMember,
                                      other->second + " and " + kind + " are both named " + name +
                                          ": each keeps its own node resource, but a status carries the name "
                                          "only, so the host cannot tell which of them was activated or "
                                          "deactivated, and operations by name alone use the " + other->second +
                                          "; give each kind its own name to tell them apart");
                    m_out.push_back(d);
                }
                // emplace keeps the first kind for a name. If a video, an audio and an anc sender
                // are all named cam, the second and the third are both reported against
                // video_sender, the kind that the message says operations by name will use.
                kinds->emplace(name, kind);
            }
            // Stored with the kind's prefix, as the node names the resource; CheckDevice strips it
            // again where it needs the bare name.
            if (m_listNames)
                m_listed[kind].push_back(NodeNamePrefix(kind) + name);
            // Only a sender that got this far counts, so a file whose senders are all left out is
            // not warned about its clock.
            if (kind.find("_sender") != std::string::npos)
                m_hasSources = true;
            lookups(where, record);
            Legs(given, i, where, record);
        }
    }

    // Every source names the clock "clk0" (source.json).
    void Clocks()
    {
        // Without a listed sender there is no source, and so nothing that names a clock.
        if (!m_hasSources)
            return;
        std::vector<std::string> names;
        for (const auto& clock : m_device.general.clocks)
            names.push_back(clock.name);
        if (std::find(names.begin(), names.end(), "clk0") != names.end())
            return;
        // A clock with a similar name is probably a misspelling, so the text then asks for a
        // rename and "suggestion" is set. With no near name the text shows the entry to add
        // instead.
        const std::string nearest = NearestName("clk0", names);
        Json d = At(Place{m_file, "general", kWhole}, "warning", "unknown_clock", "clocks",
                    "the sources name clock clk0 (source.json), which general.clocks does not have" +
                        (nearest.empty() ? std::string("; add {\"name\": \"clk0\", \"ref_type\": \"ptp\"} to general.clocks")
                                         : "; did you mean " + nearest + "? (rename it clk0)"));
        d["valid"] = names;
        if (!nearest.empty())
            d["suggestion"] = nearest;
        m_out.push_back(d);
    }

    // References to the caller's objects, which must outlive the checker.
    const DeviceDescription& m_device;
    const std::string& m_file;
    const bool m_listNames;
    bool m_redundant = true;
    bool m_hasSources = false;
    std::vector<std::string> m_interfaces;
    // Names of the registered devices, filled by Devices and then only read. It is ordered so that
    // the names offered in a finding come out sorted.
    std::set<std::string> m_devices;
    // For each name, the first kind that used it among the senders, and likewise among the
    // receivers.
    std::unordered_map<std::string, std::string> m_senderKinds, m_receiverKinds; // name to kind
    std::map<std::string, std::vector<std::string>> m_listed;
    // Findings in the order the checks made them, which is the order the user sees.
    std::vector<Json> m_out;
};

// A scenario step as its parse errors and the account name it: "step 1: activate".
std::string StepPlace(const Step& step) { return "step " + std::to_string(step.index) + ": " + step.op; }

} // namespace

// Checks the device file first, then the names that the scenario's steps use against what that
// file would list. The device's findings come first in the result, followed by those of the
// scenario in step order. The two sets carry different "file" values, since a scenario finding
// points into the scenario's file.
std::vector<Json> CheckDevice(const DeviceDescription& device, const std::string& file,
                              const std::vector<Step>& scenario, const std::string& scenarioFile)
{
    // What follows Run looks up the names the scenario's steps give: without
    // such a step, the listing's names are not kept.
    const bool namesUsed = std::any_of(scenario.begin(), scenario.end(), [](const Step& step) {
        // A step counts when it names a node resource or gives a host name; other steps need no
        // lookup.
        return !step.resource.empty() || !step.hostArg.empty();
    });
    Checker checker(device, file, namesUsed);
    std::vector<Json> out = checker.Run();
    if (!namesUsed)
        return out;
    // all holds every full node name and decides whether a resource is known. connections holds
    // the senders and receivers alone and serves as the names offered in a finding.
    std::vector<std::string> all, connections;
    for (const auto& kind : checker.Listed()) {
        for (const std::string& name : kind.second) {
            all.push_back(name);
            if (kind.first != "device" && kind.first != "input" && kind.first != "output")
                connections.push_back(name);
        }
    }
    // The names were gathered kind by kind, in file order within each; sorting makes one list of
    // them for the message.
    std::sort(connections.begin(), connections.end());
    // The host names the plug-in can look up, by argument: the listed ones
    // and those the scenario adds (listed from its next start on).
    std::map<std::string, std::set<std::string>> hostNames;
    // Reduces a kind or a step's name to the argument it answers to: video_sender and
    // update_video_sender both give "sender", update_is11_input gives "input". Devices and outputs
    // fall to the empty string, a key never looked up, because a step with an empty hostArg is
    // skipped below.
    auto family = [](const std::string& kind) {
        return kind.find("sender") != std::string::npos     ? std::string("sender")
               : kind.find("receiver") != std::string::npos ? std::string("receiver")
               : kind.find("input") != std::string::npos    ? std::string("input")
                                                            : std::string();
    };
    for (const auto& kind : checker.Listed()) {
        // Steps give host names without the node's prefix, so the part that Kind put in front is
        // cut off again.
        for (const std::string& name : kind.second)
            hostNames[family(kind.first)].insert(name.substr(NodeNamePrefix(kind.first).size()));
    }
    // A full pass before the checks, so a step may use a name that another step adds, wherever
    // that step stands in the scenario.
    for (const Step& step : scenario) {
        // rfind with position 0 tests the beginning of the string only. Steps that change or
        // remove a record have another subject and add no name.
        if (step.op.rfind("update_", 0) != 0 || step.subject.rfind("add ", 0) != 0)
            continue;
        // Dropping the 4 characters of "add " leaves the record's name: "add cam1" gives cam1.
        hostNames[family(step.op)].insert(step.subject.substr(4));
        // A sender or receiver the scenario adds is a node resource from
        // the next start on.
        const std::string kind = step.op.substr(7);
        // With the 7 characters of "update_" gone, update_video_sender gives video_sender, whose
        // prefix makes the full node name. It goes into all but not into connections, so it is
        // accepted as a resource without being offered as an alternative.
        if (kind.find("_sender") != std::string::npos || kind.find("_receiver") != std::string::npos)
            all.push_back(NodeNamePrefix(kind) + step.subject.substr(4));
    }
    for (std::size_t i = 0; i < scenario.size(); ++i) {
        const Step& step = scenario[i];
        // The resource and the host name are checked separately, so one step can give two
        // findings.
        if (!step.resource.empty() && std::find(all.begin(), all.end(), step.resource) == all.end()) {
            Json d = MakeDiagnostic("warning", "check", "unknown_resource",
                                    step.op + " names " + step.resource + ", which the listing does not give");
            d["file"] = scenarioFile;
            d["place"] = StepPlace(step);
            d["member"] = "resource";
            d["node_name"] = step.resource;
            // The kind is worked out from the name's own form, as there is no record to take it
            // from; when that gives nothing, the member is left out.
            const std::string kind = KindOfNodeName(step.resource);
            if (!kind.empty())
                d["kind"] = kind;
            AddValidNames(d, connections, step.resource);
            out.push_back(d);
        }
        // The subscript makes an empty set for an argument with no names, so the count is then 0
        // and the step is reported, with no names to offer.
        if (step.hostArg.empty() || hostNames[step.hostArg].count(step.hostName))
            continue;
        Json d = MakeDiagnostic("warning", "check", "unknown_name",
                                step.op + " names " + step.hostArg + " " + step.hostName +
                                    ", which the device file does not list");
        d["file"] = scenarioFile;
        d["place"] = StepPlace(step);
        d["member"] = step.hostArg;
        d["name"] = step.hostName;
        // The set exists by now, since the lookup above made it if it was missing. It holds the
        // names the scenario adds as well as the listed ones, so both are offered.
        const std::set<std::string>& known = hostNames[step.hostArg];
        AddValidNames(d, std::vector<std::string>(known.begin(), known.end()), step.hostName);
        out.push_back(d);
    }
    return out;
}

} // namespace nmoshost
