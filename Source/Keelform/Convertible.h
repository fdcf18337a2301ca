#pragma once
// The process-wide conversion queue as the disc model reaches it. Every
// glyph that converts files derives from Convertible and queues its work
// through the static operations; they forward to the one
// FileConversionManager of the process, which the media-materials package
// provides through the factory installed with SetManagerFactory. The
// manager runs its tasks on a queue thread of its own and reports finished
// conversions back to the target glyph on that thread.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "VarnisKit/LQltUtility.h"

class SKObserver;

namespace Varnis {

class GlyphVideo;
class GlyphAudio;
class GlyphStillList;

// A queued task; owned by the manager, never touched by the model. The
// queue's worker runs it and, for a task that ends later, waits for its
// converter's report; the defaults suit a task that has nothing to run.
class KEELFORM_API FileConversionTask {
public:
    virtual ~FileConversionTask();
    // -1 failed, 0 running (its converter reports the end), 1 finished.
    virtual int Run();
    // Asks a running task to stop.
    virtual void Abort();
    // After a successful end, to apply the result.
    virtual void OnFinished();
    // After an error or an abort.
    virtual void OnFailed();
};

class KEELFORM_API FileConversionManager {
public:
    FileConversionManager() = default;
    FileConversionManager(const FileConversionManager&) = delete;
    FileConversionManager& operator=(const FileConversionManager&) = delete;
    // Ends the queue thread.
    virtual ~FileConversionManager();

    // The observer's update(source, argument) is called on the queue thread
    // for the events of every task.
    virtual void AddCutObserver(SKObserver* observer) = 0;
    virtual void RemoveCutObserver(SKObserver* observer) = 0;
    // Each answers the queued task, or null when none could be made. A
    // conversion ends by calling the target's SetConvertedFile with the
    // produced file on the queue thread; a material that already holds a
    // file of the wanted kind is reported at once.
    virtual FileConversionTask* AddVideoConversionTask(const LFile& file, LVideoFormat from, LVideoFormat to,
                                                       std::uint32_t videoBitRate, GlyphVideo* target) = 0;
    virtual FileConversionTask* AddAudioConversionTask(const LFile& file, LAudioFormat from, LAudioFormat to,
                                                       GlyphAudio* target) = 0;
    virtual FileConversionTask* AddPrepackageTask(const LFile& file, bool flag) = 0;
    // An empty task that succeeds at once: a completion mark behind others.
    virtual FileConversionTask* AddNoConversionTask() = 0;
    // Encodes the pictures of the still list into a video of the kind.
    virtual FileConversionTask* AddEncodeToMpegTask(GlyphStillList* stills, LVideoFormat target) = 0;
    // Aborts the running task.
    virtual int AbortConversion() = 0;
    // Blocks until the queue is empty and its current task has ended.
    virtual void WaitForConversion() = 0;
    // Holds the queue, empties it and aborts the running task.
    virtual int StopConversion() = 0;
    // Lets queued tasks run.
    virtual int StartConversion() = 0;
};

using FileConversionManagerFactory = FileConversionManager* (*)();

class KEELFORM_API Convertible {
public:
    Convertible() = default;
    Convertible(const Convertible&) = default;
    Convertible& operator=(const Convertible&) = default;
    virtual ~Convertible();

    // Installs what CreateManager makes and answers the factory installed
    // before. Without a factory CreateManager makes nothing.
    static FileConversionManagerFactory SetManagerFactory(FileConversionManagerFactory factory);

    // The structure manager makes the manager once and deletes it at its end.
    static void CreateManager();
    static void DeleteManager();
    static bool HasManager();

    // A null observer throws NullPointerException
    // "FileConversionManager::AddCutObserver".
    static void AddCutObserver(SKObserver* observer);
    static void RemoveCutObserver(SKObserver* observer);

    // The adding operations throw NullPointerException
    // "Convertible::getManager" while there is no manager.
    static FileConversionTask* AddVideoConversionTask(const LFile& file, LVideoFormat from, LVideoFormat to,
                                                      std::uint32_t videoBitRate, GlyphVideo* target);
    static FileConversionTask* AddAudioConversionTask(const LFile& file, LAudioFormat from, LAudioFormat to,
                                                      GlyphAudio* target);
    static FileConversionTask* AddPrepackageTask(const LFile& file, bool flag);
    static FileConversionTask* AddNoConversionTask();
    static FileConversionTask* AddEncodeToMpegTask(GlyphStillList* stills, LVideoFormat target);

    // Without a manager these answer 0 (Wait returns at once).
    static int AbortConversion();
    static void WaitForConversion();
    static int StopConversion();
    static int StartConversion();

private:
    static FileConversionManager* getManager();
};

} // namespace Varnis
