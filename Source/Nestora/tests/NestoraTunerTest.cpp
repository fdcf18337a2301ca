// Tuners and channels without a network: protocolInfo matching, the tuner
// types, the renderer's events as server events; and streaming-event
// subscriptions of a content object against the fake's streams.
#include "Nestora/HmTuner.h"
#include "RecordingServer.h"

#include "Tervaneuppc/HncService.h"
#include "testing/FakeMakerServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each byte becomes one UTF-16 unit with no decoding, so the text given must be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The way back from Wide, with the same limit: every unit is cut to one char, and the copy ends at
// the first NUL.
std::string Narrow(const HmWString& text)
{
    std::string out;
    for (const char16_t* c = text.c_str(); *c; ++c) out += static_cast<char>(*c);
    return out;
}

} // namespace

// The wanted piece is the first one between '&' signs that begins with "func-id=". In
// "a=1&&func-id=x&func-id=y" the empty piece is passed over and "func-id=x" wins over the later
// one. An empty value still counts, but "func-idx=1" and "nofunc-id=2" do not match.
TEST(NestoraTunerRules, TheFuncIdPieceAndTheRenderersTunerInput)
{
    struct Piece {
        const char16_t* additional;
        int code;
        const char* token;
    };
    for (const Piece& c : {Piece{u"func-id=bs1", 0, "func-id=bs1"}, Piece{u"a=1&&func-id=x&func-id=y", 0, "func-id=x"},
                           Piece{u"mode=live&func-id=", 0, "func-id="}, Piece{u"func-idx=1&nofunc-id=2", 1, ""},
                           Piece{u"", 1, ""}}) {
        // A new string for each row, so a token left by an earlier row cannot hide a failed
        // look-up that should read as empty.
        HmWString token;
        EXPECT_EQ(CHmTuner::_GetFuncIdFromAdditionalInfoOfProtocolInfo(c.additional, &token), c.code)
            << Narrow(HmWString(c.additional));
        EXPECT_EQ(Narrow(token), c.token) << Narrow(HmWString(c.additional));
    }

    struct Sink {
        std::string list;
        const char16_t* funcId;
        int code;
        std::string entry;
    };
    // The expected entries below are taken word for word from this list, so a change to the fake's
    // sink must be carried over to them.
    const std::string sink = TervaneuppcTesting::FakeMakerServer::kRendererSink;
    for (const Sink& c : {
             // Another protocol and another func-id are passed over; of two
             // inputs of the func-id the first is taken.
             Sink{sink, u"func-id=bs1", 0, "internal:*:application/x-av-tuner-content:mode=live&func-id=bs1"},
             Sink{sink, u"func-id=cs1", 0, "internal:*:application/x-av-tuner-content:func-id=cs1"},
             // Tokens compare whole and exactly.
             Sink{sink, u"func-id=bs", 1, ""},
             Sink{sink, u"func-id=BS1", 1, ""},
             Sink{"internal:*:video/mpeg:func-id=bs1", u"func-id=bs1", 1, ""},
             Sink{"", u"func-id=bs1", 1, ""},
         }) {
        HmWString entry;
        // The temporary made by Wide lives until the end of this whole expression, so its c_str()
        // stays valid during the call.
        EXPECT_EQ(CHmTuner::RetrieveValidMediaRendererProtocolInfo(Wide(c.list).c_str(), c.funcId, &entry), c.code)
            << Narrow(HmWString(c.funcId));
        EXPECT_EQ(Narrow(entry), c.entry) << Narrow(HmWString(c.funcId));
    }
}

TEST(NestoraTunerRules, TunerTypesChannelsAndResourcesOfAStoppedTuner)
{
    struct Type {
        const char16_t* system;
        int type;
    };
    // Names match exactly and with case: "BS" is 4, while "bs" is as unknown as "Cable". A system
    // that is set but unknown is type 8 with code 0, whereas a missing one is an error, as checked
    // after the loop.
    for (const Type& c : {Type{u"Terrestrial", 0}, Type{u"DigitalTerrestrial", 1}, Type{u"CS", 2}, Type{u"CS-110", 3},
                          Type{u"BS", 4}, Type{u"BSDigital", 5}, Type{u"CATV", 6}, Type{u"ExternalInput", 7},
                          Type{u"bs", 8}, Type{u"Cable", 8}}) {
        CHmTuner tuner;
        tuner.SetAttributeByName(u"av:broadcastSystem", c.system, 0);
        // -1 lies outside the types 0 to 8, so a call that wrote nothing would show up.
        int type = -1;
        ASSERT_EQ(tuner.GetTunerType(&type), 0);
        EXPECT_EQ(type, c.type) << Narrow(HmWString(c.system));
    }
    CHmTuner tuner;
    // Another value that is no type: with no broadcast system set, the call must return 1 and
    // leave the output as it was.
    int type = 42;
    EXPECT_EQ(tuner.GetTunerType(&type), 1);
    EXPECT_EQ(type, 42);

    // No children: no channel, and 0.
    IHmChannel* channel = reinterpret_cast<IHmChannel*>(&tuner);
    // The pointer starts out non-null and is never followed; it only shows that the call itself
    // sets it to null.
    EXPECT_EQ(tuner.GetChannelByIndex(0, &channel), 0);
    EXPECT_EQ(channel, nullptr);
    channel = reinterpret_cast<IHmChannel*>(&tuner);
    EXPECT_EQ(tuner.GetChannelByIndex(-1, &channel), 0);
    EXPECT_EQ(channel, nullptr);

    // Two resources: indexes 0 and 1 only.
    tuner.SetAttributeByName(u"res", u"http://a/0", 0);
    // The last argument is the index among properties of the same name, so this adds a second
    // resource and the protocolInfo at index 1 belongs to it.
    tuner.SetAttributeByName(u"res", u"http://a/1", 1);
    tuner.SetAttributeByName(u"res@protocolInfo", u"internal:*:application/x-av-tuner-content:mode=live", 1);
    // With two resources, 2 is the first index past the end. Refused indexes give 1.
    EXPECT_EQ(tuner.SetUseResourceIndex(2), 1);
    EXPECT_EQ(tuner.SetUseResourceIndex(-1), 1);
    EXPECT_EQ(tuner.SetUseResourceIndex(1), 0);
    // Its resource has no func-id: it cannot play, nor count connections,
    // and stays stopped.
    RecordingServer server;
    tuner.SetServer(&server);
    EXPECT_EQ(tuner.Play(), 1);
    int count = -1;
    EXPECT_EQ(tuner.GetNumberOfConnectionAboutOneResourceURL(0, &count), 1);
    HmWString session;
    int connection = 0;
    EXPECT_EQ(tuner.GetSessionID(&session), 1);
    EXPECT_EQ(tuner.GetConnectionID(&connection), 1);
    // Pausing a tuner that never played succeeds, unlike the session and connection look-ups
    // above, which give 1 without a session.
    EXPECT_EQ(tuner.Pause(), 0);
}

// Both callbacks are static and find their tuner through the first argument. What the tuner passes
// on to its server is then read back as "KIND VALUE".
TEST(NestoraTunerRules, RendererVariablesBecomeServerEvents)
{
    RecordingServer server;
    CHmTuner tuner;
    tuner.SetServer(&server);
    const auto cm = [&](const char16_t* name, const char16_t* value) {
        // The variable lives on this lambda's stack, so the callback has to take what it needs
        // before it returns.
        hncNotifiedVariable variable{name, value};
        CHmTuner::CallbackCMGENAEvent(&tuner, &variable, 1, 0);
    };
    const auto avt = [&](const char16_t* name, const char16_t* value) {
        hncNotifiedVariable variable{name, value};
        CHmTuner::CallbackAVTGENAEvent(&tuner, &variable, 1, 0);
    };
    cm(u"CurrentConnectionIDs", u"0,7");
    cm(u"SinkProtocolInfo", u"x");
    avt(u"X_StreamBufferStatus", u"80");
    avt(u"TransportStatus", u"OK");
    // A stopped tuner's instance is 0: the other instance is not its own;
    // its variables come in a fixed order, whatever the event's.
    avt(u"LastChange",
        u"<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"3\">"
        u"<TransportState val=\"STOPPED\"/></InstanceID><InstanceID val=\"0\">"
        u"<AVTransportURI val=\"http://a/0\"/><X_CurrentChannelNr val=\"101\"/><TransportState val=\"PLAYING\"/>"
        u"<CurrentTrack val=\"1\"/></InstanceID></Event>");
    avt(u"LastChange", u"<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
                       u"<TransportState val=\"PAUSED_PLAYBACK\"/></InstanceID></Event>");
    // This document breaks off inside a tag and must add no event at all.
    avt(u"LastChange", u"<Event><InstanceID val=\"0\"><TransportState");
    // Four single variables give four events, the first LastChange three, the second one and the
    // broken one none, which makes eight. The first LastChange names URI, channel and state in
    // that order, yet they arrive as 8, 16, 32. CurrentTrack gives nothing, while SinkProtocolInfo
    // and TransportStatus share the kind 32768.
    EXPECT_EQ(server.WaitForEvents(8, 1),
              (std::vector<std::string>{"4096 0,7", "32768 x", "64 80", "32768 OK", "8 PLAYING", "16 101",
                                        "32 http://a/0", "8 PAUSED_PLAYBACK"}));
}

TEST(NestoraSena, StreamingEventsOfAContentObject)
{
    TervaneuppcTesting::FakeMakerServer::Options options;
    // The items below are given the fake's address directly, so nothing here waits for an
    // announcement.
    options.announce = false;
    TervaneuppcTesting::FakeMakerServer fake(options);
    ASSERT_TRUE(fake.Start());

    // Each notification type has its kind; the end of the stream is 1024.
    RecordingServer server;
    // Declared after the server and the fake, so it is destroyed before both and cannot report to
    // a server that is gone.
    CHmContentItem item;
    item.SetServer(&server);
    HmWString sid;
    EXPECT_EQ(item.StreamingContent(&sid), 1); // no "av:eventingURI"
    EXPECT_EQ(item.StopStreamingContent(), 1);
    item.SetAttributeByName(u"av:eventingURI", Wide(fake.BaseUrl() + "/sena").c_str(), 0);
    ASSERT_EQ(item.StreamingContent(&sid), 0);
    EXPECT_EQ(Narrow(sid), "sena-1");
    // The last entry ends in a blank because the end of the stream has an empty value after its
    // kind.
    EXPECT_EQ(server.WaitForEvents(4),
              (std::vector<std::string>{"4 started", "128 buffer low", "32768 other", "1024 "}));
    // The stream has already ended by itself, but the item keeps its client until it is stopped.
    // The first stop therefore succeeds and the second finds nothing.
    EXPECT_EQ(item.StopStreamingContent(), 0);
    EXPECT_EQ(item.StopStreamingContent(), 1);

    // A refused subscription keeps no client.
    CHmContentItem busy;
    busy.SetServer(&server);
    busy.SetAttributeByName(u"av:eventingURI", Wide(fake.BaseUrl() + "/busy").c_str(), 0);
    HmWString none;
    EXPECT_EQ(busy.StreamingContent(&none), 1);
    EXPECT_EQ(busy.StopStreamingContent(), 1);

    // A held stream: its notification comes, stopping ends it without a
    // status event, and destroying an object that still streams is quiet.
    RecordingServer held;
    // On the heap, so that the test can destroy it in the middle of a stream.
    auto* streaming = new CHmContentItem;
    streaming->SetServer(&held);
    streaming->SetAttributeByName(u"av:eventingURI", Wide(fake.BaseUrl() + "/sena-held").c_str(), 0);
    ASSERT_EQ(streaming->StreamingContent(&sid), 0);
    // The number is 2 and not 3: the refused subscription used up no id.
    EXPECT_EQ(Narrow(sid), "sena-2");
    EXPECT_EQ(held.WaitForEvents(1), (std::vector<std::string>{"512 first"}));
    delete streaming;
    // Asks for a second event that must not come, so running into the one-second time-out is the
    // passing case.
    EXPECT_EQ(held.WaitForEvents(2, 1), (std::vector<std::string>{"512 first"}));
}
