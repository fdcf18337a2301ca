#pragma once
// Shared by the format classes (not published): where the bytes of a
// recorded picture source come from, and how a picture file is written.
#include <cstddef>
#include <functional>
#include <string>

#include "Base/WinTypes.h"

class TImage;

// A whole file mapped read-only; empty when it cannot be opened, is not a
// regular file, or is empty. A file about to be read through is mapped with
// its pages brought in at once, which costs far less than faulting them in
// one by one.
class TMappedFile {
public:
    explicit TMappedFile(const char* path, bool readThrough = false);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    bool IsOpen() const { return m_open; }
    const BYTE* GetData() const { return static_cast<const BYTE*>(m_data); }
    std::size_t GetSize() const { return m_size; }

private:
    bool m_open = false;
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

struct TByteSpan {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// The part of a mapped file that a recorded offset and length name: from the
// offset, length bytes, or to the end when the length is 0; clamped to the
// bytes that follow the offset.
TByteSpan FilePart(const TMappedFile& file, std::uintptr_t offset, DWORD length);

enum class TSourceKind { Memory, Resource, File };
using TSourceOperation = std::function<HRESULT(TSourceKind kind, TByteSpan bytes)>;

// Runs an operation of a format class over the recorded source in the
// order every format shares: a memory block alone when one was given;
// otherwise the resource of that type (by id, else by the name), whose
// success ends the search; otherwise the file named, whose result replaces
// the resource's once the file opens.
// readThrough: the operation decodes the whole file (not only its header).
HRESULT WithPictureSource(const TImage& picture, const char* resourceType, const TSourceOperation& operation,
                          bool readThrough = false);

// A picture file written beside its target and renamed over it on Commit,
// so that a failed save leaves any earlier file as it was. A target that
// exists and is read-only, or is a folder, is refused by Begin.
class TAtomicFile {
public:
    TAtomicFile() = default;
    ~TAtomicFile(); // an uncommitted file is removed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Begin(const char* path);
    int GetDescriptor() const { return m_fd; }
    const std::string& GetTemporaryPath() const { return m_temporary; }
    // Writes everything or reports false.
    bool Write(const void* data, std::size_t size);
    // Flushes, closes and renames; false leaves the target untouched.
    bool Commit();

private:
    void discard();
    int m_fd = -1;
    std::string m_target;
    std::string m_temporary;
    unsigned m_keepMode = 0;
    bool m_hasMode = false;
};
