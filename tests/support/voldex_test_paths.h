// voldex_test_paths.h - where the test programs and benchmarks find the clone, the build folder and
// the programs built there. Found at run time from the running program's own place in the build
// folder, so no folder is compiled in and the compiler cache serves any clone, wherever it lies.
#pragma once

namespace voldextest {

// The build folder: the nearest folder above the running program that holds CMakeCache.txt.
const char *BinaryDir();
// The clone's top folder, as that build folder was configured from.
const char *SourceDir();
// The tests' scratch folder, test-tmp in the build folder.
const char *TmpDir();
// A program built in the build folder, by its path there ("tools/recorder-sim/recorder-sim");
// the returned text lives as long as the process.
const char *BuiltProgram(const char *relative);

} // namespace voldextest

#define VOLDEX_SOURCE_DIR (::voldextest::SourceDir())
#define VOLDEX_BINARY_DIR (::voldextest::BinaryDir())
#define VOLDEX_TEST_TMPDIR (::voldextest::TmpDir())
