#include "plugin/VantoroNmosBroadcaster.h"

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
    // The records and the names are both in ascending name order: one walk
    // of each finds every sender's node name.
    const SenderIndex senders(Node());
    KindNames::Cursor videoNames(m_senderResourceNamesByKind, MEDIA_VIDEO);
    for (const auto& sender : m_videoSenders) {
        vantoro::nmos::Sender* found = FindSenderByNodeName(videoNames.Find(sender.first), &senders);
        if (found && found->mediaKind() == vantoro::nmos::MEDIA_KIND_VIDEO)
            PushFlowFormat(sender.second, *found);
    }
    KindNames::Cursor audioNames(m_senderResourceNamesByKind, MEDIA_AUDIO);
    for (const auto& sender : m_audioSenders) {
        vantoro::nmos::Sender* found = FindSenderByNodeName(audioNames.Find(sender.first), &senders);
        if (found && found->mediaKind() == vantoro::nmos::MEDIA_KIND_AUDIO)
            PushFlowFormat(sender.second, *found);
    }
    for (const auto& input : m_inputs)
        UpdateIs11InputResourceData(input.second);
}

} // namespace Nmos
