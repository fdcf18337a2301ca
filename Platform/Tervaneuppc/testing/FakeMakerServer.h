#pragma once
// An in-process media server of the maker's kind for the tests: a SoupServer
// and an SSDP announcement on loopback (inside the test's private network),
// with the maker's description fields of generation 2 or 3, "av:" DIDL-Lite,
// a Digest-protected resource, a POST import address and scripted faults of
// the SOAP answers. Every request it receives is logged with its headers.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TervaneuppcTesting {

class FakeMakerServer {
public:
    struct Options {
        int generation = 3; // 2 or 3
        std::string udn = "uuid:fa4e0000-0000-1010-8000-000000000001";
        std::string friendlyName = "Living Room - Fake";
        bool announce = true; // SSDP; off for tests that only talk HTTP
        // The first GET of the description waits for ReleaseDescription.
        bool holdFirstDescription = false;
        // Generation 3's model name ("Pylo Media ..." is of the maker's family).
        std::string modelName = "FakeRecorder";
        // Video files served as the MPEG-2 items 31, 32, ... of the container
        // "Videos" (id 30), which is then the root's only child.
        std::vector<std::string> mediaFiles;
        // Generation 2 with the maker's fields of a live-video server
        // (AV version 1.0, video function code 0x20).
        bool liveVideo = false;
        // How Browse and Search answer pages of children.
        enum class Paging {
            Whole,        // every child whatever the page asks
            Pages,        // StartingIndex and RequestedCount honoured
            ZeroTotal,    // pages, with TotalMatches 0
            ShortOfTotal, // pages, with TotalMatches 5 more than there are
        } paging = Paging::Whole;
        // The album (10) lists itself among its children.
        bool albumInItself = false;
        // The recording's protected resource announces its size (so that it
        // can be downloaded whole).
        bool sizedProtectedResource = false;
        // The photo's resource names an import address (POST /import), so
        // that it can be overwritten.
        bool importUris = false;
        // That import address is /import-locked (the write password's).
        bool lockedImport = false;
        // A live-video tuner (container 40, found by a search for function
        // containers; channels 41 "News" 101 and 42 "Radio" without a
        // number) and a media renderer embedded in the device, whose
        // ConnectionManager offers the tuner's input (kRendererSink) and
        // whose AVTransport plays it.
        bool renderer = false;
        // The maker's "av:" containers outside the root's list: the video
        // cabinet 50 (recordings 51 with an automatic cover, protected, 52
        // without a cover, 53 with one) and the music playlist folder 60
        // (playlists 61 and 63 with album art, 62 without), whose playlists
        // a search of that class answers.
        bool avContainers = false;
    };

    // What a GET of a media file meets.
    enum class MediaFault {
        None,
        Unauthorized, // 401
        Cut,          // half the body, then the connection closes
        Short,        // the whole body, but "size" announces more
        Gone,         // half the body, then silence (the host went away)
        NoSize,       // the items announce no "size"
    };

    enum class Fault {
        None,
        MalformedDidl,  // a Result that is not well-formed DIDL-Lite
        Oversized,      // a SOAP answer of faultSize bytes
        Stall,          // headers never come
        CutBody,        // the connection closes before Content-Length bytes
        HttpStatus,     // an empty answer with faultStatus
        UpnpFault,      // a SOAP fault with UPnP error faultStatus
        ExternalEntity, // an answer declaring an external entity at this server
        BillionLaughs,  // nested entity expansion
        Trickle,        // the whole answer, one byte every faultValue milliseconds
    };

    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    // The protected resource: GET /res/protected.bin, Digest, realm and user
    // kProtectedId, password kProtectedPassword.
    static constexpr char kProtectedId[] = "21";
    static constexpr char kProtectedPassword[] = "open-sesame";
    static constexpr char kProtectedBody[] = "protected bytes";
    // POST /import takes anything; POST /import-locked wants the write
    // password (Digest, realm and user "write").
    static constexpr char kWritePassword[] = "w-secret";
    // The maker's streams: /filmroll/index.txt (two scenes), /filmroll/
    // scenes.txt (two scenes timed hours:minutes:seconds, the recording's), /filmroll/
    // stream.bin (FilmRollStream()), /sena (three notifications, then the
    // end), /sena-held (one notification, then silence), /busy (503).
    static std::string FilmRollStream();
    // The renderer's sink list: a plain input, a tuner input of another
    // func-id and one of another protocol, then two inputs of the tuner's
    // func-id (the first of them is the one to use).
    static constexpr char kRendererSink[] =
        "http-get:*:video/mpeg:*,internal:*:application/x-av-tuner-content:func-id=cs1,"
        "http-get:*:application/x-av-tuner-content:func-id=bs1,"
        "internal:*:application/x-av-tuner-content:mode=live&func-id=bs1,"
        "internal:*:application/x-av-tuner-content:func-id=bs1";
    // What PrepareForConnection answers.
    static constexpr int kConnectionId = 7;
    static constexpr int kInstanceId = 3;

    explicit FakeMakerServer(Options options);
    ~FakeMakerServer();
    FakeMakerServer(const FakeMakerServer&) = delete;
    FakeMakerServer& operator=(const FakeMakerServer&) = delete;

    bool Start();
    // Says bye-bye (when announced) and stops serving.
    void Stop();
    // Says bye-bye, answers no search any more (those already heard
    // included) and goes on serving HTTP; returns once the root device's
    // bye-bye has reached the interface's listeners.
    bool Withdraw();
    // With holdFirstDescription: waits until the held request has come.
    bool WaitForHeldDescription(int seconds);
    void ReleaseDescription();

    std::string Udn() const;
    std::string RendererUdn() const; // the embedded renderer's
    std::string BaseUrl() const; // http://127.0.0.1:PORT
    std::string Location() const;
    std::string ControlUrl() const;

    void SetFault(Fault fault, unsigned statusOrSize = 0);
    // The action (of any service) answers with this UPnP error; 0 clears.
    void SetActionFault(const std::string& action, unsigned upnpError);
    void SetMediaFault(MediaFault fault);
    std::vector<Request> Requests() const;
    // Sends one evented variable to the last new subscription of /evt/cds
    // (after its initial event); false when there is none or the subscriber
    // did not answer 200.
    bool SendEvent(const std::string& variable, const std::string& value);
    // The same to the last subscription of another event path ("/evt/cm",
    // "/evt/avt").
    bool SendEvent(const std::string& eventPath, const std::string& variable, const std::string& value);
    // Bodies of POSTs to /import.
    std::vector<std::string> Imports() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace TervaneuppcTesting
