#include "plugin/VantoroNmosBroadcaster.h"

#include <utility>
#include <vector>

// The pushes that bring a node just started in step with the host's
// records. Host thread, m_mutex held (StartNmos); throws what the format
// pushes throw.

namespace Nmos {

void VantoroNmosBroadcaster::PushStartState()
{
    // One index of the node's senders for the whole pass instead of a walk
    // per sender. It dies here, under m_mutex, so no StopNmos can destroy
    // its node meanwhile; a node that failed and was unpublished meanwhile
    // is no longer used through it.
    const SenderIndex senders(Node());
    // The records and the names are both in ascending name order, and the
    // names hold both kinds together: one walk of them finds the video and
    // the audio senders' node names alike. The audio pushes follow every
    // video push and take their names from this list.
    KindNames::Cursor videoNames(m_senderResourceNamesByKind, MEDIA_VIDEO);
    KindNames::Cursor audioNames(m_senderResourceNamesByKind, MEDIA_AUDIO);
    std::vector<std::pair<const AudioSender_t*, const std::string*>> audio;
    audio.reserve(m_audioSenders.size());
    std::map<std::string, AudioSender_t>::const_iterator nextAudio = m_audioSenders.begin();
    for (const auto& sender : m_videoSenders) {
        for (; nextAudio != m_audioSenders.end() && nextAudio->first < sender.first; ++nextAudio)
            audio.emplace_back(&nextAudio->second, audioNames.Find(nextAudio->first));
        vantoro::nmos::Sender* found = FindSenderByNodeName(videoNames.Find(sender.first), &senders);
        if (found && found->mediaKind() == vantoro::nmos::MEDIA_KIND_VIDEO)
            PushFlowFormat(sender.second, *found);
    }
    for (; nextAudio != m_audioSenders.end(); ++nextAudio)
        audio.emplace_back(&nextAudio->second, audioNames.Find(nextAudio->first));
    for (const std::pair<const AudioSender_t*, const std::string*>& sender : audio) {
        vantoro::nmos::Sender* found = FindSenderByNodeName(sender.second, &senders);
        if (found && found->mediaKind() == vantoro::nmos::MEDIA_KIND_AUDIO)
            PushFlowFormat(*sender.first, *found);
    }
    for (const auto& input : m_inputs)
        UpdateIs11InputResourceData(input.second);
}

} // namespace Nmos
