#pragma once
// The real peers that interop tests run against (ffmpeg, rtmpdump, nginx-rtmp, …).
// scripts/setup-deps installs every one of them, so a missing one is a broken machine, not a
// reason to pass: the test fails at once and says which package to install.
//
//   std::string ffmpeg;
//   ASSERT_TRUE(quillo::test::installed("ffmpeg", "ffmpeg", &ffmpeg));

#include "support/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quillo::test {

// The program `tool` on the PATH (its path into `path`, if given), or a failure naming the
// Debian package that brings it.
inline ::testing::AssertionResult installed(const std::string& tool, const std::string& package, std::string* path = nullptr)
{
    const std::string found = findExecutable(tool);
    if (found.empty())
        return ::testing::AssertionFailure()
            << tool << " is not installed: run scripts/setup-deps (Debian package " << package << ")";
    if (path)
        *path = found;
    return ::testing::AssertionSuccess();
}

// A file a peer needs (a module, a plugin), with the same kind of message.
inline ::testing::AssertionResult installedFile(const std::string& file, const std::string& package)
{
    if (!std::filesystem::exists(file))
        return ::testing::AssertionFailure() << file << " is missing: run scripts/setup-deps (Debian package " << package << ")";
    return ::testing::AssertionSuccess();
}

} // namespace quillo::test
