// Networks of named namespaces for tests: the netns-topo tool as a keeper process, commands and
// servers run inside, and threads moved in and out.
#include "netns_topology.h"

#include "voldex_test_paths.h"

#include <atomic>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace netns {

namespace {

constexpr const char *kIp = "/usr/sbin/ip";
constexpr const char *kNetnsDir = "/run/netns/";
constexpr auto kUpTimeout = std::chrono::seconds(60); // building waits on ip and nft under load
constexpr auto kDownGrace = std::chrono::seconds(30); // the keeper removing what it made

std::atomic<unsigned> g_counter{0};

} // namespace

const char *ToolPath()
{
    // Static, so the string is built once and the returned pointer stays valid after the call.
    static const std::string path = std::string(VOLDEX_SOURCE_DIR) + "/tools/netns-topo/netns-topo";
    return path.c_str();
}

std::string Unavailable()
{
    if (geteuid() != 0) {
        return "needs root to make network namespaces (CI runs these tests as root)";
    }
    return "";
}

int RunProgram(const std::vector<std::string> &argv, std::string *out)
{
    // -1 stands for a program that was never started; *out is then left as it was.
    if (argv.empty()) {
        return -1;
    }
    sim::SimProcess proc;
    if (!proc.Spawn(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()))) {
        return -1;
    }
    const int status = proc.Wait();
    if (out != nullptr) {
        out->clear();
        for (const std::string &line : proc.Lines()) {
            *out += line + "\n";
        }
    }
    return status;
}

// With tag "topott", process 1234 and the first topology of the process, the prefix is
// "topott1234n0" and Name("a") gives "topott1234n0-a". The atomic counter keeps prefixes apart
// even when threads make topologies at the same time.
Topology::Topology(const std::string &tag)
    : prefix_(tag + std::to_string(getpid()) + "n" + std::to_string(g_counter.fetch_add(1)))
{}

Topology::~Topology()
{
    Down();
}

bool Topology::Up(const std::string &spec)
{
    // keeper_ has to outlive this call: the network stands as long as that process runs, and
    // stopping it in Down() is what removes the namespaces.
    return keeper_.Start(ToolPath(), {"up", "--prefix", prefix_, "--spec", spec}, kUpTimeout);
}

void Topology::Down()
{
    // Runs again from the destructor after an explicit Down(), so stopping an already stopped
    // keeper_ must stay harmless.
    keeper_.Stop(kDownGrace);
}

std::string Topology::Name(const std::string &shortName) const
{
    return prefix_ + "-" + shortName;
}

int Topology::Run(const std::string &shortName, const std::vector<std::string> &command, std::string *out) const
{
    std::vector<std::string> argv = {kIp, "netns", "exec", Name(shortName)};
    argv.insert(argv.end(), command.begin(), command.end());
    return RunProgram(argv, out);
}

bool Topology::Spawn(sim::SimProcess &proc, const std::string &shortName, const std::string &program,
                     const std::vector<std::string> &args) const
{
    // Unlike in Run(), the list starts after the program, because SimProcess takes kIp as a
    // separate argument.
    std::vector<std::string> argv = {"netns", "exec", Name(shortName), program};
    argv.insert(argv.end(), args.begin(), args.end());
    return proc.Spawn(kIp, argv);
}

bool Topology::Start(sim::SimProcess &proc, const std::string &shortName, const std::string &program,
                     const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = {"netns", "exec", Name(shortName), program};
    argv.insert(argv.end(), args.begin(), args.end());
    return proc.Start(kIp, argv);
}

ScopedNetns::ScopedNetns(const std::string &fullName)
{
    // setns() moves only the calling thread, so the way back is taken from thread-self; /proc/self
    // would name the main thread's namespace.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0) {
        return;
    }
    int target = open((kNetnsDir + fullName).c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) {
        return;
    }
    // Once the thread has joined, the namespace no longer depends on this descriptor. If the move
    // fails, the thread is still at home and entered_ stays false.
    entered_ = setns(target, CLONE_NEWNET) == 0;
    close(target);
}

ScopedNetns::~ScopedNetns()
{
    // Must run on the thread that constructed the object, since setns() acts on the caller. home_
    // is closed only after the return, which needs it.
    if (entered_) {
        (void)setns(home_, CLONE_NEWNET);
    }
    if (home_ >= 0) {
        close(home_);
    }
}

} // namespace netns
