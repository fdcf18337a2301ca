#pragma once
// The writer screen's tests: a hub of test packages, the program's
// resources, every write-road box answered by a script (by string id, in
// turn) and recorded, and mains power unless a test says otherwise.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "WriterTestHub.h"
#include "User/testing/Headless.h"
#include "dcaro-e/DvdWriteFunction.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace WriterTest {

class WriterScreenFixture : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The string ids of the boxes shown so far.
    std::vector<UINT> BoxIds() const;
    void OnBattery(bool battery);

    SettableKitHost kitHost;
    std::unique_ptr<WriterTestHub> hub;
    std::vector<Varnis::WriteBox> boxes;
    // Answers by string id, used in turn; the last one stays. Without one:
    // Warning IDOK, OK/Cancel IDOK, Yes/No IDYES, Cancel IDCANCEL.
    std::map<UINT, std::deque<INT_PTR>> answers;
    // Runs inside every box, before it answers.
    std::function<void(const Varnis::WriteBox&)> duringBox;
};

} // namespace WriterTest
