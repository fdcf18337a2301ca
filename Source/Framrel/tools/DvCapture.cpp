// discaro-dvcapture: a DV capture without a camcorder. A push source replays
// a DV file (at full speed, or in real time as a tape plays) through the DV
// scan filter into the raw DV writer, which records it into numbered files;
// the writer's events and, with --scan, the scan's scenes are printed.
//
//   discaro-dvcapture IN.dv PATTERN [--scan] [--mpeg2 MODE RATE] [--split F]
//                     [--accept F] [--range S E] [--max-size BYTES] [--realtime]
//
// PATTERN  file names with one integer conversion for the file index
//          ("cap/clip%02d.dv"); a '%' of the folder is written "%%"
// --scan   only scan: no recording, the scene list is printed
// --mpeg2  MPEG-2 output, encoding mode and video bit rate
// --split, --accept, --range  the writer's split conditions, accept flags and
//          ATN range (numbers in C notation: 0x2000005 works)
#include "Framrel/IRawDvWriter.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"
#include "Sweepo/IDvScan.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::cerr << "usage: discaro-dvcapture IN.dv PATTERN [--scan] [--mpeg2 MODE RATE] [--split F] [--accept F] "
                 "[--range S E] [--max-size BYTES] [--realtime]\n";
    return 2;
}

template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref()
    {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T** operator&() { return &p; }
    operator T*() const { return p; }
};

// The filter modules sit beside the program, or in ../lib of a build tree.
std::string ModuleFolder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (std::filesystem::exists(self / "Framrel.ax")) return self.string();
    return (self.parent_path() / "lib").string();
}

HRESULT CreateFromModule(const std::string& module, REFCLSID clsid, IBaseFilter** out)
{
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!get) return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
    factory->Release();
    return hr;
}

HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, const AM_MEDIA_TYPE* mt)
{
    Ref<IPin> out, in;
    from->FindPin(u"Output", &out);
    to->FindPin(u"Input", &in);
    if (!out || !in) return E_FAIL;
    return graph->ConnectDirect(out, in, mt);
}

bool Number(const char* text, DWORD* value)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (!end || *end || v > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(v);
    return true;
}

// One line per event; the file-done blocks are the host's to free.
void PrintEvent(LONG code, LONG_PTR p1, LONG_PTR p2, std::uint32_t frameBytes)
{
    switch (code) {
    case EC_RAWDV_FILE_STARTED: std::printf("started\n"); break;
    case EC_RAWDV_FILE_DONE: {
        const auto* name = reinterpret_cast<const char16_t*>(p1);
        auto* info = reinterpret_cast<RawDvFileDoneInfo*>(p2);
        const std::string path = Discaro::Text::Utf16ToUtf8(name, U'?');
        struct stat st { };
        const long long size = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
        char date[32] = "none";
        if (info->date) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", info->date);
        std::printf("done %u %s bytes %lld frames %lld date %s\n", info->fileIndex, path.c_str(), size,
                    frameBytes && size >= 0 ? size / frameBytes : -1, date);
        CoTaskMemFree(info->date);
        CoTaskMemFree(info);
        CoTaskMemFree(const_cast<char16_t*>(name));
        break;
    }
    case EC_RAWDV_STATUS: std::printf("status 0x%04lX %ld\n", static_cast<long>(p1), static_cast<long>(p2)); break;
    case EC_RAWDV_FRAMES_DROPPED: std::printf("dropped %ld %ld\n", static_cast<long>(p1), static_cast<long>(p2)); break;
    case EC_RAWDV_BUFFER_FULL: std::printf("buffer-full %ld\n", static_cast<long>(p1)); break;
    case EC_RAWDV_VIDEO_SYSTEM: std::printf("system %ld\n", static_cast<long>(p1)); break;
    case EC_RAWDV_ASPECT: std::printf("aspect %ld\n", static_cast<long>(p1)); break;
    case EC_RAWDV_STOPPED: std::printf("stopped 0x%04lX\n", static_cast<long>(p1)); break;
    case EC_RAWDV_ATN: std::printf("atn 0x%04lX %ld\n", static_cast<long>(p1), static_cast<long>(p2)); break;
    case EC_DVSCAN_EARLIER_DATE: std::printf("earlier-date\n"); break;
    default: break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string input = argv[1], pattern = argv[2];
    bool scanOnly = false, realTime = false, mpeg2 = false;
    DWORD mode = 0, videoRate = 0, split = 0x1F, accept = 0x3F, start = 0xFFFFFFFF, end = 0xFFFFFFFF;
    bool setRange = false;
    unsigned long long maxSize = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scan") {
            scanOnly = true;
        } else if (arg == "--realtime") {
            realTime = true;
        } else if (arg == "--mpeg2" && i + 2 < argc) {
            mpeg2 = true;
            if (!Number(argv[++i], &mode) || !Number(argv[++i], &videoRate)) return Usage();
        } else if (arg == "--split" && i + 1 < argc) {
            if (!Number(argv[++i], &split)) return Usage();
        } else if (arg == "--accept" && i + 1 < argc) {
            if (!Number(argv[++i], &accept)) return Usage();
        } else if (arg == "--range" && i + 2 < argc) {
            if (!Number(argv[++i], &start) || !Number(argv[++i], &end)) return Usage();
            setRange = true;
        } else if (arg == "--max-size" && i + 1 < argc) {
            char* stop = nullptr;
            maxSize = std::strtoull(argv[++i], &stop, 0);
            if (!stop || *stop || maxSize == 0) return Usage();
        } else {
            return Usage();
        }
    }
    // Frames are sized by their own header; the type announces DV.
    std::FILE* probe = std::fopen(input.c_str(), "rb");
    unsigned char header[4] = {};
    if (!probe || std::fread(header, 1, 4, probe) != 4) {
        if (probe) std::fclose(probe);
        std::cerr << "discaro-dvcapture: cannot read " << input << "\n";
        return 1;
    }
    std::fclose(probe);
    const bool pal = (header[3] & 0x80) != 0;

    const std::string folder = ModuleFolder();
    Ref<IBaseFilter> source, scan, writer;
    PushSourceConfig config;
    config.mediaType.SetType(&MEDIATYPE_Interleaved);
    config.mediaType.SetSubtype(&MEDIASUBTYPE_dvsd);
    config.mediaType.SetFormatType(&FORMAT_DvInfo);
    DVINFO info{};
    config.mediaType.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    config.file = input;
    config.frameDuration = pal ? 400000 : 333667;
    config.realTime = realTime;
    if (FAILED(CreatePushSource(config, &source)) ||
        FAILED(CreateFromModule(folder + "/Sweepo.ax", CLSID_DvScanFilter, &scan)) ||
        FAILED(CreateFromModule(folder + "/Framrel.ax", CLSID_RawDvWriter, &writer))) {
        std::cerr << "discaro-dvcapture: the filters cannot be made (modules in " << folder << ")\n";
        return 1;
    }
    Ref<IGraphBuilder> graph;
    if (FAILED(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)))) return 1;
    graph->AddFilter(source, u"Camcorder");
    graph->AddFilter(scan, u"Scan");
    graph->AddFilter(writer, u"Writer");
    // The writer takes DV as video: the scan passes frames on under that type.
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_dvsd);
    video.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = config.frameDuration;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 720;
    vih.bmiHeader.biHeight = pal ? 576 : 480;
    video.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    if (FAILED(ConnectPins(graph, source, scan, nullptr)) || FAILED(ConnectPins(graph, scan, writer, &video))) {
        std::cerr << "discaro-dvcapture: the graph cannot be connected\n";
        return 1;
    }
    Ref<IRawDvWriter> control;
    Ref<IFileSinkFilter> sink;
    Ref<IDvScan> scanner;
    writer->QueryInterface(IID_IRawDvWriter, reinterpret_cast<void**>(&control));
    writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
    scan->QueryInterface(IID_IDvScan, reinterpret_cast<void**>(&scanner));
    const std::u16string widePattern = Discaro::Text::Utf8ToUtf16(pattern);
    HRESULT hr = sink->SetFileName(widePattern.c_str(), nullptr);
    if (FAILED(hr)) {
        std::cerr << "discaro-dvcapture: the pattern is refused (0x" << std::hex << hr << ")\n";
        return 2;
    }
    // The folder of the pattern, its escaped percent signs as themselves.
    std::string folderOfPattern = std::filesystem::path(pattern).parent_path().string();
    for (std::size_t p = folderOfPattern.find("%%"); p != std::string::npos; p = folderOfPattern.find("%%", p + 1))
        folderOfPattern.erase(p, 1);
    control->SetFolder(Discaro::Text::Utf8ToUtf16(folderOfPattern.empty() ? "." : folderOfPattern).c_str());
    control->SetSplitConditions(split);
    control->SetAcceptFlags(accept);
    if (setRange) control->SetAtnRange(start, end);
    if (maxSize) control->SetMaxFileSize(static_cast<DWORD>(maxSize), static_cast<DWORD>(maxSize >> 32));
    if (mpeg2) control->SetOutputFormat(RAWDV_OUTPUT_MPEG2, mode, videoRate, 224000);

    Ref<IMediaControl> media;
    Ref<IMediaEventEx> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&media));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    const std::uint32_t frameBytes = mpeg2 ? 0 : (pal ? 144000 : 120000);
    if (!scanOnly && FAILED(control->StartRecording())) {
        std::cerr << "discaro-dvcapture: the recording cannot start (no room beside the reserve)\n";
        return 1;
    }
    if (FAILED(media->Run())) {
        std::cerr << "discaro-dvcapture: the graph does not run\n";
        return 1;
    }
    int result = 0;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 200) != S_OK) continue;
        if (code == EC_COMPLETE) break;
        if (code == EC_ERRORABORT || code == EC_USERABORT) {
            std::cerr << "discaro-dvcapture: the graph stopped (0x" << std::hex << p1 << std::dec << ")\n";
            result = 1;
            break;
        }
        PrintEvent(code, p1, p2, frameBytes);
        events->FreeEventParams(code, p1, p2);
    }
    control->StopRecording();
    media->Stop();
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        PrintEvent(code, p1, p2, frameBytes);
        events->FreeEventParams(code, p1, p2);
    }
    if (scanOnly) {
        DvSceneList list{10, nullptr};
        std::vector<DvScene> scenes(10);
        list.Entries = scenes.data();
        if (scanner->GetScenes(&list) == E_FAIL) {
            scenes.resize(list.Count);
            list.Entries = scenes.data();
            scanner->GetScenes(&list);
        }
        for (std::uint32_t k = 0; k < list.Count; ++k)
            std::printf("scene %u %u %d\n", scenes[k].StartAtn, scenes[k].EndAtn, scenes[k].TrackFormat);
    }
    std::fflush(stdout);
    return result;
}
