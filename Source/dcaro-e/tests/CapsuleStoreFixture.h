#pragma once
// Recorder capsules for the material screens' tests: a folder of capsules
// (NTSC DVD streams made by ffmpeg, index data made here) served in this
// process by the capsule store's classes, and the real capsule manager over
// them, seen by a recorder (which can hold the worker at its first
// progress report).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Com/Com.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Orvelle/testing/CapsuleRecorder.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Vidhaven/CapsuleStore.h"
#include "Vidhaven/VhCapsule.h"

namespace CapsuleTest {

using Varnis::LOrvelleAsyncProperty;

// The store's capsules.
enum : unsigned {
    EVENING = 1, // MPEG-2, on this PC
    MORNING = 2, // MPEG-2, on this PC
    LIVE = 3, // still being recorded
    REMOTE = 4, // MPEG-2, copied into the work folder
    OLD = 5, // MPEG-1, on this PC
};

using Varnis::Testing::Recorder;
using Varnis::Testing::Seen;

class CapsuleStore {
public:
    // Under root (a test's scratch folder): the store and the work folder.
    explicit CapsuleStore(const std::string& root) : m_store(root + "/store"), m_work(root + "/work")
    {
        std::filesystem::create_directories(m_store);
        std::filesystem::create_directories(m_work);
        const std::string ntsc = m_store + "/1.mpg";
        made = TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=3 "
                                "-f lavfi -i sine=duration=3 -target ntsc-dvd -y '" + ntsc + "'") == 0 &&
               TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x240:rate=30000/1001:duration=3 "
                                "-c:v mpeg1video -f mpeg -y '" + m_store + "/5.mpg'") == 0;
        if (!made) return;
        for (unsigned n : {MORNING, LIVE, REMOTE})
            std::filesystem::copy_file(ntsc, m_store + "/" + std::to_string(n) + ".mpg");
        for (unsigned n : {EVENING, MORNING, LIVE, REMOTE, OLD}) WriteIndex(n);
        Info(EVENING, "title=Evening news\nmpeg=2\nlocal=1\ndurationMs=3000\n");
        Info(MORNING, "title=Morning show\nmpeg=2\nlocal=1\ndurationMs=3000\n");
        Info(LIVE, "title=Live\nmpeg=2\nlocal=1\ndurationMs=3000\nisRecording=1\n");
        Info(REMOTE, "title=Far away\nmpeg=2\nlocal=0\ndurationMs=3000\n");
        Info(OLD, "title=Old film\nmpeg=1\nlocal=1\ndurationMs=3000\n");
        Discaro::Vidhaven::SetStoreFolderForTesting(m_store);
        m_access = std::make_unique<Discaro::Com::ProcessClass>(CLSID_VhCapsuleAccess,
                                                                 &Discaro::Vidhaven::CreateCapsuleAccess);
        m_catalog = std::make_unique<Discaro::Com::ProcessClass>(CLSID_VhCapsuleCatalog,
                                                                  &Discaro::Vidhaven::CreateCapsuleCatalog);
        Varnis::LUnique::GetInstance()->SetWorkFolder(
            Varnis::LFolder(Varnis::LString(Discaro::Text::Utf8ToUtf16(m_work + "/"))));
        manager = Varnis::CreateOrvelleManager();
        if (manager) manager->AddObserver(&recorder);
    }
    ~CapsuleStore()
    {
        if (manager) {
            manager->RemoveObserver(&recorder);
            manager->Release();
        }
        m_catalog.reset();
        m_access.reset();
        Discaro::Vidhaven::SetStoreFolderForTesting("");
    }
    bool Ready() const { return made && manager && m_access && m_access->Registered() && m_catalog->Registered(); }

    bool made = false;
    Varnis::ILOrvelleManager* manager = nullptr;
    Recorder recorder;

private:
    void Info(unsigned number, const std::string& lines)
    {
        std::ofstream(m_store + "/" + std::to_string(number) + ".info") << lines;
    }
    // The index data: the 328-byte header and one record at position 0.
    void WriteIndex(unsigned number)
    {
        std::string bytes(328 + 7220, '\0');
        std::memcpy(bytes.data(), "SSix", 4);
        const std::uint32_t count = 1;
        const std::uint32_t rate = 8000;
        std::memcpy(bytes.data() + 16, &count, 4);
        bytes[40] = 0x40;
        std::memcpy(bytes.data() + 52, &rate, 4);
        bytes[328 + 6] = 1;
        std::ofstream(m_store + "/" + std::to_string(number) + ".ssx", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_store;
    std::string m_work;
    std::unique_ptr<Discaro::Com::ProcessClass> m_access;
    std::unique_ptr<Discaro::Com::ProcessClass> m_catalog;
};

} // namespace CapsuleTest
