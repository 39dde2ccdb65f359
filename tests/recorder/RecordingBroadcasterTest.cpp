#include "recorder/RecordingBroadcaster.h"

#include "XP/Printf.h"
#include "records/StatusJson.h"
#include "recorder/Sha256.h"
#include "tests/recorder/RecordingTestSupport.h"
#include "tests/soak/SampleDevice.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/RecordingSubscriber.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using recordertest::Events;
using recordertest::Json;
namespace sim = vantoro::nmos::sim;

TEST(RecordingBroadcaster, PassesEveryCallThroughAndRecordsItsArgumentsResultAndMessages)
{
    testsupport::PrintCapture capture;
    recordertest::RecordedBroadcaster r;
    Nmos::NmosBroadcaster& b = *r.broadcaster;
    soak::SampleDevice sample;
    ASSERT_TRUE(sample.AddTo(b));

    Nmos::VideoSender_t unknown;
    unknown.device = "dev";
    unknown.label = "nobody";
    // No sender labelled "nobody" was added, so the modification is refused and there is a false
    // result to record.
    EXPECT_FALSE(b.UpdateVideoSender(Nmos::UPDATE_MODIFY, unknown, true, false));
    b.SetPtpStatus({true, "ac-de-48-ff-fe-00-11-22"});
    b.InitializeBaseEdidPaths(nullptr);

    const std::vector<Json> calls = Events(r.Lines(), "call");
    // The three calls above are the last three entries, after those of AddTo. The size check comes
    // first because the unsigned subtraction below would wrap on a shorter list.
    ASSERT_GE(calls.size(), 4u);
    const Json& update = calls[calls.size() - 3];
    EXPECT_EQ("update_video_sender", update["op"]);
    EXPECT_EQ(false, update["result"]);
    EXPECT_EQ("modify", update["args"]["op"]);
    EXPECT_EQ("nobody", update["args"]["record"]["label"]);
    EXPECT_EQ(true, update["args"]["tags_only"]);
    EXPECT_EQ(false, update["args"]["force_update"]);
    EXPECT_EQ(1, update["broadcaster"]);
    EXPECT_TRUE(update.contains("thread") && update.contains("t_ms") && update.contains("duration_us"));
    EXPECT_EQ(Json::parse(R"({"locked":true,"gmid":"ac-de-48-ff-fe-00-11-22"})"), calls[calls.size() - 2]["args"]);
    EXPECT_TRUE(calls.back()["result"].is_null());
    // A null path has to be recorded as JSON null; reading it as a string would be undefined
    // behaviour.
    EXPECT_TRUE(calls.back()["args"]["path"].is_null());
    // The refusal's message still reaches the host; the recorder adds none.
    EXPECT_FALSE(capture.Messages().empty());
}

TEST(RecordingBroadcaster, HashesEveryConfigurationFileAfterAStart)
{
    recordertest::RecordedBroadcaster r;
    soak::SampleDevice sample;
    ASSERT_TRUE(sample.AddTo(*r.broadcaster));
    ASSERT_TRUE(r.broadcaster->StartNmos());
    ASSERT_TRUE(r.broadcaster->ReRegister());

    std::size_t checked = 0;
    for (const Json& call : Events(r.Lines(), "call")) {
        const std::string op = call["op"];
        if (op != "start" && op != "re_register") {
            EXPECT_FALSE(call.contains("files")) << op;
            continue;
        }
        EXPECT_EQ(r.config.Path(), call["config_dir"]);
        ASSERT_EQ(13u, call["files"].size());
        for (const Json& file : call["files"]) {
            // The file is hashed now, after both calls, and compared with what each call recorded.
            // This holds only while ReRegister leaves the files with the content they had after
            // the start.
            const auto hash = vantoro::Sha256OfFile(r.config.File(file["name"]));
            ASSERT_TRUE(hash.has_value()) << file.dump();
            EXPECT_EQ(*hash, file["sha256"]) << file.dump();
            ++checked;
        }
    }
    // Two calls with 13 files each make 26. Without this total the test would pass if neither call
    // had been recorded.
    EXPECT_EQ(26u, checked);
}

TEST(RecordingBroadcaster, RecordsAStatusBeforeTheHostsSubscribersSeeIt)
{
    recordertest::RecordedBroadcaster r;
    soak::SampleDevice sample;
    ASSERT_TRUE(sample.AddTo(*r.broadcaster));
    // Subscribes as a host would, through a static function and a pointer to itself. It counts the
    // recorded statuses from inside the delivery: 1 means the line was there before the subscriber
    // was called, whereas recording afterwards would give 0.
    struct Probe {
        recordertest::RecordedBroadcaster* r;
        std::size_t statusesSeen = 0;
        Json delivered;
        static void OnInfo(void* self, const Nmos::NmosBroadcaster::ResourceStatus_t& status)
        {
            Probe* p = static_cast<Probe*>(self);
            p->statusesSeen = Events(p->r->Lines(), "status").size();
            p->delivered = nmoshost::ToJson(status);
        }
    } probe{&r, 0, nullptr};
    r.broadcaster->SubscribeInfo(Nmos::NmosBroadcaster::InfoFunctor(&Probe::OnInfo, &probe));
    ASSERT_TRUE(r.broadcaster->StartNmos());
    vantoro::nmos::TransportParams leg;
    leg.multicast_ip = "239.1.1.1";
    leg.destination_port = 5004;
    ASSERT_TRUE(sim::activate("video_receiver_vr", {leg, leg}, "a", "b"));
    // The probe's fields have no lock and are read straight away, so this relies on activate
    // returning only after the status has been delivered.
    EXPECT_EQ(1u, probe.statusesSeen);

    const std::vector<Json> statuses = Events(r.Lines(), "status");
    ASSERT_EQ(1u, statuses.size());
    EXPECT_EQ("info", statuses[0]["list"]);
    EXPECT_EQ(probe.delivered, statuses[0]["status"]);
    // The last recorded call is the start, made on the test's own thread, since activate does not
    // go through the broadcaster.
    EXPECT_NE(Events(r.Lines(), "call").back()["thread"], statuses[0]["thread"]) << "on the node's thread";
    // The probe is destroyed before the broadcaster, so its pointer must be off the list first.
    // The functor is built anew from the same function and object, and so has to compare equal to
    // the subscribed one.
    r.broadcaster->UnsubscribeInfo(Nmos::NmosBroadcaster::InfoFunctor(&Probe::OnInfo, &probe));
}

TEST(RecordingBroadcaster, RecordsAnExceptionAndLetsItReachTheHost)
{
    recordertest::RecordedBroadcaster r;
    soak::SampleDevice sample;
    // 99 stands for a frame rate with no table entry. AddTo still accepts the sender, and the
    // failure shows only when the start looks the value up.
    sample.videoSenders.front().frame_rate = static_cast<Nmos::FrameRate_e>(99);
    ASSERT_TRUE(sample.AddTo(*r.broadcaster));
    EXPECT_THROW(r.broadcaster->StartNmos(), std::out_of_range);
    const Json start = Events(r.Lines(), "call").back();
    EXPECT_EQ("start", start["op"]);
    EXPECT_TRUE(start["result"].is_null());
    // The "what" text is the standard library's own wording, so another library may need a
    // different expectation here.
    EXPECT_EQ(Json::parse(R"({"type":"std::out_of_range","what":"map::at"})"), start["exception"]);
    EXPECT_TRUE(start.contains("files")) << "files are hashed after a failed start too";
}

TEST(RecordingBroadcaster, DestroyingItIsTheLastCallRecorded)
{
    recordertest::RecordedBroadcaster r;
    soak::SampleDevice sample;
    ASSERT_TRUE(sample.AddTo(*r.broadcaster));
    ASSERT_TRUE(r.broadcaster->StartNmos());
    // Only the broadcaster is destroyed; the rest of the fixture stays, so the recording can still
    // be read afterwards.
    r.broadcaster.reset();
    EXPECT_EQ("destroy", Events(r.Lines(), "call").back()["op"]);
}

} // namespace
