/*
 * Copies the format and connection fields of stored records into separate maps under the same
 * name. The format methods list their fields one by one, while the connection methods go through
 * SaveLegsOfKind, which picks the maps, and SaveLegs, which copies. Saving again replaces the
 * earlier snapshot, so call these only after the node has been given the new values; otherwise the
 * next comparison finds no difference.
 */
#include "plugin/VantoroNmosBroadcaster.h"

// Snapshots of what the node was last given; a modification compares the
// record with them to decide whether the running node needs an update.
// m_mutex held; the caller guarantees that the record exists.

namespace Nmos {
namespace {

// Works for any record type with legs and interface_bindings of at least two entries.
template <class Record>
void SaveLegs(const std::map<std::string, Record>& records, const std::string& name,
              std::map<std::string, VantoroNmosBroadcaster::ConnectionInfo_t>& snapshots)
{
    // at() throws std::out_of_range for an unknown name, before the snapshot map is touched.
    const Record& record = records.at(name);
    VantoroNmosBroadcaster::ConnectionInfo_t info;
    for (int leg = 0; leg < 2; ++leg) {
        info.legs[leg] = record.legs[leg];
        info.interface_bindings[leg] = record.interface_bindings[leg];
    }
    // Creates the entry on the first save and overwrites it later.
    snapshots[name] = info;
}

// Picks the record and snapshot maps of the media kind; any other kind
// saves nothing.
template <class Video, class Audio, class Anc, class Snapshots>
void SaveLegsOfKind(MediaType_e kind, const std::string& name, const Video& video, Snapshots& videoSnapshots,
                    const Audio& audio, Snapshots& audioSnapshots, const Anc& anc, Snapshots& ancSnapshots)
{
    switch (kind) {
    case MEDIA_VIDEO:
        SaveLegs(video, name, videoSnapshots);
        break;
    case MEDIA_AUDIO:
        SaveLegs(audio, name, audioSnapshots);
        break;
    case MEDIA_ANC:
        SaveLegs(anc, name, ancSnapshots);
        break;
    }
}

} // namespace

// A format field that is not copied here does not reach the snapshot, so a new field of the sender
// needs its own entry.
void VantoroNmosBroadcaster::SaveVideoFormat(const std::string& name)
{
    const VideoSender_t& sender = m_videoSenders.at(name);
    VideoFormat_t format;
    format.frame_width = sender.frame_width;
    format.frame_height = sender.frame_height;
    format.frame_rate = sender.frame_rate;
    format.colorspace = sender.colorspace;
    format.colorimetry = sender.colorimetry;
    format.bit_depth = sender.bit_depth;
    format.interlace_mode = sender.interlace_mode;
    format.transfer_characteristics = sender.transfer_characteristics;
    format.jpeg_xs_number = sender.jpeg_xs_number;
    // One index serves both arrays, each read for three entries.
    for (int i = 0; i < 3; ++i) {
        format.jpeg_xs_texts[i] = sender.jpeg_xs_texts[i];
        format.info_numbers[i] = sender.info_numbers[i];
    }
    m_videoFormats[name] = format;
}

// Follows the same rule as the video format: list new fields here.
void VantoroNmosBroadcaster::SaveAudioFormat(const std::string& name)
{
    const AudioSender_t& sender = m_audioSenders.at(name);
    AudioFormat_t format;
    format.sample_mode = sender.sample_mode;
    format.sample_rate = sender.sample_rate;
    format.bit_depth = sender.bit_depth;
    format.num_channels = sender.num_channels;
    format.packet_time = sender.packet_time;
    format.ipmx_number = sender.ipmx_number;
    m_audioFormats[name] = format;
}

void VantoroNmosBroadcaster::SaveConnectionInfo(const std::string& name, MediaType_e kind)
{
    // Record and snapshot maps go in pairs; swapped snapshot maps would still compile, since they
    // share one type.
    SaveLegsOfKind(kind, name, m_videoSenders, m_videoSenderConnections, m_audioSenders, m_audioSenderConnections,
                   m_ancSenders, m_ancSenderConnections);
}

void VantoroNmosBroadcaster::SaveReceiverConnectionInfo(const std::string& name, MediaType_e kind)
{
    // Receivers have their own snapshot maps, so a sender and a receiver may share a name.
    SaveLegsOfKind(kind, name, m_videoReceivers, m_videoReceiverConnections, m_audioReceivers,
                   m_audioReceiverConnections, m_ancReceivers, m_ancReceiverConnections);
}

} // namespace Nmos
