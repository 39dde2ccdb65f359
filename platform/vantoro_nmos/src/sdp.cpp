// SDP transport files: a sender's, built from its flow and its legs as
// SMPTE ST 2110 and the AMWA RTP transport document write them (a second
// leg as a duplicate stream, RFC 7104), and a receiver's parameters read
// back from one.

#include "api.h"

#include <arpa/inet.h>

#include <map>
#include <sstream>

namespace vantoro {
namespace nmos {
namespace api {
namespace {

bool isMulticast(const std::string& ip)
{
    if (ip.find(':') != std::string::npos)
        return ip.size() > 1 && (ip[0] == 'f' || ip[0] == 'F') && (ip[1] == 'f' || ip[1] == 'F');
    const int first = std::atoi(ip.c_str());
    return first >= 224 && first <= 239;
}

const char* family(const std::string& ip)
{
    return ip.find(':') != std::string::npos ? "IP6" : "IP4";
}

// SDP lines carry no line breaks of their own.
std::string oneLine(std::string text)
{
    // A label with a line break would otherwise end its s= line early and have its remainder read
    // as a separate SDP line.
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Also strips the carriage return that std::getline leaves at the end of a CRLF line. Text made
// only of blanks gives an empty string.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

// Writes the session lines in the order SDP prescribes (v, o, s, t), then one media block per leg.
// All blocks describe the same media and differ only in addresses, port, payload type and MAC.
// Without legs the result has no m= line, and receiverParamsFromSdp() would refuse it.
std::string senderSdp(const SdpMedia& media, const std::vector<SdpLeg>& legs)
{
    std::ostringstream out;
    const std::string origin = legs.empty() ? "127.0.0.1" : legs[0].sourceIp;
    out << "v=0\r\n";
    out << "o=- " << media.sessionId << " " << media.sessionVersion << " IN " << family(origin) << " " << origin
        << "\r\n";
    // The s= line may not be empty, so a missing label is written as "-".
    out << "s=" << oneLine(media.label.empty() ? "-" : media.label) << "\r\n";
    out << "t=0 0\r\n";
    // The names listed here must match the a=mid lines at the end of each media block, which is
    // how a receiver pairs the two streams.
    if (legs.size() > 1)
        out << "a=group:DUP primary secondary\r\n";
    for (size_t i = 0; i < legs.size(); ++i) {
        const SdpLeg& leg = legs[i];
        // RTP payload types have seven bits. A value outside 0 to 127, such as -1, becomes 96, the
        // first dynamic type; rtpmap and fmtp below must use the same pt as the m= line.
        const int pt = leg.payload >= 0 && leg.payload <= 127 ? leg.payload : 96;
        // Ancillary data is announced as "video" too, because smpte291 is registered as a video
        // subtype.
        out << "m=" << (media.mediaKind == MEDIA_KIND_AUDIO ? "audio" : "video") << " " << leg.destinationPort
            << " RTP/AVP " << pt << "\r\n";
        const bool multicast = isMulticast(leg.destinationIp);
        // An IPv4 multicast address needs a TTL after the slash, while a unicast one must not have
        // it. The reader's address lambda cuts it off again.
        out << "c=IN " << family(leg.destinationIp) << " " << leg.destinationIp << (multicast ? "/64" : "") << "\r\n";
        if (multicast)
            out << "a=source-filter: incl IN " << family(leg.destinationIp) << " " << leg.destinationIp << " "
                << leg.sourceIp << "\r\n";
        if (media.mediaKind == MEDIA_KIND_VIDEO) {
            const bool raw = media.mediaType.empty() || media.mediaType == "video/raw";
            // "video/jxsv" gives "jxsv". Without a slash, find() returns npos, npos + 1 wraps to 0
            // and the whole text is used.
            const std::string encoding = raw ? "raw" : media.mediaType.substr(media.mediaType.find('/') + 1);
            out << "a=rtpmap:" << pt << " " << encoding << "/90000\r\n";
            out << "a=fmtp:" << pt << " ";
            if (raw)
                out << "sampling=" << media.sampling << "; ";
            out << "width=" << media.width << "; height=" << media.height << "; ";
            if (!media.frameRate.empty())
                out << "exactframerate=" << media.frameRate << "; ";
            if (raw)
                out << "depth=" << media.depth << "; ";
            if (!media.tcs.empty())
                out << "TCS=" << media.tcs << "; ";
            if (!media.colorimetry.empty())
                out << "colorimetry=" << media.colorimetry << "; ";
            // An empty mode counts as progressive. "interlaced_psf" passes both this test and the
            // next, giving "interlace; segmented; ", since segmented is only meaningful along with
            // interlace.
            if (media.interlace != "progressive" && !media.interlace.empty())
                out << "interlace; ";
            if (media.interlace == "interlaced_psf")
                out << "segmented; ";
            if (raw)
                out << "PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN; ";
            out << "\r\n";
        } else if (media.mediaKind == MEDIA_KIND_AUDIO) {
            out << "a=rtpmap:" << pt << " " << media.encoding << "/" << media.sampleRate << "/" << media.channels
                << "\r\n";
            // Turns microseconds into milliseconds without floating point: 1000 gives "1", 125
            // gives "0.125" and 250 gives "0.25". Zero or less leaves the line out.
            if (media.packetTimeMicroseconds > 0) {
                const int whole = media.packetTimeMicroseconds / 1000;
                const int part = media.packetTimeMicroseconds % 1000;
                out << "a=ptime:" << whole;
                if (part) {
                    // Adding 1000 and dropping the leading 1 keeps the zeros in front: 5 becomes
                    // "1005", then "005", so 1005 microseconds reads 1.005 and not 1.5.
                    std::string digits = std::to_string(1000 + part).substr(1);
                    while (!digits.empty() && digits.back() == '0')
                        digits.pop_back();
                    out << "." << digits;
                }
                out << "\r\n";
            }
        } else {
            out << "a=rtpmap:" << pt << " smpte291/90000\r\n";
            if (!media.didSdid.empty()) {
                out << "a=fmtp:" << pt << " ";
                // Each pair is a parameter of its own, so two pairs give "DID_SDID={0x61,0x02};
                // DID_SDID={0x41,0x05};".
                for (size_t d = 0; d < media.didSdid.size(); ++d)
                    out << (d ? " " : "") << "DID_SDID={" << media.didSdid[d].first << ","
                        << media.didSdid[d].second << "};";
                out << "\r\n";
            }
        }
        if (media.ptp)
            out << "a=ts-refclk:ptp=IEEE1588-2008:" << media.gmid << ":" << media.domain << "\r\n";
        else
            out << "a=ts-refclk:localmac=" << (leg.mac.empty() ? "00-00-00-00-00-00" : leg.mac) << "\r\n";
        out << "a=mediaclk:direct=0\r\n";
        if (legs.size() > 1)
            out << "a=mid:" << (i == 0 ? "primary" : "secondary") << "\r\n";
    }
    return out.str();
}

// Reads the lines once, keeping the leg of the latest m= line as the place for what follows. On
// true, legs has one object per media line, in file order. On false, why holds the reason as part
// of a sentence, and legs may be partly filled and must not be used.
bool receiverParamsFromSdp(const std::string& sdp, std::vector<json>& legs, std::string& why)
{
    legs.clear();
    std::istringstream in(sdp);
    std::string line;
    std::string sessionAddress;
    bool seenVersion = false;
    // Null until the first m= line, which separates session lines from media lines. It points into
    // legs, and push_back may move the elements, so it is set anew after each one.
    json* current = nullptr;
    auto address = [](const std::string& value) {
        // "IN IP4 239.0.0.1/64"
        std::istringstream words(value);
        std::string network, type, ip;
        words >> network >> type >> ip;
        return ip.substr(0, ip.find('/'));
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        if (line.size() < 2 || line[1] != '=') {
            why = "a line is not <type>=<value>";
            return false;
        }
        const char type = line[0];
        const std::string value = line.substr(2);
        if (!seenVersion) {
            if (type != 'v' || value != "0") {
                why = "it does not begin with v=0";
                return false;
            }
            seenVersion = true;
            continue;
        }
        if (type == 'm') {
            std::istringstream words(value);
            std::string kind;
            long port = 0;
            words >> kind >> port;
            // Text that is not a number reads as 0 and an overflowing one as the largest long, so
            // both are refused here. "5004/2" reads as 5004.
            if (port < 1 || port > 65535) {
                why = "a media line has no port from 1 to 65535";
                return false;
            }
            legs.push_back({{"destination_port", port}});
            current = &legs.back();
            // A session-level c= line applies to each later media section as a default; a c= line
            // inside the section overwrites it below.
            if (!sessionAddress.empty()) {
                (*current)["multicast_ip"] = isMulticast(sessionAddress) ? json(sessionAddress) : json();
            }
        } else if (type == 'c') {
            const std::string ip = address(value);
            // Null means unicast: the key is present, so the leg is known to have no multicast
            // address, and the address check at the end passes over it.
            if (current)
                (*current)["multicast_ip"] = isMulticast(ip) ? json(ip) : json();
            else
                sessionAddress = ip;
        } else if (type == 'a' && current && value.rfind("source-filter:", 0) == 0) {
            std::istringstream words(value.substr(14));
            std::string mode, network, family_, destination, source;
            words >> mode >> network >> family_ >> destination >> source;
            if (mode == "incl" && !source.empty())
                (*current)["source_ip"] = source;
        }
    }
    // Blank lines are skipped before the version test, so a file made only of them ends here as
    // well.
    if (!seenVersion) {
        why = "it is empty";
        return false;
    }
    if (legs.empty()) {
        why = "it has no media line";
        return false;
    }
    // What the file gives must still be an address.
    for (json& leg : legs)
        for (const char* key : {"multicast_ip", "source_ip"})
            if (leg.contains(key) && leg[key].is_string()) {
                // Sixteen bytes hold the larger of the two results, an IPv6 address. Text such as
                // "239.1" counts as multicast by its first number but is refused here.
                unsigned char buffer[16];
                const std::string ip = leg[key].get<std::string>();
                if (inet_pton(AF_INET, ip.c_str(), buffer) != 1 && inet_pton(AF_INET6, ip.c_str(), buffer) != 1) {
                    why = std::string("its ") + key + " " + ip + " is not an IP address";
                    return false;
                }
            }
    return true;
}

} // namespace api
} // namespace nmos
} // namespace vantoro

namespace vantoro {
namespace nmos {
namespace api {

// Gathers the media description from the flow's published attributes and the addresses from the
// sender's active parameters, then leaves the writing to senderSdp(). The flow, sender and system
// locks are taken one after another here, never one inside another; keep it so when adding a
// field.
std::string Api::transportFile(Sender& sender)
{
    SdpMedia media;
    media.mediaKind = sender.mediaKind();
    auto info = m_impl.entries.find(&sender);
    media.label = info == m_impl.entries.end() ? sender.name() : info->second.label;
    // The session's id is fixed per sender; its version follows the
    // sender's version, so a changed file has a higher one.
    const std::string& id = idOf(&sender);
    uint64_t sessionId = 0;
    // The first 13 characters of a UUID hold 12 hex digits and a dash, which is skipped, so the
    // number has at most 48 bits and fits. An id beginning "0000000a-0010" gives 0xa0010, or
    // 655376.
    for (size_t i = 0; i < id.size() && i < 13; ++i)
        if (std::isxdigit(static_cast<unsigned char>(id[i])))
            sessionId = sessionId * 16 + static_cast<uint64_t>(std::stoi(std::string(1, id[i]), nullptr, 16));
    media.sessionId = std::to_string(sessionId);
    const std::string version = versionOf(&sender);
    // The o= line needs a plain number, so only the part before the colon is taken; without a
    // colon npos keeps all of it.
    media.sessionVersion = version.substr(0, version.find(':'));
    if (Flow* flow = dynamic_cast<Flow*>(sender.flow())) {
        std::lock_guard<std::mutex> lock(flow->m_stateMutex);
        // A reference, not a copy, so the flow's lock must stay held to the end of this block:
        // notifyChanged() overwrites the snapshot under the same lock.
        const FlowAttributes& published = flow->m_published;
        media.mediaType = published.media_type;
        media.width = published.frame_width;
        media.height = published.frame_height;
        const json rate = rateOf(published.frame_rate);
        // A whole rate is written without its denominator: 60/1 gives "60", while 60000/1001 stays
        // "60000/1001".
        if (rate.is_object())
            media.frameRate = rate["denominator"] == 1 ? rate["numerator"].dump()
                                                       : rate["numerator"].dump() + "/" + rate["denominator"].dump();
        static const std::map<std::string, std::string> kSampling = {
            {"YCR422", "YCbCr-4:2:2"}, {"YCR444", "YCbCr-4:4:4"}, {"YCR420", "YCbCr-4:2:0"}, {"RGB", "RGB"}};
        auto sampling = kSampling.find(published.colorspace);
        // A colorspace that the table lacks is written as YCbCr-4:2:2.
        media.sampling = sampling == kSampling.end() ? "YCbCr-4:2:2" : sampling->second;
        media.depth = published.bit_depth;
        media.colorimetry = published.colorimetry;
        media.tcs = published.transfer_characteristics;
        media.interlace = published.interlace_mode;
        media.encoding = published.sample_mode.empty() ? "L24" : published.sample_mode;
        media.sampleRate = published.sample_rate > 0 ? published.sample_rate : 48000;
        media.channels = published.channel_count > 0 ? published.channel_count : 8;
        // With exceptions turned off, malformed text parses to a discarded value, which is no
        // object, so the pairs are left out and the file is still made.
        const json pairs = json::parse(flow->m_ancDidSdid.empty() ? "{}" : flow->m_ancDidSdid, nullptr, false);
        if (pairs.is_object() && pairs.contains("DID_SDID") && pairs["DID_SDID"].is_array())
            for (const json& pair : pairs["DID_SDID"])
                if (pair.is_object() && pair.value("DID", json()).is_string() && pair.value("SDID", json()).is_string()) {
                    // "61" and "0x61" both come out as "0x61".
                    auto hex = [](std::string text) { return text.rfind("0x", 0) == 0 ? text : "0x" + text; };
                    media.didSdid.emplace_back(hex(pair["DID"].get<std::string>()), hex(pair["SDID"].get<std::string>()));
                }
    }
    {
        std::lock_guard<std::mutex> lock(sender.m_stateMutex);
        media.packetTimeMicroseconds = sender.packet_time;
    }
    // One ptp entry among the node's clocks is enough to make every leg refer to PTP.
    for (const json& clock : m_clocks)
        if (clock.is_object() && clock.value("ref_type", "") == "ptp")
            media.ptp = true;
    if (media.ptp) {
        std::lock_guard<std::mutex> lock(m_impl.systemMutex);
        std::string gmid = m_impl.ptp.is_object() ? m_impl.ptp.value("gmid", "") : "";
        for (char& c : gmid)
            c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Eight octets of two digits and seven dashes make 23 characters, as in
        // "AC-DE-48-FF-FE-00-11-22". Any other length, including no gmid at all, is replaced by
        // zeros.
        media.gmid = gmid.size() == 23 ? gmid : "00-00-00-00-00-00-00-00";
        media.domain = m_ptpDomain;
    }
    const json active = activeOf(sender);
    std::vector<SdpLeg> legs;
    // One branch is a temporary, so the expression yields a copy, and binding it to this reference
    // keeps it alive to the end of the function.
    const json& params = active.is_object() ? active["transport_params"] : json::array();
    std::vector<TransportParams> records;
    {
        std::lock_guard<std::mutex> lock(sender.m_stateMutex);
        // Copied under the lock so that the loop can run without it while a setter changes a leg.
        records = sender.m_legs;
    }
    // Stops at the shorter list, since both are read at index i.
    for (size_t i = 0; i < params.size() && i < records.size(); ++i) {
        SdpLeg leg;
        auto text = [&params, i](const char* key) {
            auto it = params[i].find(key);
            return it != params[i].end() && it->is_string() ? it->get<std::string>() : std::string("127.0.0.1");
        };
        auto it = params[i].find("destination_port");
        leg.sourceIp = text("source_ip");
        leg.destinationIp = text("destination_ip");
        leg.destinationPort = it != params[i].end() && it->is_number_integer() ? it->get<int>() : 5004;
        // The payload type comes from the device's own leg record, whereas addresses and port come
        // from the active parameters.
        leg.payload = records[i].rtp_payload;
        // Bindings run parallel to the legs. With no binding or no matching interface the MAC
        // stays empty, and senderSdp() writes zeros if it needs one.
        if (info != m_impl.entries.end() && i < info->second.interfaceBindings.size())
            if (const Interface* nic = interfaceOf(info->second.interfaceBindings[i]))
                leg.mac = nic->mac;
        legs.push_back(leg);
    }
    return senderSdp(media, legs);
}

} // namespace api
} // namespace nmos
} // namespace vantoro
