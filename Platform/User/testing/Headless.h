#pragma once
// Fixtures for tests of the windowing layer and of everything drawn through
// it: a headless screen, a virtual clock, a clean script, idle failures as
// test failures, and pictures compared with reference PNGs.
#include <gtest/gtest.h>

#include <string>

#include "User/UserBackend.h"

namespace Discaro::User::Testing {

// Compares the window's pixels (the screen's for a null window) with
// `folder`/<name>.png pixel for pixel. DISCARO_UPDATE_REFERENCES=1 rewrites
// the reference; a mismatch leaves <name>.actual.png and <name>.diff.png in
// the temporary folder the program started with ($TMPDIR, else /tmp) and
// names them.
void ExpectMatchesReference(HWND window, const std::string& folder, const std::string& name);

// Reads a PNG into 0x00RRGGBB pixels; false when it cannot.
bool ReadPng(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height);

// A 1024 x 768 headless screen, the test fontconfig (testing/fonts.conf),
// virtual time from 1000, an empty script; a
// loop going idle with nothing to do fails the test. Windows left over are
// destroyed after each test.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace Discaro::User::Testing
