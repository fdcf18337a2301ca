// discaro-netmedia-bench: the network-media client against bare tools, on
// minidlna in a private network.
//
//   discaro-netmedia-bench [--items N] [--file-mb M] [--image-mb I]
//
// 1. A folder of N pictures (10,000) read by ILLumoraContainer::GetContents,
//    the copy refreshed by UpdateServer on each progress event as the import
//    does, against a bare GUPnP loop browsing the same folder 10 children a
//    page and parsing each page's DIDL-Lite. Goal: ratio at most 1.3.
// 2. One file of M MiB (1024) downloaded by DownloadSelected against
//    "curl -o" of its URL. Goal: ratio at most 1.1.
// 3. A resource of I MiB (20) read as an image by the media-server library
//    (CHmContentBaseObject::GetBinaryImageDataWithTranslate into a file),
//    with and without its "res@size", against "curl -o". Goal: ratio at
//    most 1.2 both ways.
// Prints each time, each ratio and whether it meets its goal; exit 0 when
// both ran (the goals are reported, not enforced).
#include "Fetchley/LumoraInternal.h"
#include "Fetchley/testing/ImportWalk.h"

#include "Nestora/HmContentClasses.h"
#include "Nestora/HmContentServer.h"

#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

#include "testing/GupnpBrowse.h"
#include "testing/MiniDlna.h"
#include "testing/PrivateNetwork.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include "Base/testing/BenchProgram.h"

using namespace Varnis;
using FetchleyTesting::Narrow;

namespace {

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Shell(const std::string& command) { return TestSupport::RunCommand(command + " >/dev/null 2>&1") == 0; }

// ---- the client -----------------------------------------------------------

class Client {
public:
    Client() : events_(false), walk_(nullptr, &events_) { }
    ~Client()
    {
        if (copy_) copy_->Release();
        if (manager_) manager_->Release();
    }

    bool Open()
    {
        manager_ = CreateLumoraClientManager();
        if (!manager_) return false;
        manager_->AddObserver(&events_);
        walk_ = FetchleyTesting::ImportWalk(manager_, &events_);
        if (manager_->SearchServers(10000) != 0 || walk_.WaitFor({11, 14}, nullptr, 40) != 11) return false;
        copy_ = manager_->GetServerByIndex(0);
        return copy_->GetRootContainerContents() == 0 && walk_.WaitFor({32, 33, 34}, copy_) == 32;
    }

    // The child container of this title, browsed (except the last of a path).
    ILLumoraContainer* Find(const std::vector<std::string>& titles)
    {
        manager_->UpdateServer(copy_);
        ILLumoraContainer* at = copy_->GetRootContainer();
        for (std::size_t step = 0; at && step < titles.size(); ++step) {
            ILLumoraContainer* next = nullptr;
            std::string seen;
            for (int i = 0; i < at->GetNumberOfChildren() && !next; ++i) {
                auto* child = dynamic_cast<ILLumoraContainer*>(at->GetChild(i));
                if (!child) continue;
                seen += " \"" + Narrow(child->GetTitle()) + "\"";
                if (Narrow(child->GetTitle()) == titles[step]) next = child;
            }
            if (!next) {
                std::fprintf(stderr, "no container \"%s\" among%s\n", titles[step].c_str(), seen.c_str());
                return nullptr;
            }
            if (step + 1 < titles.size() && !Browse(next)) return nullptr;
            at = next;
        }
        return at;
    }

    bool Browse(ILLumoraContainer* container)
    {
        return container->GetContents() == 0 && walk_.WaitFor({42, 44}, copy_, 600) == 42;
    }

    // Downloads the item of this title; the bytes of its file (0 when it
    // failed) and the seconds from the request to the end event. The file
    // goes with the item's hold on it, after the clock stopped.
    std::uintmax_t Download(ILLumoraContainer* folder, const std::string& title, std::string* url, double* seconds)
    {
        for (int i = 0; i < folder->GetNumberOfChildren(); ++i) {
            auto* item = dynamic_cast<LumoraItem*>(folder->GetChild(i));
            if (!item || Narrow(item->GetTitle()) != title) continue;
            LString res;
            LumoraObject::ReadTextProperty(item->Content(), u"res", 0, res);
            *url = Narrow(res);
            item->Select();
            bool done = false;
            *seconds = Seconds([&] {
                done = copy_->DownloadSelected() == 0 && walk_.WaitFor({72, 73, 74}, nullptr, 3600) == 72;
            });
            if (!done) return 0;
            LFile* file = item->GetDownloadedFile(nullptr);
            if (!file) return 0;
            std::error_code error;
            const std::uintmax_t bytes = std::filesystem::file_size(Narrow(file->GetPathName()), error);
            delete file;
            item->ClearDownloadedFile();
            item->ClearSelectFlag();
            return error ? 0 : bytes;
        }
        std::string seen;
        for (int i = 0; i < folder->GetNumberOfChildren(); ++i)
            seen += " \"" + Narrow(dynamic_cast<LumoraObject*>(folder->GetChild(i))->GetTitle()) + "\"";
        std::fprintf(stderr, "no item \"%s\" among%s\n", title.c_str(), seen.c_str());
        return 0;
    }

private:
    FetchleyTesting::Events events_;
    ILLumoraClientManager* manager_ = nullptr;
    FetchleyTesting::ImportWalk walk_;
    ILLumoraServer* copy_ = nullptr;
};

// The server of a content object that only reads images: it hears of
// their ends.
class ImageSink : public IHmContentServer {
public:
    int GetNewContentDirectory(HncContentDirectory**) override { return 1; }
    int GetRootContainer(CHmContentBaseObject**) override { return 1; }
    int _GetPasswordByID(const char*, std::string*) override { return 1; }
    int NotifyGetContentResult(HM_GETCONTENTS_RESULT_INFO*) override { return 0; }
    int NotifyGENAEvent(HM_SERVER_EVENT_INFO*) override { return 0; }
    int NotifySENAEvent(HM_SERVER_EVENT_INFO*) override { return 0; }
    int NotifyFilmRollIndexEvent(HM_GETFILMROLLINDEX_STATE, CHmContentBaseObject*, HM_FILMROLLINDEX_INFO*) override
    {
        return 0;
    }
    int NotifyFilmRollEvent(HM_GETFILMROLL_STATE, CHmContentBaseObject*, HM_FILMROLLIMAGE_INFO**, int) override
    {
        return 0;
    }
    int RemoveContent(CHmContentBaseObject*) override { return 1; }
    int NotifyGetImageResult(HM_IMAGE_DATA* data) override
    {
        std::lock_guard guard(lock_);
        state_ = data->state;
        bytes_ = data->image ? static_cast<const HmImageBlock*>(data->image)->Size() : 0;
        done_ = true;
        changed_.notify_all();
        return 0;
    }

    // Reads url as the image of a new object (with its size attribute when
    // size is not empty) into file; the seconds, or a negative number when
    // the image did not arrive whole.
    double Read(const std::string& url, const std::string& size, const std::string& file, std::uintmax_t expected)
    {
        CHmContentItem object;
        object.SetServer(this);
        object.SetAttributeByName(u"res", Utf8ToUtf16(url).c_str(), 0);
        if (!size.empty()) object.SetAttributeByName(u"res@size", Utf8ToUtf16(size).c_str(), 0);
        done_ = false;
        const double seconds = Seconds([&] {
            if (object.GetBinaryImageDataWithTranslate(u"res", nullptr, file.c_str(), true) != 0) return;
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return done_; });
        });
        std::filesystem::remove(file);
        return done_ && state_ == 0 && bytes_ == expected ? seconds : -1;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    int state_ = -1;
    std::size_t bytes_ = 0;
};

void Report(const char* what, double ours, double theirs, double goal)
{
    const double ratio = ours / theirs;
    std::printf("%s: client %.3f s, baseline %.3f s, ratio %.2f (goal <= %.1f: %s)\n", what, ours, theirs, ratio, goal,
                ratio <= goal ? "met" : "NOT met");
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-netmedia-bench [--items N] [--file-mb MB] [--image-mb MB]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--items", "--file-mb", "--image-mb"});
        status >= 0)
        return status;
    unsigned items = 10000, fileMb = 1024, imageMb = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--items") == 0) items = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--file-mb") == 0) fileMb = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--image-mb") == 0) imageMb = static_cast<unsigned>(std::atoi(argv[i + 1]));
    }
    std::string reason;
    if (!TervaneuppcTesting::EnterPrivateNetwork(&reason)) {
        std::fprintf(stderr, "no private network: %s\n", reason.c_str());
        return 1;
    }
    SettingsTest::ScopedHives hives("netmedia-bench");
    const std::string root = hives.root;
    const std::string work = root + "/work";
    std::filesystem::create_directories(work);
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(work))));

    // The media: N hard links of one picture, and one program stream of
    // about M MiB (a short clip repeated).
    TervaneuppcTesting::MiniDlna dlna(root + "/dlna", 8241);
    const std::string media = dlna.MediaFolder();
    if (!TervaneuppcTesting::LinkJpegs(root, media + "/set", items)) return 1;
    const std::string clip = root + "/clip.mpg";
    if (!Shell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 8 "
               "-c:v mpeg2video -b:v 8M -c:a mp2 "
               "-f vob '" + clip + "'"))
        return 1;
    const auto clipBytes = std::filesystem::file_size(clip);
    const unsigned repeats = static_cast<unsigned>((std::uint64_t{fileMb} << 20) / clipBytes + 1);
    {
        std::ifstream in(clip, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(media + "/big.mpg", std::ios::binary);
        for (unsigned i = 0; i < repeats && out; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    {
        // The "image": the first I MiB of the stream, served as a file of its own.
        std::ifstream in(media + "/big.mpg", std::ios::binary);
        std::string bytes(std::size_t{imageMb} << 20, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream out(media + "/img.mpg", std::ios::binary);
        out.write(bytes.data(), in.gcount());
        if (!out) return 1;
    }
    if (!dlna.Start(600, &reason)) {
        std::fprintf(stderr, "minidlna: %s\n", reason.c_str());
        return 1;
    }

    Client client;
    TervaneuppcTesting::GupnpBrowser bare;
    if (!client.Open() || !bare.Open()) {
        std::fprintf(stderr, "server not reached\n");
        return 1;
    }

    // 1. the folder
    ILLumoraContainer* folder = client.Find({"Pictures", "Folders", "set"});
    const std::string picturesId = bare.Child("0", "Pictures");
    const std::string foldersId = picturesId.empty() ? "" : bare.Child(picturesId, "Folders");
    const std::string setId = foldersId.empty() ? "" : bare.Child(foldersId, "set");
    if (!folder || setId.empty()) return 1;
    // One untimed pass first, so that both timed passes find the server's
    // database warm.
    std::size_t bareCount = bare.Browse(setId, 10, [](GUPnPDIDLLiteObject*) {});
    const double theirs = Seconds([&] { bareCount = bare.Browse(setId, 10, [](GUPnPDIDLLiteObject*) {}); });
    bool browsed = false;
    const double ours = Seconds([&] { browsed = client.Browse(folder); });
    std::printf("folder: %d children by the client, %zu by GUPnP\n", browsed ? folder->GetNumberOfChildren() : -1,
                bareCount);
    Report("10,000-item folder", ours, theirs, 1.3);
    std::fflush(stdout);

    // 2. the file
    ILLumoraContainer* videos = client.Find({"Video", "All Video"});
    if (!videos || !client.Browse(videos)) return 1;
    // Best of three each, in turns: the machine's other work and the write-back
    // of the previous copy weigh on single runs.
    std::string url;
    Shell("cat '" + media + "/big.mpg' > /dev/null"); // both read from the page cache
    double download = 1e9, curl = 1e9;
    const std::string copy = root + "/curl.mpg";
    for (int run = 0; run < 3; ++run) {
        double seconds = 0;
        const std::uintmax_t bytes = client.Download(videos, "big", &url, &seconds);
        if (bytes == 0 || url.empty()) {
            const std::string log = dlna.Log();
            std::fprintf(stderr, "download failed; minidlna says:\n%s\n", log.c_str());
            return 1;
        }
        download = std::min(download, seconds);
        curl = std::min(curl, Seconds([&] { Shell("curl -s -o '" + copy + "' '" + url + "'"); }));
        std::printf("file: %llu bytes by the client, %llu by curl\n", static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long long>(std::filesystem::file_size(copy)));
        std::filesystem::remove(copy);
    }
    Report("1 GB download", download, curl, 1.1);
    std::fflush(stdout);

    // 3. the image, best of three each in turns
    std::string imageUrl;
    for (int i = 0; i < videos->GetNumberOfChildren() && imageUrl.empty(); ++i) {
        auto* item = dynamic_cast<LumoraItem*>(videos->GetChild(i));
        LString res;
        if (item && Narrow(item->GetTitle()) == "img" && LumoraObject::ReadTextProperty(item->Content(), u"res", 0, res))
            imageUrl = Narrow(res);
    }
    if (imageUrl.empty()) return 1;
    const std::uintmax_t imageBytes = std::filesystem::file_size(media + "/img.mpg");
    Shell("cat '" + media + "/img.mpg' > /dev/null");
    ImageSink sink;
    double sized = 1e9, unsized = 1e9, baseline = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double a = sink.Read(imageUrl, std::to_string(imageBytes), root + "/image.bin", imageBytes);
        const double b = sink.Read(imageUrl, "", root + "/image.bin", imageBytes);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "image download failed\n");
            return 1;
        }
        sized = std::min(sized, a);
        unsized = std::min(unsized, b);
        baseline = std::min(baseline, Seconds([&] { Shell("curl -s -o '" + copy + "' '" + imageUrl + "'"); }));
        std::filesystem::remove(copy);
    }
    Report("image with its size", sized, baseline, 1.2);
    Report("image without its size", unsized, baseline, 1.2);
    return 0;
}
