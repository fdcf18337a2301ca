#pragma once
// CTransInPlaceFilter: a transform that changes samples where they are. The
// output offers the input's allocator downstream, so a sample goes through
// without a copy; when the two sides end up with different allocators, or
// the upstream lent its buffers read-only, the sample is copied first.
// Both pins carry the same media type.
#include "Transform.h"

class MEDIAGRAPH_API CTransInPlaceFilter : public CTransformFilter {
public:
    CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr = nullptr,
                        bool bModifiesData = true);

    CBasePin* GetPin(int n) override;

    // What an in-place transform provides.
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    HRESULT CheckInputType(const CMediaType* mt) override = 0;

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* receivePin) override;

    bool ModifiesData() const { return m_bModifiesData; }
    bool UsingDifferentAllocators() const;

protected:
    IMediaSample* Copy(IMediaSample* source);
    // Not used: in-place transforms have the one-argument form.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
    bool m_bModifiesData;
};
