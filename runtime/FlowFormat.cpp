#include "plugin/VantoroNmosBroadcaster.h"

#include "model/TextMaps.h"

// Format comparison and the push of a sender's format into the running node.
// All run on a host thread with m_mutex held (the sender update and the end
// of StartNmos). They throw std::out_of_range ("map::at") for a name without
// snapshot or record, or an enumeration value without text; a push looks
// every text up before its first write, so one that throws has changed
// nothing in the node.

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

// Everything a video push writes, looked up before the first write: a
// value without text throws here and the node is left as it was.
struct VideoPush {
    const std::string* interlaceMode;
    const std::string* colorspace;
    const std::string* colorimetry;
    const std::string* transfer;
    const std::string* frameRate;
    int frameWidth;
    int frameHeight;
    vantoro::nmos::System::JpegXsVideoInfo jpegXs;
    vantoro::nmos::System::IpmxVideoInfo ipmx;
};

VideoPush PrepareVideo(const VideoSender_t& r)
{
    VideoPush p;
    p.interlaceMode = &ScanModeMap.at(r.interlace_mode);
    p.colorspace = &VideoColorspaceMap.at(r.colorspace);
    p.colorimetry = &VideoColorimetryMap.at(r.colorimetry);
    p.transfer = &TransferCharsMap.at(r.transfer_characteristics);
    p.frameRate = &FrameRateMap.at(r.frame_rate);
    p.frameWidth = FrameWidthMap.at(r.frame_width);
    p.frameHeight = FrameHeightMap.at(r.frame_height);
    p.jpegXs.number = r.jpeg_xs_number;
    p.jpegXs.number_2 = 0;
    for (int i = 0; i < 3; ++i) {
        p.jpegXs.texts[i] = r.jpeg_xs_texts[i];
        p.jpegXs.info_numbers[i] = r.info_numbers[i];
        p.ipmx.numbers[i] = r.info_numbers[i];
    }
    p.jpegXs.number_3 = 0;
    return p;
}

// Writes only; throws nothing of its own.
void PushVideoFormat(const VideoSender_t& r, const VideoPush& p, vantoro::nmos::Sender& sender,
                     vantoro::nmos::Flow* f, vantoro::nmos::System* system)
{
    if (f) {
        SetText(f->interlace_mode, *p.interlaceMode);
        SetText(f->colorspace, *p.colorspace);
        SetText(f->colorimetry, *p.colorimetry);
        SetText(f->transfer_characteristics, *p.transfer);
        SetText(f->frame_rate, *p.frameRate);
        SetPositive(f->bit_depth, r.bit_depth);
        SetPositive(f->frame_width, p.frameWidth);
        SetPositive(f->frame_height, p.frameHeight);
        f->video_ipmx = r.ipmx;
        f->jpeg_xs = r.jpeg_xs;
        SetPositive(f->jpeg_xs_number, r.jpeg_xs_number);
        for (int i = 0; i < 3; ++i)
            SetText(f->jpeg_xs_texts[i], r.jpeg_xs_texts[i]);
    }
    if (!system)
        return;
    if (r.jpeg_xs)
        system->setJpegXsVideoInfo(&sender, p.jpegXs);
    if (r.ipmx)
        system->setIpmxVideoInfo(&sender, p.ipmx);
}

void PushAudioFormat(const AudioSender_t& r, const std::string& sampleMode, vantoro::nmos::Sender& sender,
                     vantoro::nmos::Flow* f, vantoro::nmos::System* system)
{
    if (f) {
        SetText(f->sample_mode, sampleMode);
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
    PushFlowFormat(name, FindSender(name), 0);
}

void VantoroNmosBroadcaster::UpdateFlowFormat(const std::string& name, MediaType_e kind, const SenderIndex* index)
{
    PushFlowFormat(name, FindSender(name, kind, index), kind);
}

// kind 0: whatever the node sender's media kind is; otherwise a sender of
// another kind is left alone.
void VantoroNmosBroadcaster::PushFlowFormat(const std::string& name, vantoro::nmos::Sender* sender, int kind)
{
    if (!sender || (kind != 0 && sender->mediaKind() != kind))
        return;
    switch (sender->mediaKind()) {
    case vantoro::nmos::MEDIA_KIND_VIDEO:
        PushFlowFormat(m_videoSenders.at(name), *sender);
        break;
    case vantoro::nmos::MEDIA_KIND_AUDIO:
        PushFlowFormat(m_audioSenders.at(name), *sender);
        break;
    default:
        break;
    }
}

void VantoroNmosBroadcaster::PushFlowFormat(const VideoSender_t& r, vantoro::nmos::Sender& sender)
{
    const VideoPush prepared = PrepareVideo(r);
    vantoro::nmos::Flow* flow = dynamic_cast<vantoro::nmos::Flow*>(sender.flow());
    vantoro::nmos::Node* node = Node();
    PushVideoFormat(r, prepared, sender, flow, node ? node->system() : nullptr);
    if (flow)
        flow->notifyChanged(false);
    sender.notifyChanged(false);
}

void VantoroNmosBroadcaster::PushFlowFormat(const AudioSender_t& r, vantoro::nmos::Sender& sender)
{
    const std::string& sampleMode = AudioSampleModeMap.at(r.sample_mode);
    vantoro::nmos::Flow* flow = dynamic_cast<vantoro::nmos::Flow*>(sender.flow());
    vantoro::nmos::Node* node = Node();
    PushAudioFormat(r, sampleMode, sender, flow, node ? node->system() : nullptr);
    if (flow)
        flow->notifyChanged(false);
    sender.notifyChanged(false);
}

} // namespace Nmos
