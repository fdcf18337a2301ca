// discaro-mpegplay [--format yuy2|rgb32|rgb24|rgb565|rgb555] [--top-down] [--post] IN OUT
// Plays the MPEG-1/2 video elementary stream IN through nodratn2.ax in a
// media graph: a push source hands the stream over a picture a sample, as a
// demultiplexer does, the first one stamped 0 and the others untimed; the
// decoder (made from its module file) converts to the format asked for and
// a dumping sink writes every sample's bytes to OUT and a line
// "start stop" (100 ns units) per sample to OUT.times. Prints "samples N";
// exits 0 when the graph completed, 1 when it aborted, 2 when it could not
// be built.
#include "nodratn2/MpegVideoDecoder.h"
#include "nodratn2/testing/ConnectionType.h"
#include "nodratn2/testing/CoreHarness.h"

#include "Base/ProgramUsage.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace FilterTesting;

// Plays one stream through a small graph of three filters: a push source, the decoder loaded from
// its module, and a sink that writes to two files. Play cuts the stream into picture units,
// connects source to decoder and then decoder to sink, runs the graph and turns its end code into
// the exit status. On the source's streaming thread UnitStream copies one unit into each sample;
// what the decoder delivers reaches DumpInput::Receive, which passes it to DumpSink::Write. The
// stream bytes and both output files belong to Play and must outlive the filters that use them.
constexpr CLSID CLSID_PlayDumpSink = Discaro::Com::MakeGuid("5C0B7C51-2E1D-4A7B-9C59-63A1E0F2B481");
constexpr CLSID CLSID_PlayPushSource = Discaro::Com::MakeGuid("0E5D4E0B-7A36-4F0C-8C47-2B8E5B1D3A92");

// The stream cut before each run of sequence, group or picture headers that
// follows slice data: a picture with the headers in front of it a piece.
std::vector<std::size_t> PictureUnits(const std::vector<std::uint8_t>& bytes)
{
    // Holds the start of each piece and, last, the stream's size, so n entries describe n - 1
    // pieces. With the first slice at 40 and the next picture header at 100 in 250 bytes, the
    // result is {0, 100, 250}.
    std::vector<std::size_t> cuts{0};
    // True once the current piece has slice data. Headers seen while it is false join the current
    // piece, so a sequence, group and picture header in a row make one cut, and the header at
    // offset 0 makes no empty piece.
    bool slices = false;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
        const std::uint8_t code = bytes[i + 3];
        // Codes 01 to AF are slices. Codes matched by neither branch, such as extensions and user
        // data, stay in the piece they occur in. The second field of a pair has its own picture
        // header and so becomes a separate piece.
        if (code >= 0x01 && code <= 0xAF) {
            slices = true;
        } else if ((code == 0xB3 || code == 0xB8 || code == 0x00) && slices) {
            cuts.push_back(i);
            slices = false;
        }
        // With the loop's own step this resumes at the code byte, which may itself be the first
        // zero of the next start code.
        i += 2;
    }
    cuts.push_back(bytes.size());
    return cuts;
}

class UnitSource final : public CSource {
public:
    explicit UnitSource(HRESULT* phr) : CSource("UnitSource", nullptr, CLSID_PlayPushSource, phr) {}
};

class UnitStream final : public CSourceStream {
public:
    UnitStream(HRESULT* phr, UnitSource* filter, const CMediaType& type, const std::vector<std::uint8_t>& bytes)
        : CSourceStream("UnitStream", phr, filter, u"Output"), type_(type), bytes_(bytes), cuts_(PictureUnits(bytes))
    {
        // Finds the size of the largest piece, which DecideBufferSize demands of the allocator:
        // cuts {0, 100, 250} give 150. The initial 1 keeps the request above zero.
        for (std::size_t k = 0; k + 1 < cuts_.size(); ++k)
            largest_ = std::max(largest_, static_cast<LONG>(cuts_[k + 1] - cuts_[k]));
    }
    HRESULT GetMediaType(CMediaType* mt) override
    {
        *mt = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // Larger wishes already in props are kept; these are only lower bounds.
        props->cBuffers = std::max<LONG>(props->cBuffers, 4);
        props->cbBuffer = std::max<LONG>(props->cbBuffer, largest_);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // SetProperties can succeed and still grant less than was asked. FillBuffer copies a whole
        // piece without checking the room, so a smaller buffer must fail the connection here.
        return actual.cbBuffer < largest_ ? E_FAIL : S_OK;
    }
    HRESULT OnThreadStartPlay() override
    {
        // Runs on the streaming thread before the first FillBuffer, so each run starts again at
        // the first piece. The segment has an open end and normal rate.
        next_ = 0;
        return DeliverNewSegment(0, std::numeric_limits<REFERENCE_TIME>::max(), 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // S_FALSE makes the base class send end of stream. With cuts {0, 100, 250}, pieces 0 and 1
        // are delivered and the call with next_ at 2 ends the stream.
        if (next_ + 1 >= cuts_.size()) return S_FALSE;
        const std::size_t from = cuts_[next_], to = cuts_[next_ + 1];
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, bytes_.data() + from, to - from);
        sample->SetActualDataLength(static_cast<LONG>(to - from));
        if (next_ == 0) {
            REFERENCE_TIME start = 0, stop = 1;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
        } else {
            // Null pointers mark the sample as having no time at all, which differs from a time of
            // 0.
            sample->SetTime(nullptr, nullptr);
            sample->SetSyncPoint(FALSE);
        }
        ++next_;
        return S_OK;
    }

private:
    CMediaType type_;
    // A reference, not a copy: the vector must live as long as the stream pin. Play declares it
    // outside the graph's scope.
    const std::vector<std::uint8_t>& bytes_;
    std::vector<std::size_t> cuts_;
    std::size_t next_ = 0;
    LONG largest_ = 1;
};

// Takes one subtype with bottom-up or top-down rows and writes what it gets.
class DumpSink;

// The base class reports EC_COMPLETE when end of stream arrives in a running graph, and that is
// the code Play counts as success.
class DumpInput final : public CRenderedInputPin {
public:
    DumpInput(DumpSink* sink, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;

private:
    // Not owned: the pin is a member of the sink, so the pointer stays valid for the pin's whole
    // life.
    DumpSink* sink_;
};

class DumpSink final : public CBaseFilter {
public:
    DumpSink(const GUID& subtype, bool topDown, std::FILE* data, std::FILE* times, HRESULT* phr)
        : CBaseFilter("DumpSink", nullptr, &lock_, CLSID_PlayDumpSink, phr), input_(this, &lock_, phr),
          subtype_(subtype), topDown_(topDown), data_(data), times_(times)
    {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &input_ : nullptr; }

    bool Accepts(const CMediaType* mt) const
    {
        // The length is tested before the format block is read as a VIDEOINFOHEADER below.
        if (*mt->Type() != MEDIATYPE_Video || *mt->Subtype() != subtype_ || *mt->FormatType() != FORMAT_VideoInfo ||
            mt->FormatLength() < sizeof(VIDEOINFOHEADER))
            return false;
        // A positive height means bottom-up rows, a negative one top-down: 480 is accepted only
        // without topDown_, -480 only with it, and 0 never.
        const LONG h = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format())->bmiHeader.biHeight;
        return topDown_ ? h < 0 : h > 0;
    }
    // Each sample written adds one line to the times file, "none" if it has no time, so line k
    // belongs to sample k. An empty sample adds no bytes but still gets its line and is counted. A
    // failed write is reported to the graph as an abort and returned upstream as an error.
    HRESULT Write(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        REFERENCE_TIME start = 0, stop = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
        if ((length > 0 && std::fwrite(data, 1, static_cast<std::size_t>(length), data_) != std::size_t(length)) ||
            (timed ? std::fprintf(times_, "%lld %lld\n", static_cast<long long>(start), static_cast<long long>(stop))
                   : std::fprintf(times_, "none\n")) < 0) {
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            return E_FAIL;
        }
        ++samples;
        return S_OK;
    }
    long samples = 0;

private:
    CCritSec lock_;
    DumpInput input_;
    GUID subtype_;
    bool topDown_;
    std::FILE* data_;
    std::FILE* times_;
};

DumpInput::DumpInput(DumpSink* sink, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("DumpInput", sink, lock, phr, u"Input"), sink_(sink)
{}

HRESULT DumpInput::CheckMediaType(const CMediaType* mt) { return sink_->Accepts(mt) ? S_OK : S_FALSE; }

HRESULT DumpInput::Receive(IMediaSample* sample)
{
    // The base class checks the pin's state first. S_FALSE, which it returns while flushing, is
    // also passed back without writing. Nothing here waits for the sample's time, so samples are
    // written as fast as they arrive.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (m_bAtEndOfStream) return VFW_E_SAMPLE_REJECTED_EOS;
    return sink_->Write(sample);
}

// The decoder's offered type of the subtype, its rows turned top-down when asked.
bool OfferedType(IPin* output, const GUID& subtype, bool topDown, CMediaType* chosen)
{
    Ptr<IEnumMediaTypes> types;
    if (FAILED(output->EnumMediaTypes(&types.p))) return false;
    AM_MEDIA_TYPE* mt = nullptr;
    bool found = false;
    while (!found && types->Next(1, &mt, nullptr) == S_OK) {
        if (mt->subtype == subtype && mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            *chosen = *mt;
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(chosen->Format());
            if (topDown && vih->bmiHeader.biHeight > 0) vih->bmiHeader.biHeight = -vih->bmiHeader.biHeight;
            found = true;
        }
        DeleteMediaType(mt);
    }
    return found;
}

// The filter modules sit beside the program, or in ../lib of a build tree.
std::string ModuleFile()
{
    std::error_code ec;
    // The link names the running program's real file, so the current directory plays no part. A
    // program in /x/bin tries /x/bin/nodratn2.ax, then falls back to /x/lib/nodratn2.ax, which is
    // not checked here; if it is absent, CreateFromModule fails.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (std::filesystem::exists(self / "nodratn2.ax")) return (self / "nodratn2.ax").string();
    return (self.parent_path() / "lib" / "nodratn2.ax").string();
}

constexpr const char* kUsage =
    "usage: discaro-mpegplay [--format yuy2|rgb32|rgb24|rgb565|rgb555] [--top-down] [--post] IN OUT\n"
    "Plays the MPEG-1/2 video elementary stream IN through the MPEG video decoder\n"
    "filter in a media graph; writes the output samples to OUT and a line\n"
    "\"start stop\" (100 ns units) per sample to OUT.times; prints \"samples N\".\n";

struct Format {
    const char* name;
    const GUID* subtype;
};
constexpr Format kFormats[] = {{"yuy2", &MEDIASUBTYPE_YUY2},
                               {"rgb32", &MEDIASUBTYPE_RGB32},
                               {"rgb24", &MEDIASUBTYPE_RGB24},
                               {"rgb565", &MEDIASUBTYPE_RGB565},
                               {"rgb555", &MEDIASUBTYPE_RGB555}};

int Play(const std::string& in, const std::string& out, const GUID& subtype, bool topDown, bool post)
{
    const std::vector<std::uint8_t> bytes = Nodratn2Test::ReadFile(in);
    // Checked before the outputs are opened, so an unsuitable input does not truncate an existing
    // OUT.
    const std::vector<std::uint8_t> header = Nodratn2Test::LeadingSequenceHeader(bytes);
    if (header.empty()) {
        std::fprintf(stderr, "discaro-mpegplay: %s does not start with a sequence header\n", in.c_str());
        return 2;
    }
    const CMediaType type = Nodratn2Test::MpegConnectionType(header, Nodratn2Test::HasSequenceExtension(header));

    std::FILE* data = std::fopen(out.c_str(), "wb");
    std::FILE* times = std::fopen((out + ".times").c_str(), "w");
    if (!data || !times) {
        std::fprintf(stderr, "discaro-mpegplay: cannot write %s\n", out.c_str());
        if (data) std::fclose(data);
        if (times) std::fclose(times);
        return 2;
    }
    // Stays 2 until the graph has run.
    int result = 2;
    long samples = 0;
    {
        // This scope ends before the files are closed, so the graph and the decoder pointer are
        // gone by then.
        Graph graph;
        Ptr<IBaseFilter> decoder;
        HRESULT hr = S_OK;
        auto* sink = new DumpSink(subtype, topDown, data, times, &hr);
        // Base-class filters start with a count of zero. This reference keeps the sink alive after
        // the graph lets go of it, so that its sample count can still be read; the source is held
        // the same way.
        sink->NonDelegatingAddRef();
        auto* source = new UnitSource(&hr);
        source->NonDelegatingAddRef();
        new UnitStream(&hr, source, type, bytes); // owned by the source
        const char* failed = nullptr;
        if (FAILED(CreateFromModule(ModuleFile(), CLSID_MpegVideoDecoder, &decoder))) failed = "the decoder";
        if (!failed) {
            graph.graph->AddFilter(source, u"Source");
            graph.graph->AddFilter(decoder, u"Tervane MPEG Video Decoder");
            graph.graph->AddFilter(sink, u"Sink");
            if (post) {
                auto settings = Query<IDecoderSettings>(decoder, IID_IDecoderSettings);
                settings->SetValue(1007, 1); // MPEGpostSwitch
                settings->SetValue(1008, 1); // MPEGpostSwitch2
            }
            CMediaType chosen;
            // The input is connected first because a transform filter can offer output types only
            // once its input type is known. OfferedType fills chosen before ConnectDirect uses it,
            // and ConnectDirect puts no other filter in between.
            if (graph.Connect(source, u"Output", decoder, u"XForm In") != S_OK) failed = "the decoder's input";
            else if (!OfferedType(PinOf(decoder, u"XForm Out"), subtype, topDown, &chosen) ||
                     graph.graph->ConnectDirect(PinOf(decoder, u"XForm Out"), PinOf(sink, u"Input"), &chosen) != S_OK)
                failed = "the output in that format";
        }
        if (failed) {
            std::fprintf(stderr, "discaro-mpegplay: could not connect %s\n", failed);
        } else {
            const LONG code = graph.RunToEnd(24 * 3600 * 1000);
            // Stopping ends the streaming before the sink's count is read below.
            graph.control->Stop();
            result = code == EC_COMPLETE ? 0 : 1;
        }
        samples = sink->samples;
        graph.graph->RemoveFilter(source);
        graph.graph->RemoveFilter(sink);
        source->NonDelegatingRelease();
        sink->NonDelegatingRelease();
    }
    // Buffered data may fail to reach the disk only at fclose, so its result counts. Both files
    // are closed in every case; a failure turns 0 into 1 but leaves 1 and 2 as they are.
    const bool closed = std::fclose(data) == 0;
    if (std::fclose(times) != 0 || !closed) result = result == 0 ? 1 : result;
    std::printf("samples %ld\n", samples);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--format", "--top-down", "--post"}))
        return Discaro::ProgramUsage::Wrong(kUsage);
    const GUID* subtype = &MEDIASUBTYPE_YUY2;
    bool topDown = false, post = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--top-down") {
            topDown = true;
        } else if (a == "--post") {
            post = true;
        } else if (a == "--format" && i + 1 < argc) {
            // Cleared so that a name missing from kFormats leaves it null and is refused, instead
            // of falling back to the YUY2 default.
            subtype = nullptr;
            for (const Format& f : kFormats)
                if (std::strcmp(argv[i + 1], f.name) == 0) subtype = f.subtype;
            if (!subtype) return Discaro::ProgramUsage::Wrong(kUsage);
            ++i;
        } else if (a == "--format") {
            // Reached when --format is the last argument and has no value.
            return Discaro::ProgramUsage::Wrong(kUsage);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return Discaro::ProgramUsage::Wrong(kUsage);
    // COM must be up before Play creates the filters and stay up until Play has released them.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = Play(files[0], files[1], *subtype, topDown, post);
    CoUninitialize();
    return result;
}
