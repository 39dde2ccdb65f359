#include "plugin/VantoroNmosBroadcaster.h"

#include "model/TextMaps.h"

// Format comparison and the push of a sender's format into the running node.
// All three run on a host thread with m_mutex held (the sender update and
// the end of StartNmos). They throw std::out_of_range ("map::at") for a name
// without snapshot or record, or an enumeration value without text; what was
// written into the node before that stays written.

namespace Nmos {

namespace {

// Empty texts and non-positive numbers leave the node's earlier value.
void SetText(std::string& attribute, const std::string& text)
{
    if (!text.empty())
        attribute = text;
}

void SetPositive(int& attribute, int32_t value)
{
    if (value > 0)
        attribute = value;
}

void PushVideoFormat(const VideoSender_t& r, vantoro::nmos::Sender& sender, vantoro::nmos::Flow* f,
                     vantoro::nmos::System* system)
{
    if (f) {
        // One lookup at a time: a value without text stops here with the
        // attributes before it already set.
        SetText(f->interlace_mode, ScanModeMap.at(r.interlace_mode));
        SetText(f->colorspace, VideoColorspaceMap.at(r.colorspace));
        SetText(f->colorimetry, VideoColorimetryMap.at(r.colorimetry));
        SetText(f->transfer_characteristics, TransferCharsMap.at(r.transfer_characteristics));
        SetText(f->frame_rate, FrameRateMap.at(r.frame_rate));
        SetPositive(f->bit_depth, r.bit_depth);
        SetPositive(f->frame_width, FrameWidthMap.at(r.frame_width));
        SetPositive(f->frame_height, FrameHeightMap.at(r.frame_height));
        f->video_ipmx = r.ipmx;
        f->jpeg_xs = r.jpeg_xs;
        SetPositive(f->jpeg_xs_number, r.jpeg_xs_number);
        for (int i = 0; i < 3; ++i)
            SetText(f->jpeg_xs_texts[i], r.jpeg_xs_texts[i]);
    }
    if (!system)
        return;
    if (r.jpeg_xs) {
        vantoro::nmos::System::JpegXsVideoInfo info;
        info.number = r.jpeg_xs_number;
        info.number_2 = 0;
        for (int i = 0; i < 3; ++i) {
            info.texts[i] = r.jpeg_xs_texts[i];
            info.info_numbers[i] = r.info_numbers[i];
        }
        info.number_3 = 0;
        system->setJpegXsVideoInfo(&sender, info);
    }
    if (r.ipmx) {
        vantoro::nmos::System::IpmxVideoInfo info;
        for (int i = 0; i < 3; ++i)
            info.numbers[i] = r.info_numbers[i];
        system->setIpmxVideoInfo(&sender, info);
    }
}

void PushAudioFormat(const AudioSender_t& r, vantoro::nmos::Sender& sender, vantoro::nmos::Flow* f,
                     vantoro::nmos::System* system)
{
    if (f) {
        SetText(f->sample_mode, AudioSampleModeMap.at(r.sample_mode));
        SetPositive(f->sample_rate, static_cast<int32_t>(r.sample_rate));
        f->audio_ipmx = r.ipmx;
        f->channel_count = r.num_channels;
    }
    sender.num_channels = r.num_channels;
    SetPositive(sender.packet_time, r.packet_time);
    if (system && r.ipmx) {
        vantoro::nmos::System::IpmxAudioInfo info;
        info.number = r.ipmx_number;
        system->setIpmxAudioInfo(&sender, info);
    }
}

} // namespace

bool VantoroNmosBroadcaster::CompareVideoFormat(const std::string& name)
{
    const VideoFormat_t& s = m_videoFormats.at(name);
    const VideoSender_t& r = m_videoSenders.at(name);
    if (r.colorimetry != s.colorimetry)
        return true;
    if (r.colorspace != s.colorspace)
        return true;
    if (r.frame_width != s.frame_width || r.frame_height != s.frame_height)
        return true;
    if (r.frame_rate != s.frame_rate)
        return true;
    if (r.interlace_mode != s.interlace_mode || r.transfer_characteristics != s.transfer_characteristics)
        return true;
    if (r.bit_depth != s.bit_depth)
        return true;
    if (r.jpeg_xs_number != s.jpeg_xs_number)
        return true;
    for (int i = 0; i < 3; ++i) {
        if (r.jpeg_xs_texts[i] != s.jpeg_xs_texts[i])
            return true;
    }
    if (r.info_numbers[0] != s.info_numbers[0] || r.info_numbers[1] != s.info_numbers[1])
        return true;
    return r.info_numbers[2] != s.info_numbers[2];
}

bool VantoroNmosBroadcaster::CompareAudioFormat(const std::string& name)
{
    const AudioFormat_t& s = m_audioFormats.at(name);
    const AudioSender_t& r = m_audioSenders.at(name);
    if (r.bit_depth != s.bit_depth || r.num_channels != s.num_channels)
        return true;
    if (r.sample_mode != s.sample_mode)
        return true;
    if (r.sample_rate != s.sample_rate)
        return true;
    if (r.packet_time != s.packet_time)
        return true;
    return r.ipmx_number != s.ipmx_number;
}

void VantoroNmosBroadcaster::UpdateFlowFormat(const std::string& name)
{
    vantoro::nmos::Sender* sender = FindSender(name);
    if (!sender)
        return;
    vantoro::nmos::Flow* flow = dynamic_cast<vantoro::nmos::Flow*>(sender->flow());
    vantoro::nmos::System* system = Node()->system();
    switch (sender->mediaKind()) {
    case vantoro::nmos::MEDIA_KIND_VIDEO:
        PushVideoFormat(m_videoSenders.at(name), *sender, flow, system);
        break;
    case vantoro::nmos::MEDIA_KIND_AUDIO:
        PushAudioFormat(m_audioSenders.at(name), *sender, flow, system);
        break;
    default:
        return;
    }
    if (flow)
        flow->notifyChanged(false);
    sender->notifyChanged(false);
}

} // namespace Nmos
