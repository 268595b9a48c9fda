// netns_topology.h - networks of named namespaces for tests, made by the netns-topo tool.
//
// A Topology starts the tool with a description (see tools/netns-topo/netns-topo: ns, link, addr,
// route, forward, nft, run), waits until the network stands, and removes it in Down() or its
// destructor. The tool also removes it when this process ends in any other way (a failed
// assertion, a crash, SIGKILL). Namespace names carry a tag, this process's id and a counter, so
// that tests running side by side never meet.
//
// Making namespaces needs root: a test calls Unavailable() first and skips with the reason it
// gives. Everything else the tool needs (ip, nft, python3) is installed by the bootstrap, so a
// missing tool makes Up() fail rather than the test skip.
#ifndef NETNS_TOPOLOGY_H
#define NETNS_TOPOLOGY_H

#include <string>
#include <vector>

#include "sim_process.h"

namespace netns {

// Why this process cannot make namespaces ("needs root ..."), or "" when it can.
std::string Unavailable();

// In a GoogleTest test: skips it, with the reason, when this process cannot make namespaces.
#define NETNS_SKIP_WITHOUT_NAMESPACES()                    \
    do {                                                   \
        const std::string netnsWhy = netns::Unavailable(); \
        if (!netnsWhy.empty()) {                           \
            GTEST_SKIP() << netnsWhy;                      \
        }                                                  \
    } while (0)

class Topology {
public:
    // Namespace names are "<tag><pid>n<k>-<short name>".
    explicit Topology(const std::string &tag);
    ~Topology();
    Topology(const Topology &) = delete;
    Topology &operator=(const Topology &) = delete;

    // Builds the network of the description; false (the tool's reason on standard error) when
    // a statement fails, with nothing left behind.
    bool Up(const std::string &spec);
    // Kills every process inside the namespaces and deletes them.
    void Down();

    // The full name of the namespace with this short name.
    std::string Name(const std::string &shortName) const;
    const std::string &Prefix() const { return prefix_; }

    // Runs a command inside a namespace and waits for it: its exit status as waitpid() gives
    // it (0 for success), its standard output in *out when wanted.
    int Run(const std::string &shortName, const std::vector<std::string> &command, std::string *out = nullptr) const;
    // Starts a long-running program (a server) inside a namespace; proc.Stop() ends it.
    bool Spawn(sim::SimProcess &proc, const std::string &shortName, const std::string &program,
               const std::vector<std::string> &args) const;
    // The same for a server that prints "ready" once it serves: returns after that line.
    bool Start(sim::SimProcess &proc, const std::string &shortName, const std::string &program,
               const std::vector<std::string> &args) const;

private:
    std::string prefix_;
    sim::SimProcess keeper_;
};

// Moves the calling thread into a namespace (by full name) until destroyed; threads it starts in
// the meantime start there too. Ok() is false when the move failed.
class ScopedNetns {
public:
    explicit ScopedNetns(const std::string &fullName);
    ~ScopedNetns();
    ScopedNetns(const ScopedNetns &) = delete;
    ScopedNetns &operator=(const ScopedNetns &) = delete;
    bool Ok() const { return entered_; }

private:
    int home_ = -1;
    bool entered_ = false;
};

// Runs a program (full path) and waits for it: its exit status as waitpid() gives it, its
// standard output (as lines) in *out when wanted.
int RunProgram(const std::vector<std::string> &argv, std::string *out = nullptr);

// The netns-topo tool.
const char *ToolPath();

} // namespace netns

#endif // NETNS_TOPOLOGY_H
