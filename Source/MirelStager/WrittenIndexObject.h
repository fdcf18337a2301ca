#pragma once
// The prepacker's face to the converter: the index of a video or AC-3
// stream made while the converter writes it (see Filtrow/WrittenStreamIndex.h),
// over WrittenVideoIndex and WrittenAc3Index. Registered beside the class
// PrePack.
#include "Com/Object.h"
#include "Filtrow/WrittenStreamIndex.h"
#include "WrittenAc3Index.h"
#include "WrittenVideoIndex.h"

namespace MirelStager {

class CWrittenStreamIndex : public IWrittenStreamIndex, public Discaro::Com::ObjectRoot {
public:
    CWrittenStreamIndex();
    ~CWrittenStreamIndex() override;

    HRESULT Begin(LPCOLESTR path) override;
    HRESULT Write(std::int64_t position, const BYTE* bytes, LONG length) override;
    HRESULT Commit() override;

protected:
    void* GetInterface(REFIID iid) override;

private:
    // One of them, chosen by the stream's name at Begin.
    enum class Kind { None, Video, Ac3 };
    Kind kind_ = Kind::None;
    WrittenVideoIndex video_;
    WrittenAc3Index ac3_;
};

} // namespace MirelStager
