#pragma once

namespace testing_support {

// The shim failing_sync_shim (failing_sync.cpp), preloaded into the program, makes every
// fsync fail with EIO while the file this variable names exists.
inline constexpr const char* kFailingSyncVariable = "SCRIBOMATA_TEST_FAILING_SYNC";

}  // namespace testing_support
