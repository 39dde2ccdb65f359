#include "plugin/VantoroNmosBroadcaster.h"

// Snapshots of what the node was last given; a modification compares the
// record with them to decide whether the running node needs an update.
// m_mutex held; the caller guarantees that the record exists.

namespace Nmos {
namespace {

template <class Record>
void SaveLegs(const std::map<std::string, Record>& records, const std::string& name,
              std::map<std::string, VantoroNmosBroadcaster::ConnectionInfo_t>& snapshots)
{
    const Record& record = records.at(name);
    VantoroNmosBroadcaster::ConnectionInfo_t info;
    for (int leg = 0; leg < 2; ++leg) {
        info.legs[leg] = record.legs[leg];
        info.interface_bindings[leg] = record.interface_bindings[leg];
    }
    snapshots[name] = info;
}

} // namespace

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
    for (int i = 0; i < 3; ++i) {
        format.jpeg_xs_texts[i] = sender.jpeg_xs_texts[i];
        format.info_numbers[i] = sender.info_numbers[i];
    }
    m_videoFormats[name] = format;
}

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
    switch (kind) {
    case MEDIA_VIDEO:
        SaveLegs(m_videoSenders, name, m_videoSenderConnections);
        break;
    case MEDIA_AUDIO:
        SaveLegs(m_audioSenders, name, m_audioSenderConnections);
        break;
    case MEDIA_ANC:
        SaveLegs(m_ancSenders, name, m_ancSenderConnections);
        break;
    }
}

void VantoroNmosBroadcaster::SaveReceiverConnectionInfo(const std::string& name, MediaType_e kind)
{
    switch (kind) {
    case MEDIA_VIDEO:
        SaveLegs(m_videoReceivers, name, m_videoReceiverConnections);
        break;
    case MEDIA_AUDIO:
        SaveLegs(m_audioReceivers, name, m_audioReceiverConnections);
        break;
    case MEDIA_ANC:
        SaveLegs(m_ancReceivers, name, m_ancReceiverConnections);
        break;
    }
}

} // namespace Nmos
