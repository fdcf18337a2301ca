#pragma once
// The import thread of the still list: copies each picture into a fresh
// "Still_" folder of the still folder, makes a still of the copy, waits for
// its conversion and reports LStillCreateResult values to its observer.
// Detached: it deletes itself when its run ends.
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"

namespace Varnis {

class GlyphStillList;
class LErrorFileList;
class LStillCreateResult;

class StillCreator : public SKThread {
public:
    StillCreator(const LFileList& files, GlyphStillList& stills, SKObserver* observer, bool duplicateCheck);
    ~StillCreator() override;

    // Makes, detaches and starts one; false when it cannot be made.
    static bool Launch(const LFileList& files, GlyphStillList& stills, SKObserver* observer, bool duplicateCheck);

    void run() override;

private:
    // The copy in the folder, or null; DiskFullException when the target
    // disk cannot take the file.
    LFile* copyStillFile(const LFile& picture, const LString& folder);
    bool isDuplicate(const LFile& picture);
    void notify(LStillCreateResult& result);
    void flagAllCopiesForRemoval();

    LFileList m_files;
    GlyphStillList& m_stills;
    bool m_duplicateCheck;
    SKObservable m_observable;
};

} // namespace Varnis
