#pragma once
// The prepacker's face to the converter: the index of a video stream made
// while the converter writes it (see Filtrow/WrittenStreamIndex.h), over
// WrittenVideoIndex. Registered beside the class PrePack.
#include "Com/Object.h"
#include "Filtrow/WrittenStreamIndex.h"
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
    WrittenVideoIndex index_;
};

} // namespace MirelStager
