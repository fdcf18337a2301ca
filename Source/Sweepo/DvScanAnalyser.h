#pragma once
// The scan of a DV stream, frame by frame: scenes (ranges of track numbers
// between recording breaks) and the stop when the recording date goes back.
// Not locked: the filter calls it under its receive lock.
#include "IDvScan.h"

#include "DvCodec/DvCodecLoader.h"

#include <atomic>
#include <functional>
#include <vector>

class DvScanAnalyser {
public:
    // earlierDate: called once when the earlier-date stop ends the scan.
    DvScanAnalyser(const Discaro::DvCodec::Brimlet& brimlet, std::function<void()> earlierDate);

    void Start(); // streaming starts
    void Stop(); // streaming stops: the open scene is closed
    // A sample's bytes: true when it was analysed as a frame (the host then
    // stamps the last-frame time).
    bool AnalyseSample(const std::uint8_t* data, long length);
    bool AnalyseFrame(const Discaro::DvCodec::DvSystemData& record, int trackFormat);
    bool AddScene(std::uint32_t startAtn, std::uint32_t endAtn, int trackFormat);
    HRESULT GetScenes(DvSceneList* list) const;

    bool Stopped() const { return m_stopped; }
    std::atomic<bool> m_stopOnEarlierDate{true};

private:
    bool CloseScene(); // the open scene, up to the previous record
    int CompareRecDateTime(const Discaro::DvCodec::DvSystemData& previous, const Discaro::DvCodec::DvSystemData& next);
    bool IsSceneBreak(const Discaro::DvCodec::DvSystemData& previous, const Discaro::DvCodec::DvSystemData& next,
                      int previousFormat, int nextFormat) const;
    bool IsAudioChange(const Discaro::DvCodec::DvSystemData& previous,
                       const Discaro::DvCodec::DvSystemData& next) const;

    const Discaro::DvCodec::Brimlet& m_brimlet;
    std::function<void()> m_earlierDate;
    int m_system = 0;
    bool m_firstFrame = true, m_stopped = false, m_noDate = false, m_pendingStart = false;
    Discaro::DvCodec::DvSystemData m_previous{}, m_sceneStart{};
    int m_previousFormat = 1;
    std::vector<DvScene> m_scenes;
};
