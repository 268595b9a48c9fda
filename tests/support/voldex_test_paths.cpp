/*
 * Works out the build, source and scratch folders from the running program's own location and
 * hands them out as C strings. The first call of any accessor runs the search once and keeps the
 * result for the life of the process, so the pointers stay valid. Paths of built programs are
 * joined to the build folder and cached under a lock. A search that fails ends the process with a
 * message, so callers get no error to check.
 */
#include "voldex_test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace voldextest {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "voldex test paths: %s\n", what.c_str());
    std::abort();
}

struct Folders {
    std::string binary;
    std::string source;
    std::string tmp;
};

Folders Find()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        Fail("cannot read /proc/self/exe: " + error.message());
    }
    fs::path dir = self.parent_path();
    // The root folder is itself tested before the loop gives up. A program at /b/tests/x tries
    // /b/tests, then /b, then /.
    while (!fs::exists(dir / "CMakeCache.txt")) {
        if (dir == dir.root_path() || dir.empty()) {
            Fail(self.string() + " does not lie in a build folder (no CMakeCache.txt above it)");
        }
        dir = dir.parent_path();
    }
    Folders folders;
    folders.binary = dir.string();
    folders.tmp = (dir / "test-tmp").string();
    std::ifstream cache(dir / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        // Searching backwards from position 0 can match only at the line's start, which makes this
        // a prefix test.
        if (line.rfind(key, 0) == 0) {
            folders.source = line.substr(key.size());
            break;
        }
    }
    if (folders.source.empty()) {
        Fail((dir / "CMakeCache.txt").string() + " names no source folder");
    }
    return folders;
}

// Never destroyed: a test's own static objects may still ask while the process exits.
const Folders &Get()
{
    static const Folders *const folders = new Folders(Find());
    return *folders;
}

} // namespace

const char *BinaryDir()
{
    return Get().binary.c_str();
}
const char *SourceDir()
{
    return Get().source.c_str();
}
const char *TmpDir()
{
    return Get().tmp.c_str();
}

const char *BuiltProgram(const char *relative)
{
    static std::mutex lock;
    static auto *const programs = new std::map<std::string, std::string>; // node-based: texts never move
    std::lock_guard<std::mutex> hold(lock);
    // A repeated path finds its old entry and returns the same pointer as before.
    auto [it, added] = programs->try_emplace(relative);
    if (added) {
        it->second = (fs::path(BinaryDir()) / relative).string();
    }
    return it->second.c_str();
}

} // namespace voldextest
