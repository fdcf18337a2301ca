/*
 * Stands in for an imported capsule with plain public fields that the interface's getters hand
 * straight back. A test fills the fields, passes the object to the consumer, and can read refs
 * afterwards to see whether references were balanced. Nothing ties the fields together, so merged
 * and scenes must be set to agree where that matters.
 */
#pragma once
// A capsule for tests of what consumes capsules (the cut manager, the movie
// package): its file, date, flags and scenes are set directly; it lives on
// the stack, so AddRef and Release only count.
#include <string>
#include <utility>
#include <vector>

#include "Orvelle/ILOrvelle.h"
#include "Utility/Exceptions.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class FakeScene : public ILScene {
public:
    FakeScene(const LString& name, unsigned long start, unsigned long end = 0) : m_name(name), m_start(start), m_end(end)
    {
    }
    ~FakeScene() override = default;
    FakeScene(const FakeScene& other) : ILScene(other), m_name(other.m_name), m_start(other.m_start), m_end(other.m_end)
    {
    }
    const LString& GetName() override { return m_name; }
    unsigned long GetStart() override { return m_start; }
    unsigned long GetEnd() override { return m_end; }

private:
    LString m_name;
    unsigned long m_start;
    unsigned long m_end;
};

class FakeOrvelle : public ILOrvelle {
public:
    ~FakeOrvelle() override = default;

    LFile file;
    LString name;
    unsigned long number = 1;
    unsigned long recordingDate = 1700000000;
    bool bilingual = false;
    bool yarrow = false;
    unsigned int merged = 0;
    std::vector<FakeScene> scenes;
    // Starts at 1 for the test's own reference.
    long refs = 1;

    long AddRef() override { return ++refs; }
    long Release() override
    {
        --refs;
        // The result is 0 whatever the count is, and nothing is deleted; look at refs for the
        // balance.
        return 0;
    }
    unsigned long GetCapsuleNo() override { return number; }
    const LString& GetCapsuleName() override { return name; }
    LFile& GetFile() override { return file; }
    unsigned long GetRecordingDate() override { return recordingDate; }
    unsigned int GetNumberOfScenes() override { return static_cast<unsigned int>(scenes.size()); }
    ILScene& GetScene(unsigned int index) override
    {
        // An index equal to the count already throws. The returned reference points into the
        // vector, so adding scenes afterwards can invalidate it.
        if (index >= scenes.size()) throw IndexOutOfBoundsException("FakeOrvelle::GetScene");
        return scenes[index];
    }
    bool IsBilingual() override { return bilingual; }
    bool IsYARROW() override { return yarrow; }
    unsigned int GetNumberOfMergedScenes() override { return merged; }
};

} // namespace Varnis
