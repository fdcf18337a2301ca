/*
 * Declares two string classes that hold their text in different ways. TString values point at a
 * counted TStringData, which several of them may share, so a change to the text has to go through
 * a buffer of its own first. TWideString shares nothing: it keeps its buffer, its length and the
 * narrow copy itself. Both offer the same comparing, searching, cutting and resource loading.
 */
#pragma once
// The toolkit's own strings: TString, narrow text (UTF-8, the system code
// page here) in a shared, reference-counted buffer with copy on write; and
// TWideString, an owning UTF-16 text with a cached narrow copy.
#include "Base/WinTypes.h"

// Constructor and destructor are private, so outside code can neither declare such a buffer as a
// local nor delete it; it gets one from Create and lets go of it with Release.
class TStringData {
public:
    static TStringData* Create(const char* text);
    void Assign(const char* text, int length);
    void Append(const char* text, int length);
    TStringData* Clone() const;
    void Reserve(int length);
    // A plain increment, not an atomic one: two threads must not copy values that share a buffer
    // at the same time without a lock.
    int AddRef() { return ++m_refs; }
    int Release();
    // Gives writable text even from a const buffer. A write shows in every TString that shares it,
    // so the count has to be 1 before writing.
    char* GetText() const { return m_text; }
    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }
    int GetRefCount() const { return m_refs; }

private:
    TStringData() = default;
    ~TStringData();
    char* m_text = nullptr;
    int m_length = 0;
    int m_capacity = 0;
    // Starts at 1, which is the maker's own reference, so the first owner does not call AddRef.
    int m_refs = 1;
};

class TString {
public:
    TString();
    TString(const char* text);
    TString(const TString& other);
    TString(UINT id, const char* defaultText);
    ~TString();

    const char* GetBuffer() const { return m_data->GetText(); }
    int GetLength() const { return m_data->GetLength(); }
    // No range check here: the caller keeps index within the text.
    const char* GetPointer(int index) const { return m_data->GetText() + index; }

    TString& operator=(const TString& other);
    TString& operator=(const char* text);
    TString& operator+=(const char* text);

    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;
    int Find(char c) const;
    int Find(const char* text) const;
    int ReverseFind(char c) const;
    int LoadString(UINT id, const char* defaultText = nullptr);
    TString Left(int n) const;
    TString Right(int n) const;

    // For tests: the buffer this value shares.
    const TStringData* GetData() const { return m_data; }

private:
    void makeUnique();
    TStringData* m_data;
};

bool operator<(const TString& a, const TString& b);
bool operator<(const TString& a, const char* b);
bool operator<(const char* a, const TString& b);
TString operator+(const TString& a, const TString& b);
TString operator+(const TString& a, const char* b);
TString operator+(const char* a, const TString& b);

class TWideString {
public:
    TWideString();
    TWideString(const char16_t* text);
    TWideString(const TWideString& other);
    TWideString(UINT id, const char16_t* defaultText);
    // Explicit, so narrow text never turns into a TWideString unasked, for example in a
    // comparison.
    explicit TWideString(const char* narrow);
    ~TWideString();

    TWideString& operator=(const TWideString& other);
    TWideString& operator=(const char16_t* text); // null leaves the text as it is
    TWideString& operator=(const char* narrow);
    void Append(const char16_t* text);

    int Compare(const char16_t* text) const;
    int CompareNoCase(const char16_t* text) const;
    int Find(char16_t c) const;
    int Find(const char16_t* text) const;
    int ReverseFind(char16_t c) const;
    int LoadString(UINT id, const char16_t* defaultText = nullptr);
    TWideString Left(int n) const;
    TWideString Right(int n) const;
    // The text in the system code page, valid until the next call or the
    // string's end.
    const char* GetNarrow();

    const char16_t* GetText() const { return m_text; }
    int GetLength() const { return m_length; }
    const char16_t* GetPointer(int index) const { return m_text + index; }

private:
    void assign(const char16_t* text, int length);
    char16_t* m_text;
    int m_length;
    char* m_narrow;
};

bool operator<(const TWideString& a, const TWideString& b);
bool operator<(const TWideString& a, const char16_t* b);
bool operator<(const char16_t* a, const TWideString& b);
TWideString operator+(const TWideString& a, const TWideString& b);
TWideString operator+(const TWideString& a, const char16_t* b);
TWideString operator+(const char16_t* a, const TWideString& b);
