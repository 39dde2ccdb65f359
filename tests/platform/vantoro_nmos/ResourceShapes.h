/*
 * Checks parsed JSON member by member and goes on after a mismatch, so one call reports as many
 * faults as it can. Small predicates are handed to Checker::Need, which finds the member, runs the
 * predicate and gives the member back, or a shared null when it is missing, so callers can look
 * deeper. A nested object gets its own Checker with a longer path, and its faults reach the result
 * only when the caller copies them over with Add. Unknown members pass unnoticed except in
 * RtpParams and Constraints, which walk the keys they are given.
 */
#pragma once

// Our own checks of the IS-04 v1.3 and IS-05 v1.1 resource shapes, written
// from reading the AMWA schemas: the required members of each resource and
// their types and patterns. Each check returns what is wrong, one text per
// fault ("sender.subscription.active: not a boolean"), empty when the
// resource fits.

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace shapes {

using nlohmann::json;
using Faults = std::vector<std::string>;

// The faults one per line, empty when there are none.
inline std::string Joined(const Faults& faults)
{
    std::string text;
    for (const std::string& fault : faults)
        text += fault + "\n";
    return text;
}

// Lower case only. The third group must start with 1 to 5 and the fourth with 8, 9, a or b, so the
// all-zero UUID does not match.
inline bool IsUuid(const json& v)
{
    static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return v.is_string() && std::regex_match(v.get<std::string>(), pattern);
}
// Only the form is checked: "0:0" and "1700000000:5" pass, "12" and "12:" do not, and the size of
// either number is not limited.
inline bool IsVersion(const json& v)
{
    static const std::regex pattern("^[0-9]+:[0-9]+$");
    return v.is_string() && std::regex_match(v.get<std::string>(), pattern);
}
// Six pairs of lower-case hex digits joined by hyphens: "00-1b-21-0a-0b-0c" passes, the same
// address with colons or capitals does not.
inline bool IsMac(const json& v)
{
    static const std::regex pattern("^([0-9a-f]{2}-){5}([0-9a-f]{2})$");
    return v.is_string() && std::regex_match(v.get<std::string>(), pattern);
}
inline bool IsOneOf(const json& v, std::initializer_list<const char*> values)
{
    if (!v.is_string())
        return false;
    for (const char* value : values)
        if (v == value)
            return true;
    return false;
}
inline bool StartsWith(const json& v, const char* prefix)
{
    // With start position 0, rfind can match only at the very beginning, so a prefix found later
    // in the text does not count. The type test comes first because get<std::string> throws on a
    // value that is not a string.
    return v.is_string() && v.get<std::string>().rfind(prefix, 0) == 0;
}

// Gathers the faults of one JSON value under a path such as "sender.subscription". It keeps a
// reference to the value, so the JSON must outlive the Checker; a temporary passed to the
// constructor would leave it dangling.
class Checker {
public:
    Checker(const json& value, std::string where) : m_value(value), m_where(std::move(where)) {}
    // Requires the member and checks it.
    template <class Test>
    const json& Need(const char* key, Test test, const char* what)
    {
        // Static because a reference to it is returned and must stay valid after the call. Callers
        // can compare it with a string (false) or loop over it (no rounds) without a test for the
        // missing member.
        static const json kNull;
        // This must come before the lookup below: on a const json, operator[] with a key that is
        // not there is undefined behaviour and inserts nothing.
        if (!m_value.is_object() || !m_value.contains(key)) {
            m_faults.push_back(m_where + "." + key + ": missing");
            return kNull;
        }
        const json& member = m_value[key];
        // A member of the wrong type is reported but still returned, so callers that depend on its
        // type have to test it themselves. For an active of 1 the text is
        // "sender.subscription.active: not a boolean (1)".
        if (!test(member))
            m_faults.push_back(m_where + "." + key + ": not " + what + " (" + member.dump() + ")");
        return member;
    }
    // Copies the texts unchanged, since a nested Checker has already put its full path in front of
    // each of them.
    void Add(const Faults& more) { m_faults.insert(m_faults.end(), more.begin(), more.end()); }
    // For faults that do not belong to a single required member. The path is followed by a colon,
    // not a dot, as in "source: an audio source has no channels".
    void Fault(const std::string& text) { m_faults.push_back(m_where + ": " + text); }
    const Faults& faults() const { return m_faults; }
    const std::string& where() const { return m_where; }

private:
    const json& m_value;
    std::string m_where;
    Faults m_faults;
};

inline auto String()
{
    return [](const json& v) { return v.is_string(); };
}
inline auto Object()
{
    return [](const json& v) { return v.is_object(); };
}
inline auto Array()
{
    return [](const json& v) { return v.is_array(); };
}
inline auto Boolean()
{
    return [](const json& v) { return v.is_boolean(); };
}
inline auto Integer()
{
    // True for signed and unsigned integers, but not for a number parsed from 25.0, which nlohmann
    // stores as floating point.
    return [](const json& v) { return v.is_number_integer(); };
}
inline auto Uuid()
{
    return [](const json& v) { return IsUuid(v); };
}
inline auto UuidOrNull()
{
    return [](const json& v) { return v.is_null() || IsUuid(v); };
}
inline auto ArrayOf(bool (*test)(const json&))
{
    // The function pointer is captured by value, so the returned lambda can outlive this call. An
    // empty array passes, which lets a device without senders or a source without parents fit.
    return [test](const json& v) {
        if (!v.is_array())
            return false;
        for (const json& item : v)
            if (!test(item))
                return false;
        return true;
    };
}
inline bool StringItem(const json& v)
{
    return v.is_string();
}
inline bool UuidItem(const json& v)
{
    return IsUuid(v);
}

// resource_core: id, version, label, description, tags (arrays of strings).
inline void Core(Checker& c)
{
    c.Need("id", Uuid(), "a UUID");
    c.Need("version", [](const json& v) { return IsVersion(v); }, "<seconds>:<nanoseconds>");
    c.Need("label", String(), "a string");
    c.Need("description", String(), "a string");
    // Need has already reported tags that are missing or not an object. The is_object test keeps
    // the loop off such a value, because it.key() throws when the iterator does not belong to an
    // object.
    const json& tags = c.Need("tags", Object(), "an object");
    if (tags.is_object())
        for (auto it = tags.begin(); it != tags.end(); ++it)
            if (!ArrayOf(StringItem)(it.value()))
                c.Fault("tags." + it.key() + " is not an array of strings");
}

inline Faults Node(const json& v)
{
    Checker c(v, "node");
    Core(c);
    c.Need("href", [](const json& h) { return StartsWith(h, "http://") || StartsWith(h, "https://"); }, "a URL");
    // Optional member: leaving it out is no fault, but once present it must have the right type.
    // The other optional members further down use the same contains-then-Need pattern.
    if (v.contains("hostname"))
        c.Need("hostname", String(), "a string");
    const json& api = c.Need("api", Object(), "an object");
    if (api.is_object()) {
        Checker a(api, "node.api");
        a.Need("versions", [](const json& list) {
            // This has to pass before the loop below, because get<std::string> throws on an item
            // that is not a string. An empty list is accepted.
            if (!ArrayOf(StringItem)(list))
                return false;
            for (const json& item : list)
                if (!std::regex_match(item.get<std::string>(), std::regex("^v[0-9]+\\.[0-9]+$")))
                    return false;
            return true;
        }, "versions like v1.3");
        const json& endpoints = a.Need("endpoints", Array(), "an array");
        // Safe on a missing member, as null gives no rounds. A scalar such as "x" is visited once
        // as its own item, so besides the "not an array" fault it also yields a "missing" fault
        // for host, port and protocol.
        for (const json& e : endpoints) {
            Checker ec(e, "node.api.endpoints[]");
            ec.Need("host", String(), "a string");
            // The integer test must come first: json compares values of different types by type
            // order, so the string "80" would otherwise count as greater than 1. Port 0 fails, 1
            // and 65535 pass.
            ec.Need("port", [](const json& p) { return p.is_number_integer() && p >= 1 && p <= 65535; }, "a port");
            ec.Need("protocol", [](const json& p) { return IsOneOf(p, {"http", "https"}); }, "http or https");
            a.Add(ec.faults());
        }
        c.Add(a.faults());
    }
    c.Need("caps", Object(), "an object");
    c.Need("services", Array(), "an array");
    for (const json& clock : c.Need("clocks", Array(), "an array")) {
        Checker k(clock, "node.clocks[]");
        // At least one digit has to follow, so "clk0" and "clk12" pass and "clk" fails.
        k.Need("name", [](const json& n) { return n.is_string() && std::regex_match(n.get<std::string>(), std::regex("^clk[0-9]+$")); },
               "clk<n>");
        const json& type = k.Need("ref_type", [](const json& t) { return IsOneOf(t, {"internal", "ptp"}); }, "internal or ptp");
        // An internal clock needs nothing beyond name and ref_type. When ref_type is missing, type
        // is null and the comparison is false, so the PTP members are not reported on top of it.
        if (type == "ptp") {
            k.Need("traceable", Boolean(), "a boolean");
            k.Need("version", [](const json& t) { return t == "IEEE1588-2008"; }, "IEEE1588-2008");
            k.Need("gmid", [](const json& g) {
                // Eight pairs of lower-case hex digits: one pair, then seven more that each start
                // with a hyphen.
                return g.is_string() && std::regex_match(g.get<std::string>(), std::regex("^[0-9a-f]{2}(-[0-9a-f]{2}){7}$"));
            }, "a grandmaster id");
            k.Need("locked", Boolean(), "a boolean");
        }
        c.Add(k.faults());
    }
    for (const json& nic : c.Need("interfaces", Array(), "an array")) {
        Checker n(nic, "node.interfaces[]");
        n.Need("chassis_id", [](const json& m) { return m.is_null() || IsMac(m) || m.is_string(); }, "a chassis id or null");
        n.Need("port_id", [](const json& m) { return IsMac(m); }, "a MAC address");
        n.Need("name", String(), "a string");
        c.Add(n.faults());
    }
    return c.faults();
}

inline Faults Device(const json& v)
{
    Checker c(v, "device");
    Core(c);
    c.Need("type", [](const json& t) { return StartsWith(t, "urn:x-nmos:device:"); }, "a device type URN");
    c.Need("node_id", Uuid(), "a UUID");
    c.Need("senders", ArrayOf(UuidItem), "an array of UUIDs");
    c.Need("receivers", ArrayOf(UuidItem), "an array of UUIDs");
    // An empty list passes, but the member itself must be there. Each control is checked on its
    // own, and its faults carry the path "device.controls[]" without an index.
    for (const json& control : c.Need("controls", Array(), "an array")) {
        Checker k(control, "device.controls[]");
        k.Need("href", [](const json& h) { return StartsWith(h, "http"); }, "a URL");
        k.Need("type", [](const json& t) { return StartsWith(t, "urn:x-nmos:control:"); }, "a control type URN");
        c.Add(k.faults());
    }
    return c.faults();
}

inline Faults Source(const json& v)
{
    Checker c(v, "source");
    Core(c);
    c.Need("caps", Object(), "an object");
    c.Need("device_id", Uuid(), "a UUID");
    c.Need("parents", ArrayOf(UuidItem), "an array of UUIDs");
    c.Need("clock_name", [](const json& n) { return n.is_null() || n.is_string(); }, "a clock name or null");
    const json& format = c.Need("format", [](const json& f) {
        return IsOneOf(f, {"urn:x-nmos:format:video", "urn:x-nmos:format:audio", "urn:x-nmos:format:data",
                           "urn:x-nmos:format:mux"});
    }, "a format URN");
    // Only audio sources are asked for channels; for video, data and mux the checks end with the
    // format.
    if (format == "urn:x-nmos:format:audio") {
        const json& channels = c.Need("channels", Array(), "an array");
        // The is_array test matters because empty() is also true for null: without it a missing
        // channels member would be reported twice.
        if (channels.is_array() && channels.empty())
            c.Fault("an audio source has no channels");
        for (const json& channel : channels) {
            Checker k(channel, "source.channels[]");
            k.Need("label", String(), "a string");
            c.Add(k.faults());
        }
    }
    return c.faults();
}

inline Faults Flow(const json& v)
{
    Checker c(v, "flow");
    Core(c);
    c.Need("source_id", Uuid(), "a UUID");
    c.Need("device_id", Uuid(), "a UUID");
    c.Need("parents", ArrayOf(UuidItem), "an array of UUIDs");
    // Optional. Only the numerator is required when the member is present; a denominator is not
    // looked at.
    if (v.contains("grain_rate")) {
        Checker g(v["grain_rate"], "flow.grain_rate");
        g.Need("numerator", Integer(), "an integer");
        c.Add(g.faults());
    }
    // Any format URN with this prefix passes here. The branches below add checks for video, audio
    // and data, so another format such as mux gets only the common ones.
    const json& format = c.Need("format", [](const json& f) { return StartsWith(f, "urn:x-nmos:format:"); }, "a format URN");
    const json& mediaType = c.Need("media_type", String(), "a media type");
    if (format == "urn:x-nmos:format:video") {
        c.Need("frame_width", Integer(), "an integer");
        c.Need("frame_height", Integer(), "an integer");
        if (v.contains("interlace_mode"))
            c.Need("interlace_mode", [](const json& m) {
                return IsOneOf(m, {"progressive", "interlaced_tff", "interlaced_bff", "interlaced_psf"});
            }, "an interlace mode");
        c.Need("colorspace", [](const json& m) {
                return IsOneOf(m, {"BT601", "BT709", "BT2020", "BT2100", "ST2065-1", "ST2065-3", "UNSPECIFIED", "XYZ"});
            }, "a colorspace");
        if (v.contains("transfer_characteristic"))
            c.Need("transfer_characteristic", [](const json& m) {
                return IsOneOf(m, {"SDR", "HLG", "PQ", "LINEAR", "BT2100LINPQ", "BT2100LINHLG", "ST2065-1", "ST428-1",
                                   "DENSITY", "UNSPECIFIED"});
            }, "a transfer characteristic");
        // Components are asked of uncompressed video only; a flow with another media type, or with
        // none, skips the whole block.
        if (mediaType == "video/raw") {
            const json& components = c.Need("components", Array(), "an array");
            for (const json& component : components) {
                Checker k(component, "flow.components[]");
                k.Need("name", [](const json& n) {
                    return IsOneOf(n, {"Y", "Cb", "Cr", "I", "Ct", "Cp", "A", "R", "G", "B", "DepthMap"});
                }, "a component name");
                k.Need("width", Integer(), "an integer");
                k.Need("height", Integer(), "an integer");
                k.Need("bit_depth", Integer(), "an integer");
                c.Add(k.faults());
            }
        }
    } else if (format == "urn:x-nmos:format:audio") {
        // If sample_rate is missing, r works on the shared null and adds a second fault,
        // "flow.sample_rate.numerator: missing", to the one from c.
        Checker r(c.Need("sample_rate", Object(), "an object"), "flow.sample_rate");
        r.Need("numerator", Integer(), "an integer");
        c.Add(r.faults());
        // Only these four linear PCM types need a bit depth; an audio flow with another media type
        // passes without one.
        if (IsOneOf(mediaType, {"audio/L24", "audio/L20", "audio/L16", "audio/L8"}))
            c.Need("bit_depth", Integer(), "an integer");
    } else if (format == "urn:x-nmos:format:data") {
        // Ancillary data flows must carry the list, though it may be empty. Other data flows have
        // no further members to check.
        if (mediaType == "video/smpte291")
            for (const json& pair : c.Need("DID_SDID", Array(), "an array")) {
                Checker k(pair, "flow.DID_SDID[]");
                // Expects text, not a number: "0x61" passes, while 97, "61" and "0x061" do not.
                // Hex digits may be in either case here.
                auto byte = [](const json& b) { return b.is_string() && std::regex_match(b.get<std::string>(), std::regex("^0x[0-9a-fA-F]{2}$")); };
                k.Need("DID", byte, "0x<two hex digits>");
                k.Need("SDID", byte, "0x<two hex digits>");
                c.Add(k.faults());
            }
    }
    return c.faults();
}

inline Faults Sender(const json& v)
{
    Checker c(v, "sender");
    Core(c);
    // The key must be present even when there is no flow: null is accepted, a left-out member is a
    // fault.
    c.Need("flow_id", UuidOrNull(), "a UUID or null");
    c.Need("transport", [](const json& t) { return StartsWith(t, "urn:x-nmos:transport:"); }, "a transport URN");
    c.Need("device_id", Uuid(), "a UUID");
    c.Need("manifest_href", [](const json& h) { return h.is_null() || StartsWith(h, "http"); }, "a URL or null");
    c.Need("interface_bindings", ArrayOf(StringItem), "an array of strings");
    // A missing subscription yields three faults, its own and one each for receiver_id and active,
    // since s then reads from the shared null.
    Checker s(c.Need("subscription", Object(), "an object"), "sender.subscription");
    s.Need("receiver_id", UuidOrNull(), "a UUID or null");
    s.Need("active", Boolean(), "a boolean");
    c.Add(s.faults());
    return c.faults();
}

inline Faults Receiver(const json& v)
{
    Checker c(v, "receiver");
    Core(c);
    c.Need("device_id", Uuid(), "a UUID");
    c.Need("transport", [](const json& t) { return StartsWith(t, "urn:x-nmos:transport:"); }, "a transport URN");
    c.Need("interface_bindings", ArrayOf(StringItem), "an array of strings");
    c.Need("format", [](const json& f) { return StartsWith(f, "urn:x-nmos:format:"); }, "a format URN");
    const json& caps = c.Need("caps", Object(), "an object");
    // Media types are optional, and an empty list passes. The is_object and contains tests guard
    // the const lookup on the next line.
    if (caps.is_object() && caps.contains("media_types"))
        if (!ArrayOf(StringItem)(caps["media_types"]))
            c.Fault("caps.media_types is not an array of strings");
    Checker s(c.Need("subscription", Object(), "an object"), "receiver.subscription");
    s.Need("sender_id", UuidOrNull(), "a UUID or null");
    s.Need("active", Boolean(), "a boolean");
    c.Add(s.faults());
    return c.faults();
}

inline bool IsIp(const json& v)
{
    static const std::regex v4("^(([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\\.){3}"
                               "([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$");
    // Tests the characters only: hex digits, colons and dots with at least one colon, as in "::1"
    // or "ff02::1". The groups are neither counted nor measured.
    static const std::regex v6("^[0-9a-fA-F:.]*:[0-9a-fA-F:.]*$");
    return v.is_string() && (std::regex_match(v.get<std::string>(), v4) || std::regex_match(v.get<std::string>(), v6));
}

// One leg of the RTP transport parameters (sender_transport_params_rtp,
// receiver_transport_params_rtp): only the parameters they name (or ext_),
// each of its type.
inline Faults RtpParams(const json& leg, bool sender)
{
    Checker c(leg, sender ? "sender transport_params[]" : "receiver transport_params[]");
    // Returns early because the loop below calls it.key(), which throws on anything but an object.
    if (!leg.is_object()) {
        c.Fault("not an object");
        return c.faults();
    }
    // The two address tests are not interchangeable: ipOrAuto refuses null and ipOrNull refuses
    // "auto". A receiver's source_ip may therefore be null, while a sender's may not.
    auto ipOrAuto = [](const json& v) { return v == "auto" || IsIp(v); };
    auto ipOrNull = [](const json& v) { return v.is_null() || IsIp(v); };
    // Port 0 is allowed here, unlike in the node's endpoints. As there, the integer test has to
    // come before the range comparison.
    auto port = [](const json& v) { return v == "auto" || (v.is_number_integer() && v >= 0 && v <= 65535); };
    auto flag = [](const json& v) { return v.is_boolean(); };
    // std::function lets one list hold the different lambda types. The keys point at string
    // literals, so they stay valid.
    struct Rule {
        const char* key;
        std::function<bool(const json&)> test;
    };
    const std::vector<Rule> rules =
        sender ? std::vector<Rule>{{"source_ip", ipOrAuto},       {"destination_ip", ipOrAuto},
                                   {"source_port", port},         {"destination_port", port},
                                   {"rtp_enabled", flag},         {"rtcp_enabled", flag},
                                   {"rtcp_destination_ip", ipOrAuto}, {"rtcp_destination_port", port},
                                   {"rtcp_source_port", port},    {"fec_enabled", flag}}
               : std::vector<Rule>{{"source_ip", ipOrNull},   {"multicast_ip", ipOrNull}, {"interface_ip", ipOrAuto},
                                   {"destination_port", port}, {"rtp_enabled", flag},     {"rtcp_enabled", flag},
                                   {"fec_enabled", flag}};
    // Walks the keys the leg has, not the rules, so a parameter that is left out is no fault and
    // an empty leg passes.
    for (auto it = leg.begin(); it != leg.end(); ++it) {
        const std::string& key = it.key();
        // Extension parameters are accepted whatever their value.
        if (key.rfind("ext_", 0) == 0)
            continue;
        bool known = false;
        for (const Rule& rule : rules) {
            if (key != rule.key)
                continue;
            known = true;
            if (!rule.test(it.value()))
                c.Fault(key + ": not a valid value (" + it.value().dump() + ")");
        }
        if (!known)
            c.Fault(key + ": not an RTP transport parameter");
    }
    return c.faults();
}

// The constraints of a sender or receiver: one object per leg, each
// parameter's constraint only of the keywords IS-05 allows.
inline Faults Constraints(const json& v, size_t legs)
{
    Checker c(v, "constraints");
    // The array test comes first, because size() also counts the members of an object:
    // {"a":1,"b":2} would otherwise pass for two legs.
    if (!v.is_array() || v.size() != legs) {
        c.Fault("not an array of " + std::to_string(legs) + " legs");
        return c.faults();
    }
    for (const json& leg : v) {
        if (!leg.is_object()) {
            c.Fault("a leg is not an object");
            continue;
        }
        for (auto it = leg.begin(); it != leg.end(); ++it) {
            // An empty object passes and means the parameter is not constrained. Anything else
            // that is not an object is skipped after its fault, as k.key() below would throw on
            // it.
            if (!it.value().is_object()) {
                c.Fault(it.key() + ": not an object");
                continue;
            }
            for (auto k = it.value().begin(); k != it.value().end(); ++k) {
                const std::string& word = k.key();
                // An unknown word gets only this fault. Of the known ones, only enum has its value
                // checked, below.
                if (word != "maximum" && word != "minimum" && word != "enum" && word != "pattern" &&
                    word != "description")
                    c.Fault(it.key() + "." + word + ": not a constraint keyword");
                else if (word == "enum" && (!k.value().is_array() || k.value().empty()))
                    c.Fault(it.key() + ".enum: not a non-empty array");
            }
        }
    }
    return c.faults();
}

// IS-05 staged or active parameters of a sender or receiver.
inline Faults Staged(const json& v, bool sender, size_t legs)
{
    Checker c(v, sender ? "sender staged" : "receiver staged");
    // Each side names its peer: a sender's parameters hold receiver_id, a receiver's hold
    // sender_id.
    c.Need(sender ? "receiver_id" : "sender_id", UuidOrNull(), "a UUID or null");
    c.Need("master_enable", Boolean(), "a boolean");
    Checker a(c.Need("activation", Object(), "an object"), "activation");
    a.Need("mode", [](const json& m) {
        return m.is_null() ||
               IsOneOf(m, {"activate_immediate", "activate_scheduled_relative", "activate_scheduled_absolute"});
    }, "an activation mode or null");
    a.Need("requested_time", [](const json& t) { return t.is_null() || IsVersion(t); }, "a TAI time or null");
    a.Need("activation_time", [](const json& t) { return t.is_null() || IsVersion(t); }, "a TAI time or null");
    c.Add(a.faults());
    const json& params = c.Need("transport_params", Array(), "an array");
    // Without the is_array test a missing member would also be reported as having 0 legs, because
    // size() of null is 0. The legs that are present are still checked when their number is wrong.
    if (params.is_array() && params.size() != legs)
        c.Fault("transport_params has " + std::to_string(params.size()) + " legs, not " + std::to_string(legs));
    if (params.is_array())
        for (const json& leg : params)
            c.Add(RtpParams(leg, sender));
    // Only a receiver has a transport file. The object and both of its members must be present,
    // though data and type may each be null.
    if (!sender) {
        Checker f(c.Need("transport_file", Object(), "an object"), "transport_file");
        f.Need("data", [](const json& d) { return d.is_null() || d.is_string(); }, "a string or null");
        f.Need("type", [](const json& d) { return d.is_null() || d.is_string(); }, "a string or null");
        c.Add(f.faults());
    }
    return c.faults();
}

} // namespace shapes
