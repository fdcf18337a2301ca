#pragma once
// The build threads (private to the package): the common run copies,
// checks, derives IFOML, runs the specific build, removes its work files and
// sends the end notification, after which it deletes nothing but a failed
// check's verdict; the image build hands the folder to the DVD
// build server, the preview feeds the multiplexer.
#include <libxml/tree.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "BuildEventConverter.h"
#include "BuildServerStart.h"
#include "Com/Stream.h"
#include "MirelStager/MirelCall.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"

namespace Varnis {

// The names of the files directly in a folder.
std::set<std::string> FileNamesIn(const LString& folder);

// Takes the output folder for one build (an advisory lock on the folder,
// which every build of every process takes): the descriptor to hold while
// the build runs, -1 when the folder can be neither made nor opened. A
// folder that is not there yet is made first, so that two builds into one
// new folder meet at its lock before either writes anything. Throws
// IllegalStateException naming the folder when another build holds it.
int LockOutputFolder(const LFolder& output, const char* where);

class DvdImageBuildThreadBase : public SKThread {
public:
    // Takes its own LFile on the copy (deleted on release) and the stream
    // holding the marshalled callback. existing: the files that stood in
    // the output folder before the build; a failed build never deletes them.
    DvdImageBuildThreadBase(const LFile& dvdmlCopy, IStream* callbackStream,
                            std::shared_ptr<BuildEventConverter> converter, std::set<std::string> existing);
    ~DvdImageBuildThreadBase() override;

    void run() override;
    // Before the check: what the specific build may begin ahead of it.
    virtual void Begin() { }
    virtual int Build(const LFolder& output, IMirelCall* callback) = 0;
    // After the specific build, or in its place when an earlier stage
    // failed, before the end is sent.
    virtual void End() { }
    // The output folder's lock (LockOutputFolder), given up right before
    // the end is sent.
    void HoldFolderLock(int fd);

protected:
    BuildEventConverter& Converter() { return *m_converter; }
    const LFile* Ifoml() const { return m_ifoml; }

private:
    // spare: a work file's name ("/name") that stays.
    void Cleanup(const LString& output, const char16_t* spare = nullptr);
    void RemoveWorkFiles(const LString& output, const char16_t* spare);
    // Deletes the IFOML and the DVDML copy (each flagged) and forgets them.
    void ReleaseCopies();
    void KeepDvdmlCopy();
    void RemoveVerdict(const LString& output);
    void ReleaseFolder();
    // The files directly in the folder that the build made.
    void DeleteMadeFiles(const LString& output);

    LFile* m_dvdmlCopy = nullptr;
    LFile* m_ifoml = nullptr;
    LFileList m_workFiles;
    IStream* m_callbackStream = nullptr;
    std::shared_ptr<BuildEventConverter> m_converter;
    std::set<std::string> m_existing;
    int m_folderLock = -1;
};

class WriteImageBuildThread : public DvdImageBuildThreadBase {
public:
    WriteImageBuildThread(const LFile& dvdmlCopy, IStream* callbackStream,
                          std::shared_ptr<BuildEventConverter> converter, std::set<std::string> existing,
                          std::shared_ptr<std::atomic<bool>> aborted,
                          std::unique_ptr<BuildServerStart> serverStart = nullptr);
    // Starts the build server (unless one was started for this build
    // before), whose start then overlaps the check and the derivation.
    void Begin() override;
    // 0, 2 or 5 (only when the user aborted).
    int Build(const LFolder& output, IMirelCall* callback) override;
    // Lets go of a server the build never called.
    void End() override;

private:
    std::shared_ptr<std::atomic<bool>> m_aborted;
    std::unique_ptr<BuildServerStart> m_serverStart;
};

class PreviewImageBuildThread : public DvdImageBuildThreadBase {
public:
    PreviewImageBuildThread(const LFile& dvdmlCopy, IStream* callbackStream,
                            std::shared_ptr<BuildEventConverter> converter, std::set<std::string> existing);
    // 0, 2 or 6.
    int Build(const LFolder& output, IMirelCall* callback) override;
};

// The preview feed with its two steps (16, 17); 0 or 2.
int MuxPreviewImage(xmlDoc* ifoml, BuildEventConverter& converter);

} // namespace Varnis
