#include "connection/KindNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Nmos::KindNames;
using Nmos::MEDIA_ANC;
using Nmos::MEDIA_AUDIO;
using Nmos::MEDIA_VIDEO;
using Names = std::vector<std::string>;

void Set(KindNames& names, Nmos::MediaType_e kind, const std::string& host, const std::string& node)
{
    std::string previous;
    names.Set(kind, host, node, previous);
}

// The report comes from the names noted while they were set: it must match
// what a walk of every name finds, whatever the order of the sets.
TEST(KindNamesOverlaps, SharedAndSpelledAlikeNamesInAscendingOrderWhateverTheOrderSet)
{
    KindNames names;
    Set(names, MEDIA_AUDIO, "zeta", "audio_sender_zeta");
    Set(names, MEDIA_VIDEO, "v\xff", "video_sender_v\xef\xbf\xbd");
    Set(names, MEDIA_VIDEO, "beta", "video_sender_beta");
    Set(names, MEDIA_ANC, "zeta", "anc_sender_zeta");
    Set(names, MEDIA_VIDEO, "w\xfe", "video_sender_w\xef\xbf\xbd"); // alone
    Set(names, MEDIA_ANC, "alpha", "anc_sender_alpha");
    Set(names, MEDIA_VIDEO, "v\xfe", "video_sender_v\xef\xbf\xbd");
    Set(names, MEDIA_VIDEO, "alpha", "video_sender_alpha");
    Set(names, MEDIA_AUDIO, "plain", "audio_sender_plain");
    // Set again under the same kinds: still reported once.
    Set(names, MEDIA_ANC, "zeta", "anc_sender_zeta");
    Set(names, MEDIA_VIDEO, "v\xfe", "video_sender_v\xef\xbf\xbd");

    const KindNames::Overlaps overlaps = names.FindOverlaps();
    EXPECT_EQ(overlaps.shared, (Names{"alpha", "zeta"}));
    ASSERT_EQ(overlaps.spelledAlike[0].size(), 1u);
    EXPECT_EQ(overlaps.spelledAlike[0][0], (Names{"v\xfe", "v\xff"}));
    EXPECT_TRUE(overlaps.spelledAlike[1].empty());
    EXPECT_TRUE(overlaps.spelledAlike[2].empty());
}

TEST(KindNamesOverlaps, ClearForgetsTheNotedNames)
{
    KindNames names;
    Set(names, MEDIA_VIDEO, "shared", "video_sender_shared");
    Set(names, MEDIA_AUDIO, "shared", "audio_sender_shared");
    Set(names, MEDIA_VIDEO, "v\xff", "video_sender_v\xef\xbf\xbd");
    names.Clear();
    Set(names, MEDIA_VIDEO, "other", "video_sender_other");

    const KindNames::Overlaps overlaps = names.FindOverlaps();
    EXPECT_TRUE(overlaps.shared.empty());
    for (const std::vector<Names>& groups : overlaps.spelledAlike)
        EXPECT_TRUE(groups.empty());

    // Listed again after the clear: reported again.
    Set(names, MEDIA_AUDIO, "other", "audio_sender_other");
    EXPECT_EQ(names.FindOverlaps().shared, Names{"other"});
}

} // namespace
