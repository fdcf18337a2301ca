/*
 * Runs a media server of the maker inside a test process: libsoup answers HTTP on the loopback
 * address and GSSDP announces the device, both on one thread with a GMainContext of its own. Start
 * creates that thread and waits until StartOnLoop has a port; Stop ends the loop, and StopOnLoop
 * then releases the sockets on the same thread. A request is first recorded by OnRequestRead and
 * then routed by OnRequest, which for a content directory call goes through Faulty to Answer and
 * on to Object for the XML. Test threads steer the answers through setters that write shared state
 * under the lock, and the next request reads it there. The public calls that touch libsoup or
 * GSSDP objects while the loop runs hand that work to the loop thread.
 */
#include "FakeMakerServer.h"

#include "Tervaneuppc/HncLoopCall.h"

#include <libgssdp/gssdp.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <mutex>
#include <thread>

namespace TervaneuppcTesting {

namespace {

// Bound to the av prefix both in the device description and in the DIDL-Lite root, so av: names in
// the two documents belong to the same namespace.
constexpr char kAvNamespace[] = "urn:schemas-tervane-com:av";

// Copies character by character into a new string, so its own output is never escaped again within
// one call. Results are escaped twice on purpose: a title is escaped for the DIDL-Lite, and the
// finished DIDL-Lite again as the text of Result. The apostrophe passes unchanged, which fits
// because the attributes built here use double quotes.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(std::string text)
{
    // The ampersand comes last. With it first, "&amp;lt;" would become "&lt;" and then "<", while
    // in this order it ends as "&lt;", the text that was escaped.
    static const std::pair<const char*, char> kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'},
                                                              {"&apos;", '\''}, {"&amp;", '&'}};
    for (const auto& [entity, c] : kEntities)
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), 1, c);
    return text;
}

// Finds an argument by plain text search, not by parsing, so the opening tag must have neither
// prefix nor attributes. The value comes back still escaped. An absent, an unclosed and an empty
// element all give an empty string, and callers cannot tell them apart.
std::string Argument(const std::string& body, const std::string& name)
{
    const std::string open = "<" + name + ">";
    const std::size_t start = body.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = body.find("</" + name + ">", start);
    // For "<ObjectID>21</ObjectID>" the opening tag has 10 characters, start is 0 and end is 12,
    // so this takes 2 characters from offset 10: "21".
    return end == std::string::npos ? std::string() : body.substr(start + open.size(), end - start - open.size());
}

} // namespace

// State shared by the loop thread and the test's threads. The libsoup and GSSDP objects, held and
// trickling are changed on the loop thread and need no lock. What both sides touch, such as the
// faults, the recorded requests, the subscribers, farewellHeard and heldDescription, is guarded by
// lock. The mutex is not recursive, so a method that holds it must not call another one that takes
// it. The options are set before the thread starts and stay as they are.
struct FakeMakerServer::Impl {
    Options options;
    // A context of its own keeps the server running whatever the test does with the default main
    // loop. It exists from Start to the end of Stop.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    SoupServer* server = nullptr;
    GSSDPClient* client = nullptr;
    GSSDPResourceGroup* group = nullptr;
    std::vector<guint> resources; // of the group
    bool farewellHeard = false; // its own bye-bye of the root device, back from the group (lock)
    // Waited on together with lock; farewellHeard is the condition that counts, not the wake-up.
    std::condition_variable farewellChanged;
    // Zero until StartOnLoop has read it back from the listening socket. Each URL made by Base
    // depends on it, so URLs are of use only once Start has returned true.
    unsigned port = 0;
    // Each entry owns the reference that came with stealing the connection. They stay open so that
    // the client keeps waiting, and StopOnLoop closes and releases them.
    std::vector<GIOStream*> held; // stalled connections
    // Holds the creation reference of each source, also after the source has finished by itself,
    // so StopOnLoop can destroy and release them without knowing which still run.
    std::vector<GSource*> trickling; // answers going out a byte at a time
    SoupServerMessage* heldDescription = nullptr; // paused, loop thread
    // Set by the first request for the description and not reset. A second request is therefore
    // answered at once, even while the first is still paused.
    bool descriptionWasHeld = false;
    std::condition_variable descriptionAsked;

    mutable std::mutex lock;
    // Stays in force until SetFault changes it, and applies to content directory calls. The
    // renderer's services do not look at it.
    Fault fault = Fault::None;
    // Its meaning follows the fault: bytes of padding for Oversized, milliseconds between bytes
    // for Trickle, the HTTP status for HttpStatus, and the error code for UpnpFault.
    unsigned faultValue = 0;
    MediaFault mediaFault = MediaFault::None;
    std::vector<Request> requests;
    std::vector<std::string> imports;
    // Threads that send initial events. The loop thread adds them under the lock, and Stop joins
    // them after the loop thread has ended, when nothing can add another.
    std::vector<std::thread> notifiers;
    // The callback of the last new subscription of each event path.
    struct Subscriber {
        std::string callback;
        // The SEQ of the next event. Subscribed starts it at 1, because 0 belongs to the initial
        // event.
        unsigned sequence = 0;
    };
    // Keyed by event path, so a new subscription to a path replaces the one before it.
    std::map<std::string, Subscriber> subscribers;
    // Keyed by the action name alone, without its service. OnRequest looks here before it calls
    // Faulty, so an entry wins over the general fault.
    std::map<std::string, unsigned> actionFaults;
    bool connected = false; // the renderer's tuner connection
    // Kept unescaped. It outlives ConnectionComplete, but is handed out only while connected is
    // true.
    std::string connectionInfo;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Picks a class name by generation: the item with id 11 ends in "tervanePhoto" on generation 2
    // and in "avPhoto" on any other.
    std::string Cls(const char* v3, const char* v2) const { return options.generation == 2 ? v2 : v3; }

    // Built anew for each request. Generation 3 gives the maker's facts as av: elements of the
    // device. Generation 2 puts a coded prefix in front of the model description, and adds two av:
    // elements only with liveVideo.
    std::string Description() const
    {
        std::string maker;
        std::string modelDescription = "Discaro test server";
        if (options.generation == 3) {
            maker = "<av:X_TervaneAVVersion>1.0,2.5</av:X_TervaneAVVersion>"
                    "<av:X_TervaneMediaTypeCode>4</av:X_TervaneMediaTypeCode>"
                    "<av:X_TervaneModelName>" + Escape(options.modelName) + "</av:X_TervaneModelName>"
                    "<av:X_TervaneModelVersion>3.1</av:X_TervaneModelVersion>"
                    "<av:X_TervanePhysicalUnitID>PU-0042</av:X_TervanePhysicalUnitID>"
                    "<av:X_TervaneVideoFunctionCode>0x20</av:X_TervaneVideoFunctionCode>"
                    "<av:X_TervanePhotoFunctionCode>1</av:X_TervanePhotoFunctionCode>"
                    "<av:X_TervaneMusicFunctionCode>0</av:X_TervaneMusicFunctionCode>";
        } else {
            modelDescription = "av:1.0:4:Discaro test server";
            if (options.liveVideo)
                maker = "<av:X_TervaneAVVersion>1.0</av:X_TervaneAVVersion>"
                        "<av:X_TervaneVideoFunctionCode>0x20</av:X_TervaneVideoFunctionCode>";
        }
        // The renderer, when asked for, is an embedded device inside the server's device element,
        // so one description and one location serve both.
        return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:av=\"" +
               std::string(kAvNamespace) +
               "\"><specVersion><major>1</major><minor>0</minor></specVersion><device>"
               "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>" +
               Escape(options.friendlyName) + "</friendlyName><manufacturer>Tervane</manufacturer><modelDescription>" +
               modelDescription + "</modelDescription><modelName>FakeRecorder</modelName><UDN>" + options.udn +
               "</UDN>" + maker +
               "<serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
               "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId><SCPDURL>/cds.xml</SCPDURL>"
               "<controlURL>/ctl/cds</controlURL><eventSubURL>/evt/cds</eventSubURL></service></serviceList>" +
               (options.renderer ? RendererDescription() : std::string()) + "</device></root>";
    }

    // Derived from the server's UDN, so the two devices of one description never share a UDN and a
    // test that changes the server's UDN changes this one with it.
    std::string RendererUdn() const { return options.udn + "-renderer"; }

    std::string RendererDescription() const
    {
        // One short path gives three URLs: "cm" becomes /cm.xml, /ctl/cm and /evt/cm. OnRequest
        // and IsEventPath compare against the literal control and event paths of cm and avt, so
        // renaming one here means renaming it there.
        auto service = [](const char* name, const char* path) {
            return std::string("<service><serviceType>urn:schemas-upnp-org:service:") + name +
                   ":1</serviceType><serviceId>urn:upnp-org:serviceId:" + name + "</serviceId><SCPDURL>/" + path +
                   ".xml</SCPDURL><controlURL>/ctl/" + path + "</controlURL><eventSubURL>/evt/" + path +
                   "</eventSubURL></service>";
        };
        return "<deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
               "<friendlyName>" + Escape(options.friendlyName) + " renderer</friendlyName><manufacturer>Tervane"
               "</manufacturer><modelName>FakeRecorder</modelName><UDN>" + RendererUdn() + "</UDN><serviceList>" +
               service("RenderingControl", "rcs") + service("ConnectionManager", "cm") + service("AVTransport", "avt") +
               "</serviceList></device></deviceList>";
    }

    // The cabinet (50) and the playlist folder (60) with their children.
    std::string AvContainer(const std::string& id) const
    {
        // An empty result for an id that is not listed makes Answer fail the whole call with error
        // 701. Object passes only two-character ids that begin with 5 or 6.
        const std::string res = Base() + "/res/";
        if (id == "50")
            return "<container id=\"50\" parentID=\"0\" restricted=\"0\" childCount=\"3\"><dc:title>Cabinet</dc:title>"
                   "<upnp:class>object.container.album.avVideoCabinet</upnp:class></container>";
        if (id == "51" || id == "52" || id == "53") {
            std::string cover;
            // The three recordings cover three cases: 51 has a cover marked as generated and is
            // protected for reading, 52 has no cover at all, and 53 has a cover without the mark.
            if (id == "51")
                cover = "<av:coverImageURI av:autoGenerated=\"1\">" + res + "51.jpg</av:coverImageURI>"
                        "<av:passwordProtection>read</av:passwordProtection>";
            if (id == "53") cover = "<av:coverImageURI>" + res + "53.jpg</av:coverImageURI>";
            return "<item id=\"" + id + "\" parentID=\"50\" restricted=\"0\"><dc:title>Recording " + id +
                   "</dc:title><upnp:class>object.item.videoItem.avOrvelle</upnp:class>" + cover + "</item>";
        }
        if (id == "60")
            return "<container id=\"60\" parentID=\"0\" restricted=\"0\" childCount=\"3\"><dc:title>Playlists</dc:title>"
                   "<upnp:class>object.container.avMusicPlaylistFolder</upnp:class></container>";
        // Playlist 62 is the one without album art, so a listing of the folder mixes containers
        // with and without it.
        if (id == "61" || id == "62" || id == "63")
            return "<container id=\"" + id + "\" parentID=\"60\" restricted=\"0\" childCount=\"1\"><dc:title>Playlist " +
                   id + "</dc:title><upnp:class>object.container.playlistContainer.avMusicPlaylist</upnp:class>" +
                   (id == "62" ? std::string() : "<upnp:albumArtURI>" + res + id + ".jpg</upnp:albumArtURI>") +
                   "</container>";
        return {};
    }

    // The tuner (40) and its channels (41, 42); empty for another id.
    std::string LiveObject(const std::string& id) const
    {
        const std::string tuner = Base() + "/tuner/";
        // The tuner has two resources, and only the first carries a func-id in its protocolInfo.
        // The ampersand there is already escaped because the string is an attribute value. Its
        // eventing URI leads to /sena-held, which sends one line and then stays open.
        if (id == "40")
            return "<container id=\"40\" parentID=\"0\" restricted=\"1\" childCount=\"2\"><dc:title>BS tuner</dc:title>"
                   "<upnp:class>object.container.function.avVideoTuner</upnp:class>"
                   "<av:eventingURI>" + Base() + "/sena-held</av:eventingURI>"
                   "<av:broadcastSystem>BSDigital</av:broadcastSystem>"
                   "<res protocolInfo=\"internal:*:application/x-av-tuner-content:func-id=bs1&amp;mode=live\">" +
                   tuner + "bs1</res><res protocolInfo=\"internal:*:application/x-av-tuner-content:mode=live\">" +
                   tuner + "plain</res></container>";
        if (id == "41")
            return "<item id=\"41\" parentID=\"40\" restricted=\"1\"><dc:title>News</dc:title>"
                   "<upnp:class>object.item.videoItem.videoBroadcast</upnp:class>"
                   "<upnp:channelName>News</upnp:channelName><upnp:channelNr>101</upnp:channelNr></item>";
        // This channel has no channelNr, unlike 41, so a reader has to cope with a channel without
        // a number.
        if (id == "42")
            return "<item id=\"42\" parentID=\"40\" restricted=\"1\"><dc:title>Radio</dc:title>"
                   "<upnp:class>object.item.videoItem.videoBroadcast</upnp:class>"
                   "<upnp:channelName>Radio</upnp:channelName></item>";
        return {};
    }

    // The renderer's actions; false when the action is not one of them.
    bool RendererAnswer(const std::string& service, const std::string& action, const std::string& body,
                        std::string* answer)
    {
        const std::string type = "urn:schemas-upnp-org:service:" + service + ":1";
        // Held for the whole answer, so the connection flag and its protocol info are read and
        // changed as one. Nothing called below may take the lock again. On false the answer is
        // left untouched, and OnRequest sends an error in its place.
        std::lock_guard guard(lock);
        if (service == "ConnectionManager") {
            if (action == "GetProtocolInfo")
                *answer = Envelope(action, "<Source></Source><Sink>" + Escape(kRendererSink) + "</Sink>", type);
            else if (action == "PrepareForConnection") {
                // There is room for one connection with a fixed id. A second PrepareForConnection
                // gets the same id and replaces the protocol info of the first.
                connected = true;
                // Stored unescaped because GetCurrentConnectionInfo escapes it again. Kept as
                // received, an "&amp;" in it would go out as "&amp;amp;".
                connectionInfo = Unescape(Argument(body, "RemoteProtocolInfo"));
                *answer = Envelope(action, "<ConnectionID>" + std::to_string(kConnectionId) +
                                               "</ConnectionID><AVTransportID>" + std::to_string(kInstanceId) +
                                               "</AVTransportID><RcsID>0</RcsID>", type);
            } else if (action == "ConnectionComplete") {
                // The ConnectionID argument is not looked at: with one connection there is nothing
                // to choose.
                connected = false;
                *answer = Envelope(action, "", type);
            } else if (action == "GetCurrentConnectionIDs")
                *answer = Envelope(action, std::string("<ConnectionIDs>0") +
                                               (connected ? "," + std::to_string(kConnectionId) : "") +
                                               "</ConnectionIDs>", type);
            else if (action == "GetCurrentConnectionInfo") {
                const std::string id = Argument(body, "ConnectionID");
                // Id 0 is valid at any time, the prepared connection only until
                // ConnectionComplete. After that its id gives false, which OnRequest turns into
                // error 706.
                if (id != "0" && !(connected && id == std::to_string(kConnectionId))) return false;
                *answer = Envelope(action, "<RcsID>0</RcsID><AVTransportID>" +
                                               std::string(id == "0" ? "0" : std::to_string(kInstanceId)) +
                                               "</AVTransportID><ProtocolInfo>" +
                                               Escape(id == "0" ? "http-get:*:video/mpeg:*" : connectionInfo) +
                                               "</ProtocolInfo><PeerConnectionManager></PeerConnectionManager>"
                                               "<PeerConnectionID>-1</PeerConnectionID><Direction>Input</Direction>"
                                               "<Status>OK</Status>", type);
            } else
                return false;
            return true;
        }
        // Transport actions are acknowledged with an empty response and change no state. A test
        // sees what was asked of the renderer in the recorded requests.
        if (action != "SetAVTransportURI" && action != "Play" && action != "Seek" && action != "Stop") return false;
        *answer = Envelope(action, "", type);
        return true;
    }

    // Returns a copy, so the caller works with one value for its whole answer even if a test
    // changes the fault meanwhile. The caller must not hold the lock.
    MediaFault CurrentMediaFault() const
    {
        std::lock_guard guard(lock);
        return mediaFault;
    }

    // Items 31, 32, ... of the media files; empty for another id.
    std::string MediaObject(const std::string& id) const
    {
        if (id == "30")
            return "<container id=\"30\" parentID=\"0\" restricted=\"1\" childCount=\"" +
                   std::to_string(options.mediaFiles.size()) +
                   "\"><dc:title>Videos</dc:title><upnp:class>object.container</upnp:class></container>";
        // Id "31" is the first file, index 0. Text that is no number counts as 0 in atoi and gives
        // -31, which the next line refuses. Since ids have two characters, 31 to 99 leave room for
        // 69 files.
        const int number = std::atoi(id.c_str()) - 31;
        if (id.size() != 2 || number < 0 || number >= static_cast<int>(options.mediaFiles.size())) return {};
        const std::filesystem::path file = options.mediaFiles[static_cast<std::size_t>(number)];
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(file, error);
        const MediaFault current = CurrentMediaFault();
        // The listing then promises more than Media delivers: a file of 5000 bytes is listed with
        // size 6000, while its download is complete at 5000.
        if (current == MediaFault::Short) size += 1000;
        const std::string sizeAttribute =
            current == MediaFault::NoSize ? std::string() : " size=\"" + std::to_string(size) + "\"";
        return "<item id=\"" + id + "\" parentID=\"30\" restricted=\"1\"><dc:title>" + Escape(file.filename().string()) +
               "</dc:title><upnp:class>object.item.videoItem</upnp:class>"
               "<av:dateTime>2007-04-05T06:07:08.000+09:00</av:dateTime>"
               "<res protocolInfo=\"http-get:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_PAL\"" + sizeAttribute +
               " av:codec=\"MPEG2V\" av:allowedOperation=\"Play,Download\">" + Base() + "/media/" + id +
               ".mpg</res></item>";
    }

    // A media file's GET, with the fault of the moment.
    void Media(SoupServerMessage* message, const std::string& where)
    {
        // For "/media/31.mpg", 13 characters long, this takes 2 characters from offset 7: "31".
        // OnRequest passes only paths longer than 11 characters, so the length cannot fall below
        // 1. The last four characters are dropped without a look at them.
        const std::string id = where.substr(7, where.size() - 7 - 4); // "/media/" ID ".mpg"
        const int number = std::atoi(id.c_str()) - 31;
        if (number < 0 || number >= static_cast<int>(options.mediaFiles.size())) {
            Respond(message, 404, "text/plain", "");
            return;
        }
        // The file is read whole into memory, because the broken answers below need its full
        // length for the header before they send part of it.
        std::ifstream in(options.mediaFiles[static_cast<std::size_t>(number)], std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string body = content.str();
        const MediaFault current = CurrentMediaFault();
        if (current == MediaFault::Unauthorized) {
            Respond(message, 401, "text/plain", "");
            return;
        }
        if (current != MediaFault::Cut && current != MediaFault::Gone) {
            Respond(message, 200, "video/mpeg", body);
            return;
        }
        // libsoup would complete the answer, so a broken one is written by hand on the stolen
        // connection. It announces the full length and sends half: for 1000 bytes the header says
        // 1000 and 500 follow. The writes are synchronous, so the loop serves nothing else until
        // they are done.
        GIOStream* stream = soup_server_message_steal_connection(message);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mpeg\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        GOutputStream* out = g_io_stream_get_output_stream(stream);
        g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
        g_output_stream_write_all(out, body.data(), body.size() / 2, nullptr, nullptr, nullptr);
        g_output_stream_flush(out, nullptr, nullptr);
        if (current == MediaFault::Gone) {
            // Gone leaves the connection open and silent, so the client waits for the other half.
            // Cut goes on to close it, and the client sees the end of the stream too early.
            held.push_back(stream);
            return;
        }
        g_io_stream_close(stream, nullptr, nullptr);
        // Gives back the reference that came with the stolen connection; closing alone would not
        // release it.
        g_object_unref(stream);
    }

    // Objects by id; children of "0": 10 (album), 21 (recording with its
    // film roll), 22 (photo).
    std::string Object(const std::string& id) const
    {
        // With media files the tree is just the root, 30 and the files, and ids such as 10 or 21
        // are unknown. The two tests after this one send an id to the optional parts by its first
        // digit. An id that nothing matches gives an empty string.
        if (!options.mediaFiles.empty() && id != "0") return MediaObject(id);
        if (options.renderer && id.size() == 2 && id[0] == '4') return LiveObject(id);
        if (options.avContainers && id.size() == 2 && (id[0] == '5' || id[0] == '6')) return AvContainer(id);
        const std::string res = Base() + "/res/";
        // The child count has to agree with the ids Answer lists for the root: 10, 21 and 22, or
        // 30 alone with media files. The containers 40, 50 and 60 name 0 as their parent but are
        // not among those children; a client reaches them by search or by id.
        if (id == "0")
            return "<container id=\"0\" parentID=\"-1\" restricted=\"1\" childCount=\"" +
                   std::string(options.mediaFiles.empty() ? "3" : "1") + "\" searchable=\"1\">"
                   "<dc:title>root</dc:title><upnp:class>object.container</upnp:class>"
                   "<upnp:searchClass includeDerived=\"0\" av:properties=\"dc:title\" av:operators=\"1\">"
                   "object.item.videoItem</upnp:searchClass></container>";
        if (id == "10")
            return "<container id=\"10\" parentID=\"0\" restricted=\"0\" childCount=\"1\"><dc:title>Album</dc:title>"
                   "<upnp:class>object.container.album.photoAlbum." +
                   Cls("avPhotoAlbum", "tervanePhotoAlbum") + "</upnp:class><dc:date>2006-07-08</dc:date></container>";
        if (id == "11")
            return "<item id=\"11\" parentID=\"10\" restricted=\"0\"><dc:title>Beach</dc:title>"
                   "<upnp:class>object.item.imageItem.photo." + Cls("avPhoto", "tervanePhoto") +
                   "</upnp:class><res protocolInfo=\"http-get:*:image/jpeg:*\" resolution=\"640x480\">" + res +
                   "11.jpg</res></item>";
        // The title is written already escaped, and Answer escapes it once more, so "&amp;"
        // travels as "&amp;amp;". The item has two passwordProtection elements, the second empty
        // with only an attribute, and two resources, of which the first lies behind digest
        // authentication. The optional size is the array's size less its closing NUL, the same
        // number of bytes that the path serves.
        if (id == "21")
            return "<item id=\"21\" parentID=\"0\" restricted=\"0\"><dc:title>Recording &amp; more</dc:title>"
                   "<upnp:class>object.item.videoItem." + Cls("avOrvelle", "tervaneOrvelle") +
                   "</upnp:class><dc:date>2005-03-01T10:20:30</dc:date>"
                   "<av:allowedOperation>Play,Download</av:allowedOperation>"
                   "<av:passwordProtection>write,read</av:passwordProtection>"
                   "<av:passwordProtection av:authParam=\"digest,password\"/>"
                   "<av:contentIndexURI>" + Base() + "/filmroll/scenes.txt</av:contentIndexURI>"
                   "<av:filmrollURI>" + Base() + "/filmroll/stream.bin</av:filmrollURI>"
                   "<res protocolInfo=\"http-get:*:video/mpeg:*\" av:allowedOperation=\"Play\"" +
                   (options.sizedProtectedResource ? " size=\"" + std::to_string(sizeof kProtectedBody - 1) + "\""
                                                   : std::string()) +
                   ">" + res +
                   "protected.bin</res><res size=\"1234\">" + res + "21-low.mpg</res></item>";
        // The import address appears only with importUris. With lockedImport it names the path
        // that StartOnLoop puts behind the "write" realm, so the same item serves tests of plain
        // and of authenticated imports.
        if (id == "22")
            return "<item id=\"22\" parentID=\"0\" restricted=\"0\"><dc:title>Sunset</dc:title>"
                   "<upnp:class>object.item.imageItem.photo." + Cls("avPhoto", "tervanePhoto") +
                   "</upnp:class><av:originalFormat>http-get:*:image/jpeg:*</av:originalFormat>"
                   "<res protocolInfo=\"http-get:*:image/jpeg:*\" size=\"2048\" resolution=\"1920x1080\"" +
                   (options.importUris
                        ? " importUri=\"" + Base() + (options.lockedImport ? "/import-locked" : "/import") + "\""
                        : std::string()) + ">" + res +
                   "22.jpg</res></item>";
        return {};
    }

    // Takes finished XML and gives XML. Whoever puts the result into a SOAP argument has to escape
    // it first, as Answer does.
    static std::string Didl(const std::string& objects)
    {
        return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
               "xmlns:av=\"" + std::string(kAvNamespace) + "\">" + objects + "</DIDL-Lite>";
    }

    // The arguments are inserted as they are, so values must already be escaped. Renderer answers
    // pass their own service type, and the default fits the content directory.
    static std::string Envelope(const std::string& action, const std::string& arguments,
                                const std::string& type = "urn:schemas-upnp-org:service:ContentDirectory:1")
    {
        return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
               "Response xmlns:u=\"" + type + "\">" + arguments + "</u:" + action + "Response></s:Body></s:Envelope>";
    }

    // Gives only the body. The caller sends it with status 500, the status SOAP over HTTP uses for
    // a fault.
    static std::string UpnpError(unsigned code)
    {
        return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
               "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
               std::to_string(code) + "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    }

    // The scripted error of the action; 0 when none.
    unsigned ActionFault(const std::string& action) const
    {
        // Looked up anew for each call, so an error set between two calls takes effect with the
        // second.
        std::lock_guard guard(lock);
        auto found = actionFaults.find(action);
        return found == actionFaults.end() ? 0 : found->second;
    }

    // Gives the normal answer, without any fault. The status is 200 unless an error body is
    // returned, so callers must send the two together. No action changes the tree: after
    // UpdateObject or X_AbsoluteDestroyObject a Browse shows the same objects as before.
    std::string Answer(const std::string& action, const std::string& body, unsigned* status)
    {
        *status = 200;
        if (action == "GetSortCapabilities") return Envelope(action, "<SortCaps>dc:title,dc:date</SortCaps>");
        if (action == "GetSearchCapabilities") return Envelope(action, "<SearchCaps>upnp:class,dc:title</SearchCaps>");
        if (action == "CreateObject") {
            // The created item is only described, not stored. Its parent is the ContainerID of the
            // request, still escaped and therefore fit for an attribute, and its importUri leads
            // to /import, where the content can be posted.
            const std::string created =
                "<item id=\"99\" parentID=\"" + Argument(body, "ContainerID") +
                "\" restricted=\"0\"><dc:title>new</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                "<res protocolInfo=\"http-get:*:video/mpeg:*\" importUri=\"" + Base() + "/import\"/></item>";
            return Envelope(action, "<ObjectID>99</ObjectID><Result>" + Escape(Didl(created)) + "</Result>");
        }
        if (action == "UpdateObject") return Envelope(action, "");
        if (action == "X_AbsoluteDestroyObject" && Argument(body, "ObjectID") == "21") return Envelope(action, "");
        if (action == "X_TervaneGetSchema") {
            // The class is the one asked for, whatever it is. The three properties cover three
            // forms: one with occurrence bounds, one with a list of allowed values, and one with a
            // range.
            const std::string schema =
                "<schema xmlns=\"urn:schemas-tervane-com:av-schema\" class=\"" + Argument(body, "ClassName") +
                "\"><property name=\"dc:title\" minOccurs=\"1\" maxOccurs=\"1\" operations=\"rcws\"/>"
                "<property name=\"av:recordQualityMode\" operations=\"rw\"><allowedValue>HD</allowedValue>"
                "<allowedValue>SD</allowedValue></property><property name=\"upnp:rating\" maxOccurs=\"1\" "
                "operations=\"r\"><allowedValueRange minimum=\"0\" maximum=\"5\" step=\"1\"/></property></schema>";
            return Envelope(action, "<Schema>" + Escape(schema) + "</Schema>");
        }
        // An action not handled so far gets error 401. X_AbsoluteDestroyObject arrives here for
        // any object but 21 and gets 701.
        if (action != "Browse" && action != "Search") {
            *status = 500;
            return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                   "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                   "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                   std::string(action == "X_AbsoluteDestroyObject" ? "701" : "401") + "</errorCode>"
                   "</UPnPError></detail></s:Fault></s:Body></s:Envelope>";
        }
        // The special cases come first, because the general branches after them would also match:
        // a search for playlists would otherwise end as the plain Search with 11, 21 and 22.
        // Children asked of an object that has none leave the list empty, which is a valid answer
        // with zero results. With albumInItself, album 10 lists itself among its children, so a
        // client that walks the tree meets a cycle.
        std::vector<std::string> ids;
        if (action == "Search" && options.renderer &&
            Argument(body, "SearchCriteria").find("object.container.function") != std::string::npos)
            ids = {"40"};
        else if (action == "Search" && options.avContainers &&
                 Argument(body, "SearchCriteria").find("avMusicPlaylist") != std::string::npos)
            ids = {"61", "62", "63"};
        else if (action == "Search") ids = {"11", "21", "22"};
        else if (options.avContainers && Argument(body, "BrowseFlag") == "BrowseDirectChildren" &&
                 (Argument(body, "ObjectID") == "50" || Argument(body, "ObjectID") == "60"))
            ids = Argument(body, "ObjectID") == "50" ? std::vector<std::string>{"51", "52", "53"}
                                                     : std::vector<std::string>{"61", "62", "63"};
        else if (options.renderer && Argument(body, "ObjectID") == "40" &&
                 Argument(body, "BrowseFlag") == "BrowseDirectChildren")
            ids = {"41", "42"};
        else if (Argument(body, "BrowseFlag") == "BrowseMetadata") ids = {Argument(body, "ObjectID")};
        else if (Argument(body, "ObjectID") == "0" && !options.mediaFiles.empty()) ids = {"30"};
        else if (Argument(body, "ObjectID") == "30")
            for (std::size_t i = 0; i < options.mediaFiles.size(); ++i) ids.push_back(std::to_string(31 + i));
        else if (Argument(body, "ObjectID") == "0") ids = {"10", "21", "22"};
        else if (Argument(body, "ObjectID") == "10") ids = options.albumInItself ? std::vector<std::string>{"11", "10"}
                                                                                 : std::vector<std::string>{"11"};
        // Taken before the page is cut out, since TotalMatches counts the whole list and
        // NumberReturned only the page.
        std::size_t total = ids.size();
        // With Whole, the start and count of the request are ignored and the full list is sent.
        // Otherwise three ids with StartingIndex 1 and RequestedCount 1 give start 1 and end 2:
        // the answer holds just the second id, with a total of 3.
        if (options.paging != Options::Paging::Whole && Argument(body, "BrowseFlag") != "BrowseMetadata") {
            // Clamped to the length of the list, so a start beyond the end gives an empty page and
            // not an invalid iterator. A missing argument reads as 0.
            const std::size_t start = std::min<std::size_t>(std::strtoul(Argument(body, "StartingIndex").c_str(), nullptr, 10), ids.size());
            const std::size_t wanted = std::strtoul(Argument(body, "RequestedCount").c_str(), nullptr, 10);
            // A requested count of 0 means the rest of the list.
            const std::size_t end = wanted ? std::min(ids.size(), start + wanted) : ids.size();
            ids = std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                           ids.begin() + static_cast<std::ptrdiff_t>(end));
            if (options.paging == Options::Paging::ZeroTotal) total = 0;
            // The total promises five more than exist, so 3 objects are reported as 8. A client
            // that pages until it has reached the total must stop at an empty page instead.
            if (options.paging == Options::Paging::ShortOfTotal) total += 5;
        }
        std::string objects;
        for (const std::string& id : ids) {
            const std::string object = Object(id);
            // One unknown id fails the whole call, and objects already collected are dropped. This
            // is also how BrowseMetadata of an id that does not exist gets its error, because the
            // id is taken from the request unchecked.
            if (object.empty()) {
                *status = 500;
                return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                       "<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                       "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
                       "</UPnPError></detail></s:Fault></s:Body></s:Envelope>";
            }
            objects += object;
        }
        // The update id equals the SystemUpdateID of the initial event in Subscribed, so browsing
        // and eventing agree until a test sends another value.
        return Envelope(action, "<Result>" + Escape(Didl(objects)) + "</Result><NumberReturned>" +
                                    std::to_string(ids.size()) + "</NumberReturned><TotalMatches>" +
                                    std::to_string(total) + "</TotalMatches><UpdateID>7</UpdateID>");
    }

    static void Respond(SoupServerMessage* message, unsigned status, const std::string& type, const std::string& body)
    {
        soup_server_message_set_status(message, status, nullptr);
        // The body is copied because callers mostly pass a local string, which is gone before
        // libsoup writes the answer.
        soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
    }

    void Faulty(SoupServerMessage* message, const std::string& action, const std::string& body)
    {
        Fault current;
        unsigned value;
        {
            // Both values are copied under one lock, which is released before anything is
            // answered. Answer can reach CurrentMediaFault through Object, and that takes the same
            // mutex, so holding it further would block the loop thread on itself.
            std::lock_guard guard(lock);
            current = fault;
            value = faultValue;
        }
        switch (current) {
        // The SOAP envelope is well formed and the DIDL-Lite inside breaks off in an open item.
        // The outer parse succeeds and only the inner one fails.
        case Fault::MalformedDidl:
            Respond(message, 200, "text/xml",
                    Envelope(action, "<Result>" + Escape("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\">") +
                                         "</Result><NumberReturned>1</NumberReturned><TotalMatches>1</TotalMatches>"
                                         "<UpdateID>1</UpdateID>"));
            return;
        // A proper answer made large by padding: the value is the number of extra bytes, all of
        // them really sent.
        case Fault::Oversized: {
            std::string padding(value, 'x');
            Respond(message, 200, "text/xml", Envelope(action, "<Pad>" + padding + "</Pad>"));
            return;
        }
        case Fault::Stall: {
            GIOStream* stream = soup_server_message_steal_connection(message);
            // Nothing is written, not even a status line. The client has to end the wait by its
            // own time limit, or StopOnLoop closes the connection.
            held.push_back(stream);
            return;
        }
        // Sends the real answer one byte per tick. At 20 ms a tick, 1000 bytes take 20 seconds, so
        // a client that measures only silence sees steady progress, and only a limit on the whole
        // transfer ends it.
        case Fault::Trickle: {
            struct Trickle {
                GIOStream* stream;
                std::string bytes;
                std::size_t sent = 0;
            };
            unsigned status = 200;
            const std::string answer = Answer(action, body, &status);
            // Owned by the source from here on: the destroy callback closes the connection and
            // deletes this object, whether the answer was completed, the client left or the server
            // stopped.
            auto* trickle = new Trickle{soup_server_message_steal_connection(message),
                                        "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                            std::to_string(answer.size()) + "\r\n\r\n" + answer};
            GSource* source = g_timeout_source_new(value);
            g_source_set_callback(
                source,
                [](gpointer data) -> gboolean {
                    auto* t = static_cast<Trickle*>(data);
                    GOutputStream* out = g_io_stream_get_output_stream(t->stream);
                    // A failed write means the client is gone. Removing the source runs the
                    // destroy callback.
                    if (!g_output_stream_write_all(out, &t->bytes[t->sent], 1, nullptr, nullptr, nullptr))
                        return G_SOURCE_REMOVE;
                    // Counted up before the comparison, so the next tick always has a byte left to
                    // send. The header makes the string non-empty, which covers the first tick.
                    return ++t->sent < t->bytes.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                },
                trickle,
                [](gpointer data) {
                    auto* t = static_cast<Trickle*>(data);
                    g_io_stream_close(t->stream, nullptr, nullptr);
                    g_object_unref(t->stream);
                    delete t;
                });
            // Attached to the server's context, since the default one is not run by this thread.
            // The source takes its own reference there, and the one from its creation goes to
            // trickling.
            g_source_attach(source, context);
            trickling.push_back(source);
            return;
        }
        case Fault::CutBody: {
            GIOStream* stream = soup_server_message_steal_connection(message);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n";
            // The header promises 5000 bytes and at most 200 follow before the connection closes.
            // Value serves here only as a place for the status Answer reports, which is not used:
            // the header already says 200.
            const std::string part = Answer(action, body, &value).substr(0, 200);
            GOutputStream* out = g_io_stream_get_output_stream(stream);
            g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
            g_output_stream_write_all(out, part.data(), part.size(), nullptr, nullptr, nullptr);
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
            return;
        }
        case Fault::HttpStatus:
            Respond(message, value, "text/plain", "");
            return;
        case Fault::UpnpFault:
            Respond(message, 500, "text/xml",
                    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                    "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                        std::to_string(value) + "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>");
            return;
        // The entity points back at this server. A parser that loads external entities would ask
        // for /evil, and that request shows up in Requests, so a test can prove that it did not
        // happen.
        case Fault::ExternalEntity:
            Respond(message, 200, "text/xml",
                    "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY x SYSTEM \"" + Base() +
                        "/evil\">]>" + Envelope(action, "<Result>&x;</Result><NumberReturned>0</NumberReturned>"
                                                        "<TotalMatches>0</TotalMatches><UpdateID>0</UpdateID>"));
            return;
        // Each level repeats the one below ten times, so l9 stands for 10^9 copies of "ha", 2 *
        // 10^9 bytes, from a declaration of a little over 500 characters. A parser that expands it
        // runs out of memory or time.
        case Fault::BillionLaughs: {
            std::string doctype = "<!DOCTYPE s:Envelope [<!ENTITY l0 \"ha\">";
            // For i = 1 this declares l1 as ten times "&l0;". The loop stops at 9, the level the
            // Result refers to.
            for (int i = 1; i < 10; ++i)
                doctype += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
                    std::string ten;
                    for (int k = 0; k < 10; ++k) ten += "&l" + std::to_string(i - 1) + ";";
                    return ten;
                }() + "\">";
            doctype += "]>";
            Respond(message, 200, "text/xml",
                    "<?xml version=\"1.0\"?>" + doctype +
                        Envelope(action, "<Result>&l9;</Result><NumberReturned>0</NumberReturned>"
                                         "<TotalMatches>0</TotalMatches><UpdateID>0</UpdateID>"));
            return;
        }
        case Fault::None: break;
        }
        unsigned status = 200;
        const std::string answer = Answer(action, body, &status);
        Respond(message, status, "text/xml; charset=\"utf-8\"", answer);
    }

    // Runs when a request has been read in full and before OnRequest, so a test finds it in
    // Requests even if its answer stalls, breaks off or is a fault.
    static void OnRequestRead(SoupServer*, SoupServerMessage* message, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        Request request;
        request.method = soup_server_message_get_method(message);
        request.path = g_uri_get_path(soup_server_message_get_uri(message));
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            std::string lower = name;
            // Names are stored in lower case, so tests can look them up whatever spelling the
            // client sent. The ASCII function does not depend on the locale. A header that occurs
            // twice keeps its last value.
            for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
            request.headers[lower] = value;
        }
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        // A request without a body may have no data here, and the recorded body then stays empty.
        if (body && body->data) request.body.assign(body->data, static_cast<std::size_t>(body->length));
        std::lock_guard guard(self->lock);
        self->requests.push_back(std::move(request));
    }

    // The only handler, so it routes by itself from exact paths to prefixes. The order matters
    // where they overlap: /res/protected.bin must come before the general /res/ test. It runs on
    // the loop thread, so one request is handled at a time and a blocking branch holds up the
    // others.
    static void OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string method = soup_server_message_get_method(message);
        const std::string where = path ? path : "";
        SoupMessageBody* requestBody = soup_server_message_get_request_body(message);
        const std::string body = requestBody && requestBody->data
                                     ? std::string(requestBody->data, static_cast<std::size_t>(requestBody->length))
                                     : std::string();
        if (where == "/desc.xml" && self->options.holdFirstDescription && !self->descriptionWasHeld) {
            self->descriptionWasHeld = true;
            // Pausing keeps libsoup from sending an answer when this handler returns. The message
            // is published only afterwards, under the lock, because WaitForHeldDescription reads
            // it on another thread.
            soup_server_message_pause(message);
            std::lock_guard guard(self->lock);
            self->heldDescription = message;
            self->descriptionAsked.notify_all();
        } else if (where == "/desc.xml") {
            Respond(message, 200, "text/xml", self->Description());
        } else if (where == "/cds.xml") {
            std::string actions;
            for (const char* action : {"Browse", "Search", "GetSortCapabilities", "GetSearchCapabilities",
                                       "X_TervaneGetSchema", "X_AbsoluteDestroyObject"})
                actions += std::string("<action><name>") + action + "</name></action>";
            Respond(message, 200, "text/xml",
                    "<?xml version=\"1.0\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><actionList>" + actions +
                        "</actionList></scpd>");
        } else if (where == "/ctl/cds" && method == "POST") {
            const std::string action = SoapAction(message);
            // A scripted error for this action comes first, and only without one does the general
            // fault have its say.
            if (const unsigned fault = self->ActionFault(action)) Respond(message, 500, "text/xml", UpnpError(fault));
            else self->Faulty(message, action, body);
        } else if (self->options.renderer && (where == "/ctl/cm" || where == "/ctl/avt") && method == "POST") {
            const std::string action = SoapAction(message);
            std::string answer;
            // The general fault is not applied to the renderer. A refused action gets error 706 on
            // the connection manager, where it can mean an unknown connection, and 401 on the
            // transport.
            if (const unsigned fault = self->ActionFault(action))
                Respond(message, 500, "text/xml", UpnpError(fault));
            else if (self->RendererAnswer(where == "/ctl/cm" ? "ConnectionManager" : "AVTransport", action, body,
                                          &answer))
                Respond(message, 200, "text/xml; charset=\"utf-8\"", answer);
            else
                Respond(message, 500, "text/xml", UpnpError(where == "/ctl/cm" ? 706 : 401));
        } else if (where == "/filmroll/index.txt") {
            Respond(message, 200, "text/plain", "1\tOpening\t0\t0\t10\t0\n2\tSc\xc3\xa8ne 2\t0\t1\t5\t25\n");
        } else if (where == "/filmroll/scenes.txt") {
            Respond(message, 200, "text/plain", "1\t00:00:10.0\t0\t1\t2\t3\n2\t00:01:05.500\t0\t4\t5\t6\n");
        } else if (where == "/filmroll/stream.bin") {
            const char* seek =
                soup_message_headers_get_one(soup_server_message_get_request_headers(message), "X-AV-Seek-Position");
            std::string stream = FilmRollStream();
            // The header is "CIDX" and two 32-bit numbers, 4 + 4 + 4 = 12 bytes. A seek to
            // "0,0,0,0" is the beginning and keeps it.
            if (seek && std::string(seek) != "0,0,0,0") stream.erase(0, 12); // from a position: no header
            Respond(message, 200, "application/octet-stream", stream);
        } else if (where == "/sena") {
            soup_message_headers_replace(soup_server_message_get_response_headers(message), "SID", "sena-1");
            Respond(message, 200, "text/plain", "0\tstarted\n5\tbuffer low\n9\tother\n");
        } else if (where == "/sena-held") {
            GIOStream* stream = soup_server_message_steal_connection(message);
            // Without a Content-Length the body lasts until the connection closes. The client gets
            // one line and then waits for more, as on a live event channel.
            const std::string head = "HTTP/1.1 200 OK\r\nSID: sena-2\r\nContent-Type: text/plain\r\n\r\n1\tfirst\n";
            g_output_stream_write_all(g_io_stream_get_output_stream(stream), head.data(), head.size(), nullptr,
                                      nullptr, nullptr);
            self->held.push_back(stream);
        } else if (where == "/busy") {
            Respond(message, 503, "text/plain", "");
        } else if (where.rfind("/media/", 0) == 0 && where.size() > 11) {
            self->Media(message, where);
        } else if (where == "/res/protected.bin") {
            Respond(message, 200, "application/octet-stream", kProtectedBody);
        } else if (where.rfind("/res/", 0) == 0) {
            // The body names its own path, so a test can tell from the content which resource was
            // fetched.
            Respond(message, 200, "application/octet-stream", "resource " + where);
        } else if (IsEventPath(where, self->options.renderer) && method == "SUBSCRIBE") {
            SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
            const char* callback = soup_message_headers_get_one(headers, "CALLBACK");
            const char* sid = soup_message_headers_get_one(headers, "SID");
            SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
            // A request that brings a SID is a renewal: it gets the same SID back and no new
            // initial event, since only a callback without a SID reaches Subscribed.
            soup_message_headers_replace(answer, "SID", sid ? sid : SidOf(where).c_str());
            soup_message_headers_replace(answer, "TIMEOUT", "Second-1800");
            Respond(message, 200, "text/plain", "");
            if (callback && !sid) self->Subscribed(where, callback);
        } else if (IsEventPath(where, self->options.renderer) && method == "UNSUBSCRIBE") {
            Respond(message, 200, "text/plain", "");
        } else if ((where == "/import" || where == "/import-locked") && method == "HEAD") {
            // An unauthenticated request for /import-locked is turned away by the digest domain
            // and does not get here. HEAD therefore lets a client settle the authentication before
            // it sends a body.
            Respond(message, 200, "text/plain", "");
        } else if ((where == "/import" || where == "/import-locked") && method == "POST") {
            {
                std::lock_guard guard(self->lock);
                // Bodies are kept in order of arrival and may hold any bytes. The lock ends before
                // the answer, which needs only the local copy.
                self->imports.push_back(body);
            }
            Respond(message, 201, "text/plain", "imported " + std::to_string(body.size()));
        } else {
            Respond(message, 404, "text/plain", "");
        }
    }

    // The action name of a SOAPACTION header ("TYPE#NAME", quoted).
    static std::string SoapAction(SoupServerMessage* message)
    {
        // The header "urn:schemas-upnp-org:service:ContentDirectory:1#Browse" in quotes gives
        // Browse: the part after '#', less the closing quote. A missing header or one without '#'
        // gives an empty name, which Answer treats as an unknown action.
        const char* header =
            soup_message_headers_get_one(soup_server_message_get_request_headers(message), "SOAPACTION");
        std::string action = header ? header : "";
        const std::size_t hash = action.find('#');
        action = hash == std::string::npos ? "" : action.substr(hash + 1);
        if (!action.empty() && action.back() == '"') action.pop_back();
        return action;
    }

    // The renderer's paths count only when it is part of the description. On a server without it a
    // subscription there ends in 404.
    static bool IsEventPath(const std::string& where, bool renderer)
    {
        return where == "/evt/cds" || (renderer && (where == "/evt/cm" || where == "/evt/avt"));
    }

    static std::string SidOf(const std::string& eventPath)
    {
        // Fixed for each path, so Notify can be given the right SID without storing it. "/evt/"
        // has 5 characters, and "/evt/cm" therefore gives "uuid:fake-subscription-cm".
        return eventPath == "/evt/cds" ? "uuid:fake-subscription-1" : "uuid:fake-subscription-" + eventPath.substr(5);
    }

    // A NOTIFY of these variables to the subscriber's callback; its answer
    // status (0 when it could not be sent).
    static unsigned Notify(const std::string& callback, const std::string& sid, unsigned sequence,
                           const std::vector<std::pair<std::string, std::string>>& variables)
    {
        // Sends and waits on the calling thread, so it must not run on the loop thread: the
        // subscriber may ask this server something before it answers. It is static and takes
        // copies, and so needs neither the lock nor the loop.
        SoupSession* session = soup_session_new();
        // No proxy is consulted, so proxy settings of the machine cannot divert a callback on the
        // local network.
        soup_session_set_proxy_resolver(session, nullptr);
        SoupMessage* message = soup_message_new("NOTIFY", callback.c_str());
        unsigned status = 0;
        // Null when the callback is no valid URL; the status then stays 0.
        if (message) {
            SoupMessageHeaders* headers = soup_message_get_request_headers(message);
            soup_message_headers_replace(headers, "NT", "upnp:event");
            soup_message_headers_replace(headers, "NTS", "upnp:propchange");
            soup_message_headers_replace(headers, "SID", sid.c_str());
            soup_message_headers_replace(headers, "SEQ", std::to_string(sequence).c_str());
            std::string body = "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
            for (const auto& [name, value] : variables)
                body += "<e:property><" + name + ">" + Escape(value) + "</" + name + "></e:property>";
            body += "</e:propertyset>";
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(message, "text/xml", bytes);
            g_bytes_unref(bytes);
            GBytes* answer = soup_session_send_and_read(session, message, nullptr, nullptr);
            if (answer) g_bytes_unref(answer);
            // Stays 0 when no connection came about, because no status line was received.
            status = soup_message_get_status(message);
            g_object_unref(message);
        }
        g_object_unref(session);
        return status;
    }

    // A new subscription: later events go to its callback. The content
    // directory's gets its initial event, sent from a thread of its own once
    // the SUBSCRIBE answer is on its way.
    void Subscribed(const std::string& eventPath, std::string callback)
    {
        if (callback.size() < 2 || callback.front() != '<' || callback.back() != '>') return;
        callback = callback.substr(1, callback.size() - 2);
        std::lock_guard guard(lock);
        subscribers[eventPath] = Subscriber{callback, 1};
        if (eventPath != "/evt/cds") return;
        // The URL is captured by value, and the thread uses static functions only, so it needs
        // neither the lock nor this object. The thread is stored under the lock and joined in
        // Stop.
        notifiers.emplace_back([callback] {
            // libsoup sends the SUBSCRIBE answer only after the handler has returned. The pause
            // gives it a head start, so the client normally knows its SID when the event arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Notify(callback, SidOf("/evt/cds"), 0, {{"SystemUpdateID", "7"}, {"ContainerUpdateIDs", "0,7"}});
        });
    }

    // Serves both digest domains and tells them apart by realm: "write" expects the user "write",
    // the other the id that is also its realm. Null refuses the user. The returned string is
    // handed to libsoup, which frees it.
    static char* DigestPassword(SoupAuthDomain* domain, SoupServerMessage*, const char* user, gpointer)
    {
        const std::string realm = soup_auth_domain_get_realm(domain);
        if (!user || std::string(user) != (realm == "write" ? "write" : kProtectedId)) return nullptr;
        return soup_auth_domain_digest_encode_password(user, realm.c_str(),
                                                       realm == "write" ? kWritePassword : kProtectedPassword);
    }

    // Runs on the loop thread with the server's context as its default, so the sources of libsoup
    // and GSSDP attach to it. The order is fixed: the port is known only after listening, and the
    // announced location needs the port. On false the objects made so far stay in their fields for
    // StopOnLoop.
    bool StartOnLoop()
    {
        server = soup_server_new("server-header", "DiscaroFake/1.0", nullptr);
        SoupAuthDomain* digest = soup_auth_domain_digest_new("realm", kProtectedId, nullptr);
        soup_auth_domain_add_path(digest, "/res/protected.bin");
        soup_auth_domain_digest_set_auth_callback(digest, DigestPassword, this, nullptr);
        soup_server_add_auth_domain(server, digest);
        g_object_unref(digest);
        SoupAuthDomain* write = soup_auth_domain_digest_new("realm", "write", nullptr);
        soup_auth_domain_add_path(write, "/import-locked");
        soup_auth_domain_digest_set_auth_callback(write, DigestPassword, this, nullptr);
        soup_server_add_auth_domain(server, write);
        g_object_unref(write);
        g_signal_connect(server, "request-read", G_CALLBACK(OnRequestRead), this);
        // Without a path the handler gets requests for any path, and unknown ones reach its final
        // 404.
        soup_server_add_handler(server, nullptr, OnRequest, this, nullptr);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        // Port 0 lets the system choose a free one, so several servers can run side by side. The
        // number chosen is read back below.
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        g_object_unref(loopback);
        const gboolean listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), nullptr);
        g_object_unref(address);
        if (!listening) return false;
        GSList* uris = soup_server_get_uris(server);
        if (uris) port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // Without announcements the server can be reached only by a test that is given its URL,
        // and the other objects stay null.
        if (!options.announce) return port != 0;
        client = gssdp_client_new_full("lo", nullptr, 0, GSSDP_UDA_VERSION_1_0, nullptr);
        if (!client) return false;
        g_signal_connect(client, "message-received", G_CALLBACK(OnSsdpMessage), this);
        group = gssdp_resource_group_new(client);
        const std::string location = Base() + "/desc.xml";
        // The device is announced as root device, by its UDN and by its type. The first USN is the
        // one OnSsdpMessage waits for. The ids are kept so that Withdraw can remove the resources
        // one by one.
        resources = {
            gssdp_resource_group_add_resource_simple(group, "upnp:rootdevice",
                                                     (options.udn + "::upnp:rootdevice").c_str(), location.c_str()),
            gssdp_resource_group_add_resource_simple(group, options.udn.c_str(), options.udn.c_str(), location.c_str()),
            gssdp_resource_group_add_resource_simple(
                group, "urn:schemas-upnp-org:device:MediaServer:1",
                (options.udn + "::urn:schemas-upnp-org:device:MediaServer:1").c_str(), location.c_str()),
        };
        gssdp_resource_group_set_available(group, TRUE);
        return true;
    }


    // The group's datagrams come back to its own client (multicast loops
    // back on the interface): once its root device's bye-bye is heard here,
    // every listener on the interface has it.
    static void OnSsdpMessage(GSSDPClient*, const char*, guint, gint, SoupMessageHeaders* headers, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const char* nts = soup_message_headers_get_one(headers, "NTS");
        const char* usn = soup_message_headers_get_one(headers, "USN");
        // Only the exact USN of this server's root device counts, so the bye-byes of its other
        // resources and of other devices on the interface are passed over.
        if (!nts || !usn || std::strcmp(nts, "ssdp:byebye") != 0 || usn != self->options.udn + "::upnp:rootdevice")
            return;
        std::lock_guard guard(self->lock);
        self->farewellHeard = true;
        self->farewellChanged.notify_all();
    }

    void AnswerHeldDescription()
    {
        SoupServerMessage* message = nullptr;
        {
            std::lock_guard guard(lock);
            // Taking the message out under the lock makes sure it is answered once. A second call,
            // for instance from StopOnLoop after ReleaseDescription, finds null and does nothing.
            // The answer itself is made outside the lock.
            std::swap(message, heldDescription);
        }
        if (!message) return;
        Respond(message, 200, "text/xml", Description());
        soup_server_message_unpause(message);
    }

    // Runs on the loop thread after the loop has ended. The paused description is answered while
    // its server still exists, and the bye-bye is queued while the client still does. The checks
    // for null matter after a start that failed halfway or without announcements.
    void StopOnLoop()
    {
        AnswerHeldDescription();
        if (group) {
            gssdp_resource_group_set_available(group, FALSE); // bye-bye
            g_object_unref(group);
            group = nullptr;
        }
        if (client) {
            g_object_unref(client);
            client = nullptr;
        }
        for (GIOStream* stream : held) {
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
        }
        held.clear();
        for (GSource* source : trickling) {
            // Runs the destroy callback of a source still going, which closes its connection. For
            // one that has finished it does nothing, and the reference below is still due.
            g_source_destroy(source);
            g_source_unref(source);
        }
        trickling.clear();
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
            server = nullptr;
        }
    }
};

// Builds a small binary stream: a 12-byte header, then chunks of a four-letter tag, a length and
// the payload.
std::string FakeMakerServer::FilmRollStream()
{
    auto le32 = [](uint32_t v) {
        std::string out(4, '\0');
        // Lowest byte first on any machine: 160 gives A0 00 00 00.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
        return out;
    };
    auto chunk = [&](const char* tag, const std::string& payload) {
        // The length counts the payload alone and no padding follows: "iclt" with "xx" is 4 + 4 +
        // 2 = 10 bytes.
        return std::string(tag, 4) + le32(static_cast<uint32_t>(payload.size())) + payload;
    };
    // An index entry has 4 + 32 + 12 = 48 bytes. The filler letter follows from the key, 'u' for
    // 20 and 'k' for 10, so a test can tell the entries apart.
    auto index = [&](uint32_t key) { return le32(key) + std::string(32, static_cast<char>('a' + key % 26)) + std::string(12, '\0'); };
    // The entry with key 20 comes before the one with key 10, so a reader does not get them
    // sorted. The two images differ in length, 4 and 6 bytes, which shows whether each length is
    // honoured.
    return "CIDX" + le32(1) + le32(0) + chunk("ihdr", le32(0x4745504a) + le32(160) + le32(0x0078ffff)) +
           chunk("vidx", index(20)) + chunk("vidx", index(10)) + chunk("iclt", "xx") + chunk("vimg", "AAAA") +
           chunk("vimg", "BBBBBB");
}

// Only stores the options. No thread, socket or context exists before Start.
FakeMakerServer::FakeMakerServer(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
}

// The callbacks hold plain pointers to the Impl, so the threads must have ended before it is
// destroyed.
FakeMakerServer::~FakeMakerServer() { Stop(); }

// Calling it on a running server changes nothing and gives true. After Stop it can be called again
// and makes a new context and loop, while the recorded requests and the faults stay.
bool FakeMakerServer::Start()
{
    if (impl_->thread.joinable()) return true;
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    // The thread refers to this local promise, which works because Start does not return before
    // the result is in.
    std::promise<bool> started;
    impl_->thread = std::thread([this, &started] {
        // Must come before StartOnLoop: what libsoup and GSSDP create there picks up the thread's
        // default context at that moment.
        g_main_context_push_thread_default(impl_->context);
        started.set_value(impl_->StartOnLoop());
        g_main_loop_run(impl_->loop);
        impl_->StopOnLoop();
        // Let the bye-bye datagrams leave before the sockets close.
        while (g_main_context_iteration(impl_->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl_->context);
    });
    // Waits for the socket to listen. After this the port written by the loop thread can be read
    // here, and a client can connect at once.
    const bool ok = started.get_future().get();
    if (!ok) {
        Stop();
        return false;
    }
    // An announcing group first says bye-bye for each resource, then alive,
    // paced about 120 ms apart; a client started before that settles would
    // see the device come, go and come again.
    if (impl_->options.announce) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return true;
}

// Does nothing on a server that is not running, so the destructor may follow an explicit call.
// What was recorded can still be read afterwards.
void FakeMakerServer::Stop()
{
    if (!impl_->thread.joinable()) return;
    g_main_loop_quit(impl_->loop);
    impl_->thread.join();
    // Joined after the loop thread, which alone adds to the list, so no lock is needed. An initial
    // event still on its way is waited for.
    for (std::thread& notifier : impl_->notifiers) notifier.join();
    impl_->notifiers.clear();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    impl_->loop = nullptr;
    impl_->context = nullptr;
}

// Takes the device off the network while HTTP goes on answering, so a client that still has the
// URL can use it. False when the server is not running, does not announce, or its bye-bye is not
// heard in time.
bool FakeMakerServer::Withdraw()
{
    if (!impl_->thread.joinable() || !impl_->group) return false;
    Hnc::CallOnContext(impl_->context, [this] {
        {
            // Its first announcement began with a bye-bye too.
            std::lock_guard guard(impl_->lock);
            // Cleared before the bye-bye goes out and on the same thread that hears it, so the new
            // bye-bye cannot be heard first and then wiped away.
            impl_->farewellHeard = false;
        }
        gssdp_resource_group_set_available(impl_->group, FALSE);
        // Answers to searches still waiting for their moment (up to the
        // search's MX) would announce the server again after its bye-bye:
        // they go with the resources (the queued bye-byes stay).
        for (guint id : impl_->resources) gssdp_resource_group_remove_resource(impl_->group, id);
        impl_->resources.clear();
    });
    std::unique_lock guard(impl_->lock);
    // The condition is tested before waiting, so a bye-bye heard earlier still counts. The lock is
    // released during the wait, which lets OnSsdpMessage set the flag.
    return impl_->farewellChanged.wait_for(guard, std::chrono::seconds(15), [this] { return impl_->farewellHeard; });
}

bool FakeMakerServer::WaitForHeldDescription(int seconds)
{
    std::unique_lock guard(impl_->lock);
    // True at once if the request is already being held. After a release it is null again, so a
    // later call waits its full time and gives false.
    return impl_->descriptionAsked.wait_for(guard, std::chrono::seconds(seconds),
                                            [this] { return impl_->heldDescription != nullptr; });
}

void FakeMakerServer::ReleaseDescription()
{
    // The message belongs to libsoup's side and is answered on the loop thread. If nothing is
    // being held, this has no effect.
    if (impl_->thread.joinable()) Hnc::CallOnContext(impl_->context, [this] { impl_->AnswerHeldDescription(); });
}

std::string FakeMakerServer::Udn() const { return impl_->options.udn; }
std::string FakeMakerServer::RendererUdn() const { return impl_->RendererUdn(); }
// This and the URLs below are complete only after a successful Start, when the port is known.
std::string FakeMakerServer::BaseUrl() const { return impl_->Base(); }
std::string FakeMakerServer::Location() const { return impl_->Base() + "/desc.xml"; }
std::string FakeMakerServer::ControlUrl() const { return impl_->Base() + "/ctl/cds"; }

void FakeMakerServer::SetFault(Fault fault, unsigned statusOrSize)
{
    // Fault and value change together, so Faulty never pairs a new fault with an old value. A
    // request already being answered keeps the values it copied.
    std::lock_guard guard(impl_->lock);
    impl_->fault = fault;
    impl_->faultValue = statusOrSize;
}

// Short and NoSize change the listing, the other faults the download. A test of the first two must
// set them before the client browses.
void FakeMakerServer::SetMediaFault(MediaFault fault)
{
    std::lock_guard guard(impl_->lock);
    impl_->mediaFault = fault;
}

std::vector<FakeMakerServer::Request> FakeMakerServer::Requests() const
{
    std::lock_guard guard(impl_->lock);
    // A copy, so the caller can go through it while the loop thread records further requests.
    return impl_->requests;
}

bool FakeMakerServer::SendEvent(const std::string& variable, const std::string& value)
{
    return SendEvent("/evt/cds", variable, value);
}

// Sends an event from the calling thread and waits for its answer. False without a subscriber on
// this path, or when the answer is anything but 200.
bool FakeMakerServer::SendEvent(const std::string& eventPath, const std::string& variable, const std::string& value)
{
    std::string callback;
    unsigned sequence = 0;
    {
        std::lock_guard guard(impl_->lock);
        auto found = impl_->subscribers.find(eventPath);
        if (found == impl_->subscribers.end()) return false;
        // Copied so that the lock is free during Notify. The subscriber may call this server
        // before it answers; OnRequestRead would then wait for the lock, and both sides would
        // hang.
        callback = found->second.callback;
        // The number is used up even if sending fails, so the next event that arrives shows the
        // subscriber a gap. The first one sent here has SEQ 1.
        sequence = found->second.sequence++;
    }
    return Impl::Notify(callback, Impl::SidOf(eventPath), sequence, {{variable, value}}) == 200;
}

void FakeMakerServer::SetActionFault(const std::string& action, unsigned upnpError)
{
    std::lock_guard guard(impl_->lock);
    // Zero takes the entry away and normal answers return. Any other code stays until it is
    // replaced.
    if (upnpError) impl_->actionFaults[action] = upnpError;
    else impl_->actionFaults.erase(action);
}

std::vector<std::string> FakeMakerServer::Imports() const
{
    std::lock_guard guard(impl_->lock);
    // Returned as a copy for the same reason as Requests.
    return impl_->imports;
}

} // namespace TervaneuppcTesting
