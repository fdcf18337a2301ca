/*
 * Declares the frame of a filter with one input pin and one output pin, split over three classes.
 * Each pin keeps a pointer to the filter, and the filter keeps pointers to both pins. Many of the
 * pins' overrides have a counterpart of the same name on the filter, where a PIN_DIRECTION
 * argument tells which pin is meant when both have the event. A derived class has to supply the
 * five pure virtual methods; the inline hooks let it step in elsewhere.
 */
#pragma once
// CTransformFilter: one input, one output, each sample transformed into a
// new buffer of the output's allocator. The output answers IMediaSeeking and
// IMediaPosition by passing them upstream; quality messages from downstream
// go to AlterQuality first and upstream when it declines them (S_FALSE).
#include "BaseClasses.h"
#include "MediaGraphExport.h"

class CTransformFilter;

class MEDIAGRAPH_API CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR name);
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT CheckStreaming() override;
    const CMediaType& MediaType() const { return m_mt; }

protected:
    // A plain pointer does not keep the filter alive, so the filter has to outlive the pin.
    CTransformFilter* m_pTransformFilter;
};

class MEDIAGRAPH_API CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR name);
    ~CTransformOutputPin() override;
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Notify(IBaseFilter* sender, Quality q) override;
    const CMediaType& MediaType() const { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
    // Null until then, so code that uses it has to allow for that.
    CPosPassThru* m_pPosition = nullptr; // made on first request
};

class MEDIAGRAPH_API CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // What a transform provides.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    // Judges the two types as a pair, where CheckInputType has only the input's to go by.
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    // An allocator may grant less than it was asked for, so an implementation has to check the
    // actual properties that SetProperties reports.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* mt) = 0;

    // Hooks with defaults.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    // An override that has dealt with the message must return something other than S_FALSE, or the
    // message goes upstream as well.
    virtual HRESULT AlterQuality(Quality) { return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // By COM's rule the sample handed back through out carries a reference that the caller has to
    // release.
    virtual HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

    // Both accessors return the member as it stands: null before the pin exists, and with no
    // reference added.
    CTransformInputPin* InputPin() const { return m_pInput; }
    CTransformOutputPin* OutputPin() const { return m_pOutput; }
    CCritSec& ReceiveLock() { return m_csReceive; }

protected:
    // Code that needs both locks has to take them in the same order everywhere, or two threads can
    // deadlock.
    CCritSec m_csFilter; // state and pins
    CCritSec m_csReceive; // the streaming path
    bool m_bEOSDelivered = false;
    bool m_bSampleSkipped = false;
    bool m_bQualityChanged = false;
    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;
};
