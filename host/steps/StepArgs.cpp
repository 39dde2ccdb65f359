// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/StepArgs.h"

namespace nmoshost {

namespace {

// What a missing member's message offers as an example, by "op.member" or
// by member.
std::string Example(const std::string& op, const std::string& member)
{
    // The values are JSON text pasted into the message as they stand, hence the escaped quotes
    // around strings but none around true or 9.
    static const std::vector<std::pair<std::string, std::string>> examples = {
        {"update_device.record", "{\"name\": \"dev1\"}"},
        {"unregister_device.record", "{\"name\": \"dev1\"}"},
        {"update_is11_input.record", "{\"device\": \"dev1\", \"name\": \"in1\"}"},
        {"update_is11_output.record", "{\"device\": \"dev1\", \"name\": \"out1\"}"},
        {"enable_lib_nmos_print_func.path", "\"/tmp/vantoro-node.log\""},
        {"initialize_base_edid_paths.path", "\"/tmp/vantoro-edid/\""},
        {"set_input_effective_edid_file.path", "\"/tmp/vantoro-edid/in1.bin\""},
        {"op", "\"add\""},
        {"record", "{\"device\": \"dev1\", \"label\": \"vs1\"}"},
        {"config", "{\"label\": \"studio-node\"}"},
        {"sender", "\"vs1\""},
        {"receiver", "\"vr1\""},
        {"input", "\"in1\""},
        {"peer", "\"camera-7\""},
        {"peer_resource", "\"video_sender_cam7\""},
        {"resource", "\"video_receiver_vr1\""},
        {"registered", "true"},
        {"step", "\"start\""},
        {"vpid", "9"},
        {"status", "\"connected\""},
        {"level", "\"ERROR\""},
    };
    // The key with the operation goes first, because some operations need another shape:
    // "update_device.record" gives a record with only a name, while an operation without its own
    // entry falls back to "record", with device and label.
    for (const std::string& key : {op + "." + member, member}) {
        for (const auto& example : examples) {
            if (example.first == key)
                return example.second;
        }
    }
    return std::string();
}

// Compares the characters; == on two const char* would compare addresses.
bool IsAmong(const char* name, const std::vector<const char*>& names)
{
    for (const char* known : names) {
        if (std::string(known) == name)
            return true;
    }
    return false;
}

} // namespace

StepArgs::StepArgs(const Value& args) : m_args(args), m_members(args.Object()) {}

// The pointer leads into m_members, which is not altered after construction, so it stays valid as
// long as this object does.
const Value* StepArgs::Find(const char* name) const
{
    for (const auto& member : m_members) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

void StepArgs::Required(const char* name, const std::function<void(const Value&)>& read)
{
    // Noted before the look-up, so that Done accepts the name. Only the pointer is kept, so the
    // name must outlive this object, as a string literal does.
    m_known.push_back(name);
    const Value* value = Find(name);
    if (!value) {
        // A misspelt member is told as such, not as the one it was meant to be.
        for (const auto& member : m_members) {
            // Members already asked for are skipped: they are correctly spelt and cannot be a slip
            // for this one.
            if (!IsAmong(member.first.c_str(), m_known) && NearestName(member.first, {name}) == name)
                m_args.Fail("unknown member \"" + member.first + "\"; did you mean \"" + name + "\"?");
        }
        // The step's place ends in its operation: "step 2: update_video_sender".
        const std::string& path = m_args.Path();
        // In "step 2: update_video_sender" the last ": " is at 6, so the operation starts at 8. A
        // place without a separator is used whole.
        const std::size_t colon = path.rfind(": ");
        const std::string example = Example(colon == std::string::npos ? path : path.substr(colon + 2), name);
        m_args.Fail("missing member \"" + std::string(name) + "\"" +
                    (example.empty() ? std::string() : ": add it, for example \"" + std::string(name) + "\": " + example));
    }
    read(*value);
}

// When the member is absent, read does not run and the caller's variable keeps the value it had,
// which serves as the default.
void StepArgs::Optional(const char* name, const std::function<void(const Value&)>& read)
{
    m_known.push_back(name);
    if (const Value* value = Find(name))
        read(*value);
}

// Call this after the last Required or Optional: m_known holds only the names asked for so far,
// and a member read later would be refused as unknown.
void StepArgs::Done() const
{
    for (const auto& member : m_members) {
        bool known = false;
        for (const char* name : m_known)
            known = known || member.first == name;
        if (known)
            continue;
        m_args.Fail("unknown member \"" + member.first + "\"; " +
                    DidYouMean(member.first, std::vector<std::string>(m_known.begin(), m_known.end()),
                               "accepted members: " + (m_known.empty() ? std::string("none") : AcceptedNames(m_known))));
    }
}

} // namespace nmoshost
