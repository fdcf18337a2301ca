/*
 * Records what a stream parser hands out, so that a test can feed bytes first and check the
 * results afterwards. Feed pushes the input through Parse, and the parser calls back into the site
 * for pins, events and the stream time, and into the sinks the site made for types and samples.
 * The site owns the sinks and the parser holds plain pointers, so the site must outlive the
 * parser. No callback checks anything itself; the tests read the public vectors and counters.
 */
#pragma once
// A parser site and output sinks that keep what they are given.
#include "Demuxa/TSStreamParser.h"

#include <memory>
#include <string>
#include <vector>

struct FakeSink final : ISplitterStreamSink {
    std::u16string name;
    std::vector<std::uint8_t> bytes;
    struct Sample {
        REFERENCE_TIME start;
        bool hasTime;
        bool discontinuity;
        LONG length;
    };
    std::vector<Sample> samples;
    std::vector<CMediaType> types;
    // Pending mark: SetDiscontinuity sets it, and the next Deliver copies it into its sample and
    // clears it, so one call marks one sample.
    bool discontinuity = false;

    HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME start, bool hasTime) override
    {
        // Payloads run together here, which lets a test compare with an elementary stream whatever
        // the packet borders; the single lengths stay in samples.
        bytes.insert(bytes.end(), data, data + length);
        samples.push_back({start, hasTime, discontinuity, length});
        discontinuity = false;
        return S_OK;
    }
    HRESULT AddMediaType(const CMediaType& type) override
    {
        types.push_back(type);
        return S_OK;
    }
    HRESULT GetConnectionMediaType(CMediaType*) override { return VFW_E_NOT_CONNECTED; }
    HRESULT SetDiscontinuity(bool d) override
    {
        discontinuity = d;
        return S_OK;
    }
    REFERENCE_TIME FirstTimed() const
    {
        for (const Sample& s : samples)
            if (s.hasTime) return s.start;
        // Means that no sample carried a time.
        return -1;
    }
};

struct FakeSite final : ISplitterParserSite {
    std::vector<std::unique_ptr<FakeSink>> sinks;
    struct Event {
        LONG code;
        LONG_PTR p1, p2;
        // Lets a test compare whole event vectors with ==.
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
    int infoChanges = 0;
    REFERENCE_TIME now = 0;
    // A failure code here makes CreateOutputPin return it before a sink exists, leaving the
    // caller's pointer untouched.
    HRESULT failPins = S_OK;

    HRESULT CreateOutputPin(const char16_t* name, ISplitterStreamSink** sink) override
    {
        if (FAILED(failPins)) return failPins;
        sinks.push_back(std::make_unique<FakeSink>());
        sinks.back()->name = name;
        *sink = sinks.back().get();
        return S_OK;
    }
    HRESULT NotifyEvent(LONG code, LONG_PTR p1, LONG_PTR p2) override
    {
        events.push_back({code, p1, p2});
        return S_OK;
    }
    HRESULT InfoChanged() override
    {
        ++infoChanges;
        return S_OK;
    }
    HRESULT StreamTime(REFERENCE_TIME* time) override
    {
        *time = now;
        return S_OK;
    }
    // Gives the first pin of that name, or null if the parser has made none.
    FakeSink* Pin(const std::u16string& name)
    {
        for (auto& s : sinks)
            if (s->name == name) return s.get();
        return nullptr;
    }
    // The param1 values of the splitter's events, in order.
    std::vector<LONG_PTR> SubCodes() const
    {
        std::vector<LONG_PTR> codes;
        for (const Event& e : events)
            if (e.code == EC_SPLITTER_NOTIFY) codes.push_back(e.p1);
        return codes;
    }
};

// Feeds bytes in pieces of the given size.
inline void Feed(CTSStreamParser& parser, const std::vector<std::uint8_t>& bytes, std::size_t piece)
{
    // The piece must not be 0, or the loop would never end. The consumed count is dropped and no
    // byte is sent twice, so the parser has to keep a split packet's start itself. Ten bytes in
    // pieces of 4 go in as 4, 4 and 2.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        LONG consumed = 0;
        const std::size_t n = std::min(piece, bytes.size() - at);
        parser.Parse(bytes.data() + at, static_cast<LONG>(n), &consumed);
    }
}
