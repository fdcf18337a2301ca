#pragma once
// The conversion queue of the real manager over fake materials, working in
// a folder of the test's own, its cut reports recorded. The pre-packer is
// always the scripted one; the media converter is the scripted one unless
// a test runs the suite's own.
#include <gtest/gtest.h>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "ConversionFakes.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

namespace ConversionFakes {

class QueueFixture : public ::testing::Test {
protected:
    enum class Converter { Scripted, Real };
    explicit QueueFixture(Converter converter) : m_scripted(converter == Converter::Scripted) { }

    void SetUp() override
    {
        if (m_scripted) {
            ScriptedFiltrow::config = {};
            ScriptedFiltrow::made = 0;
            m_previousFiltrow = ConverterFactories::SetFiltrow(&ScriptedFiltrow::Create);
        }
        m_previousSectora = ConverterFactories::SetSectora(&ScriptedSectora::Create);
        m_previousCache = MaterialStocker::SetCache(&cache);
        m_previousFactory = Convertible::SetManagerFactory(&CreateFileConversionManager);
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(dir.path()))));
        Convertible::CreateManager();
        Convertible::AddCutObserver(&recorder);
    }
    void TearDown() override
    {
        Convertible::RemoveCutObserver(&recorder);
        Convertible::DeleteManager();
        Convertible::SetManagerFactory(m_previousFactory);
        MaterialStocker::SetCache(m_previousCache);
        if (m_scripted) ConverterFactories::SetFiltrow(m_previousFiltrow);
        ConverterFactories::SetSectora(m_previousSectora);
    }

    TestSupport::TempDir dir;
    KeelformFakes::FakeMaterialCache cache;
    Recorder recorder;

private:
    const bool m_scripted;
    ConverterFactories::FiltrowFactory m_previousFiltrow = nullptr;
    ConverterFactories::SectoraFactory m_previousSectora = nullptr;
    MaterialCache* m_previousCache = nullptr;
    FileConversionManagerFactory m_previousFactory = nullptr;
};

} // namespace ConversionFakes
