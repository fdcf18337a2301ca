#pragma once
// The media-object library's view of a TV recorder capsule: its audio-mode
// analysis (which frames carry bilingual sound) and its scene changes. The
// capsule's object is an IQltMediaObject that also answers
// IQltOrvelleMediaObject, reached by a run-time checked cast.
//
// This library has no capsule analysis of its own: QltCreateOrvelleObject
// answers QLT_E_UNSUPPORTED_MEDIA for every capsule, and callers read the
// capsule's index data instead.
#include <cstdint>
#include <vector>

#include "IQltMediaObject.h"

#define QLT_INTERFACE __attribute__((visibility("default")))

struct QltAudioModeEntry {
    std::uint32_t frame;
    std::uint32_t mode; // 2: bilingual
};

struct QltSceneChangeEntry {
    std::uint32_t frame;
    const char16_t* title; // zero-terminated
};

// The lists stay the library's; their entries in frame order.
struct QltAudioModeList {
    std::uint32_t reserved0;
    std::uint32_t reserved1;
    std::vector<const QltAudioModeEntry*> entries;
};

struct QltSceneChangeList {
    std::uint32_t reserved0;
    std::uint32_t reserved1;
    std::vector<const QltSceneChangeEntry*> entries;
};

// Notices of a running analysis, possibly on a thread of the library.
class QLT_INTERFACE IQltSceneChangeNotify {
public:
    // kind 3 ends the analysis: value 0 failed, else succeeded.
    virtual void OnAnalysis(std::uint32_t kind, std::uint32_t value) = 0;
    // The analysis stopped (code: why).
    virtual void OnStop(std::uint32_t code) = 0;

protected:
    virtual ~IQltSceneChangeNotify();
};

class QLT_INTERFACE IQltSceneChangeDetector {
public:
    virtual const QltSceneChangeList* Detect(std::uint32_t firstFrame, std::uint32_t lastFrame) = 0;

protected:
    virtual ~IQltSceneChangeDetector();
};

class QLT_INTERFACE IQltOrvelleMediaObject {
public:
    virtual std::uint32_t GetNumberOfFrames() = 0;
    // Nonzero for PAL, zero for NTSC.
    virtual std::uint32_t IsPal() = 0;
    virtual std::uint32_t StartAudioModeAnalysis(std::uint32_t firstFrame, std::uint32_t lastFrame,
                                                 IQltSceneChangeNotify* notify, std::uint32_t reserved) = 0;
    virtual std::uint32_t StopAudioModeAnalysis() = 0;
    virtual const QltAudioModeList* GetAudioModeList() = 0;
    // Null when the object finds no scene changes.
    virtual IQltSceneChangeDetector* GetSceneChangeDetector() = 0;

protected:
    virtual ~IQltOrvelleMediaObject();
};

// 0 and *object set (one reference) on success; else a QltResult.
extern "C" QLT_INTERFACE std::uint32_t QltCreateOrvelleObject(unsigned long capsuleNo, IQltMediaObject** object);

#undef QLT_INTERFACE
