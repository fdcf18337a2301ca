/*
 * Copies, compares and frees media types whose format block comes from CoTaskMem. The copying
 * constructors and the assignments go through Set, which drops what the object held and lets
 * CopyMediaType make a deep copy with its own format block and its own reference on pUnk.
 * FreeMediaType gives both back, so each successful copy needs one matching free. The functions at
 * the end offer the same for plain AM_MEDIA_TYPE structures.
 */
#include "MediaType.h"

#include "Com/Com.h"

#include <algorithm>
#include <cstring>

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType)
{
    InitMediaType();
    majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& source, HRESULT* phr)
{
    // Set frees the old contents first, so the fields must hold valid values before it runs.
    InitMediaType();
    HRESULT hr = Set(source);
    if (phr && FAILED(hr)) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& source) : AM_MEDIA_TYPE()
{
    InitMediaType();
    Set(source);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& source)
{
    Set(source);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& source)
{
    Set(source);
    return *this;
}

// Sample size and the compression flag take no part: two types that differ only there are equal.
bool CMediaType::operator==(const CMediaType& other) const
{
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
        cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& source)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(source));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& source)
{
    // Without this test, self-assignment would free the very block it is about to copy.
    if (&source == this) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &source);
    if (FAILED(hr)) {
        // After a failed copy pUnk holds the source's pointer with no reference taken; clearing it
        // keeps the destructor from releasing it.
        InitMediaType();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool CMediaType::IsValid() const
{
    return majortype != GUID{};
}

void CMediaType::SetSampleSize(ULONG size)
{
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

void CMediaType::SetVariableSize()
{
    bFixedSizeSamples = FALSE;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    if (!AllocFormatBuffer(length)) return false;
    std::memcpy(pbFormat, format, length);
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0) return nullptr;
    // A block of the same length is reused with its old bytes still in it.
    if (cbFormat == length) return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0) return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    // Growing from 88 to 100 bytes keeps the 88 and leaves the last 12 unset; shrinking cuts the
    // tail.
    if (pbFormat) std::memcpy(block, pbFormat, std::min(length, cbFormat));
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType()
{
    // Overwrites the pointers without freeing them, so anything owned must be released beforehand.
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const
{
    const GUID null{};
    if (partial->majortype != null && majortype != partial->majortype) return false;
    if (partial->subtype != null && subtype != partial->subtype) return false;
    // With a null format type in partial, the format block is not compared either.
    if (partial->formattype != null) {
        if (formattype != partial->formattype || cbFormat != partial->cbFormat) return false;
        if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

bool CMediaType::IsPartiallySpecified() const
{
    const GUID null{};
    return majortype == null || subtype == null || formattype == null;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (FAILED(CopyMediaType(mt, source))) {
        // Only the structure itself needs freeing: a failed copy holds neither a format block nor
        // a reference.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

// The target's old contents are overwritten, not freed, so it must own nothing on entry.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    *target = *source;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.cbFormat || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt) return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}
