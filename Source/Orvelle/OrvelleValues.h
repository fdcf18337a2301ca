#pragma once
// The package's own capsule and scene, and the process-wide registry of
// live capsules by number.
#include <atomic>
#include <memory>
#include <vector>

#include "ILOrvelle.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class Scene final : public ILScene {
public:
    Scene(const LString& name, unsigned long start, unsigned long end);
    ~Scene() override;
    const LString& GetName() override;
    unsigned long GetStart() override;
    unsigned long GetEnd() override;
    void SetEnd(unsigned long end);

private:
    LString m_name;
    std::uint32_t m_start;
    std::uint32_t m_end;
};

class Orvelle final : public ILOrvelle {
public:
    explicit Orvelle(unsigned long capsuleNo);

    long AddRef() override;
    long Release() override;
    unsigned long GetCapsuleNo() override;
    const LString& GetCapsuleName() override;
    LFile& GetFile() override;
    unsigned long GetRecordingDate() override;
    unsigned int GetNumberOfScenes() override;
    ILScene& GetScene(unsigned int index) override;
    bool IsBilingual() override;
    bool IsYARROW() override;
    unsigned int GetNumberOfMergedScenes() override;

    // Filled by the import, which sets the complete flag last.
    void SetFile(const LFile& file) { m_file = file; }
    void SetRecordingDate(unsigned long date) { m_recordingDate = static_cast<std::uint32_t>(date); }
    void SetCapsuleName(const LString& name) { m_title = name; }
    void SetBilingual(bool on) { m_bilingual = on; }
    void SetYARROW(bool on) { m_yarrow = on; }
    Scene* AddScene(const LString& name, unsigned long start, unsigned long end);
    void AddMergedScene() { ++m_merged; }
    void SetComplete() { m_complete.store(true, std::memory_order_release); }
    bool IsComplete() const { return m_complete.load(std::memory_order_acquire); }
    // The scenes built so far, whether or not the import completed.
    unsigned int CountBuiltScenes() const { return static_cast<unsigned int>(m_scenes.size()); }

private:
    ~Orvelle() override;

    std::atomic<long> m_refs{1};
    std::uint32_t m_number;
    LFile m_file;
    std::uint32_t m_recordingDate = 0xFFFFFFFFu;
    LString m_title;
    std::vector<std::unique_ptr<Scene>> m_scenes;
    bool m_bilingual = false;
    std::atomic<bool> m_complete{false};
    bool m_yarrow = false;
    std::uint32_t m_merged = 0;
};

// The registered capsule of that number, or null; no reference is added.
Orvelle* FindOrvelle(unsigned long number);
// The registered capsule with one reference added for the caller, or null;
// safe against a last Release on another thread.
Orvelle* FindAndAddRefOrvelle(unsigned long number);
// Capsule number 0 with the default title; null when out of memory.
Orvelle* CreateUnnamedOrvelle();

} // namespace Varnis
