// The namespace tool: a description becomes namespaces with links, addresses, routes and nftables
// rules; a bad description leaves nothing behind; the network goes away with its owner, also
// when the owner is killed. What a rule logs to a netlink group is read back packet by packet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netns_capture.h"
#include "netns_topology.h"

namespace {

using namespace std::chrono_literals;

bool NamespaceExists(const std::string &name)
{
    struct stat st;
    return stat(("/run/netns/" + name).c_str(), &st) == 0;
}

// Waits (bounded) until none of the namespaces exists any more.
bool AllGone(const std::vector<std::string> &names)
{
    for (int i = 0; i < 300; ++i) {
        bool any = false;
        for (const std::string &n : names) {
            any = any || NamespaceExists(n);
        }
        if (!any) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Waits (bounded) until the process runs inside the namespace.
bool InNamespace(pid_t pid, const std::string &name)
{
    struct stat ns;
    if (stat(("/run/netns/" + name).c_str(), &ns) != 0) {
        return false;
    }
    for (int i = 0; i < 300; ++i) {
        struct stat own;
        if (stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), &own) == 0 && own.st_ino == ns.st_ino) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A UDP datagram from one namespace's socket reaches a socket in another one.
bool DatagramPasses(const netns::Topology &net, const std::string &from, const std::string &to, const char *toAddr)
{
    int rx;
    {
        netns::ScopedNetns in(net.Name(to));
        if (!in.Ok()) {
            return false;
        }
        rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, toAddr, &a.sin_addr);
    bool ok = bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    getsockname(rx, reinterpret_cast<sockaddr *>(&a), &len);
    int tx;
    {
        netns::ScopedNetns in(net.Name(from));
        tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ok = ok && sendto(tx, "x", 1, 0, reinterpret_cast<sockaddr *>(&a), sizeof a) == 1;
    pollfd p{rx, POLLIN, 0};
    ok = ok && poll(&p, 1, 5000) == 1;
    close(tx);
    close(rx);
    return ok;
}

TEST(NetnsTopology, DescriptionBecomesARoutedNetworkWithRules)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("topott");
    EXPECT_NE(std::string::npos, net.Prefix().find(std::to_string(getpid())));
    ASSERT_TRUE(net.Up(R"(# two hops
ns a r b
link a r 10.7.1.2/24 10.7.1.1/24
link r:out b:in 10.7.2.1/24 \
     10.7.2.2/24
addr b in 10.7.2.3/24
route a default via 10.7.1.1
route b 10.7.1.0/24 via 10.7.2.1
forward r
nft r add table inet f
nft r add chain inet f gate { type filter hook forward priority 0 ; }
nft r add rule inet f gate udp dport 9 counter drop
run b sysctl -qw net.ipv4.ip_forward=0
)"));
    for (const char *n : {"a", "r", "b"}) {
        EXPECT_TRUE(NamespaceExists(net.Name(n))) << n;
    }
    EXPECT_TRUE(DatagramPasses(net, "a", "b", "10.7.2.3")); // through the router, to the extra address
    std::string rules;
    ASSERT_EQ(0, net.Run("r", {"/usr/sbin/nft", "list", "ruleset"}, &rules));
    EXPECT_NE(std::string::npos, rules.find("udp dport 9")) << rules;
    std::string links;
    ASSERT_EQ(0, net.Run("b", {"/usr/sbin/ip", "-o", "link"}, &links));
    EXPECT_NE(std::string::npos, links.find(" in@")) << links; // the interface name the description gave

    std::vector<std::string> names = {net.Name("a"), net.Name("r"), net.Name("b")};
    net.Down();
    for (const std::string &n : names) {
        EXPECT_FALSE(NamespaceExists(n)) << n;
    }
}

// A router that drops and logs UDP to port 9: the dropped datagram is read back with the rule's
// prefix, its addresses, ports and bytes; a datagram that passed is not in the log.
TEST(NetnsTopology, RuleLogHoldsWhatARuleDropped)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("topotl");
    ASSERT_TRUE(net.Up(R"(ns a r b
link a r 10.7.4.2/24 10.7.4.1/24
link r b 10.7.5.1/24 10.7.5.2/24
route a default via 10.7.4.1
route b default via 10.7.5.1
forward r
nft r add table inet f
nft r add chain inet f gate { type filter hook forward priority 0 ; }
nft r add rule inet f gate udp dport 9 log prefix "lost" group 7 drop
)"));
    const netns::RuleLog log(net.Name("r"), 7);
    ASSERT_TRUE(log.Ok());
    int tx;
    {
        netns::ScopedNetns in(net.Name("a"));
        tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    struct Case {
        uint16_t port;
        const char *bytes;
        bool dropped;
    };
    const Case cases[] = {{10, "passes", false}, {9, "dropped", true}};
    for (const Case &c : cases) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(c.port);
        inet_pton(AF_INET, "10.7.5.2", &to.sin_addr);
        ASSERT_EQ(static_cast<ssize_t>(strlen(c.bytes)),
                  sendto(tx, c.bytes, strlen(c.bytes), 0, reinterpret_cast<sockaddr *>(&to), sizeof to));
    }
    close(tx);
    ASSERT_TRUE(log.WaitFor([](const auto &packets) { return !packets.empty(); }));
    const std::vector<netns::CapturedDatagram> packets = log.Datagrams();
    ASSERT_EQ(1u, packets.size());
    EXPECT_EQ("lost", packets[0].prefix);
    EXPECT_EQ(IPPROTO_UDP, packets[0].protocol);
    EXPECT_EQ("10.7.4.2", packets[0].SourceText());
    EXPECT_EQ("10.7.5.2", packets[0].DestinationText());
    EXPECT_EQ(9, packets[0].destinationPort);
    EXPECT_EQ("dropped", packets[0].payload);
    EXPECT_GT(packets[0].timeNs, 0);
}

TEST(NetnsTopology, FailedDescriptionLeavesNothingBehind)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    struct Case {
        const char *name;
        const char *spec;
    };
    const Case cases[] = {
        {"UnknownStatement", "ns a b\nbridge a b\n"},
        {"UnknownNamespace", "ns a b\nlink a c\n"},
        {"InterfaceNameTooLong", "ns a b\nlink a:abcdefghijklmnop b\n"},
        {"BadAddress", "ns a b\nlink a b 10.7.1.300/24\n"},
        {"NamespaceTwice", "ns a b\nns a\n"},
        {"BadRule", "ns a b\nnft a add rule inet nosuchtable c drop\n"},
        {"FailingCommand", "ns a b\nrun b /bin/false\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        netns::Topology net("topotf");
        EXPECT_FALSE(net.Up(c.spec));
        EXPECT_FALSE(NamespaceExists(net.Name("a")));
        EXPECT_FALSE(NamespaceExists(net.Name("b")));
    }
}

TEST(NetnsTopology, NetworkAndItsProcessesGoWhenTheOwnerIsKilled)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    // The owner: a shell that starts the tool and waits; SIGKILL gives it no chance to clean up.
    const std::string prefix = "topotk" + std::to_string(getpid());
    sim::SimProcess owner;
    ASSERT_TRUE(owner.Start("/bin/sh", {"-c", std::string(netns::ToolPath()) + " up --prefix " + prefix +
                                                  " --spec 'ns a b\nlink a b 10.7.3.1/24 10.7.3.2/24' & wait"}));
    const std::vector<std::string> names = {prefix + "-a", prefix + "-b"};
    ASSERT_TRUE(NamespaceExists(names[0]));
    sim::SimProcess inside; // a server left running inside
    ASSERT_TRUE(inside.Spawn("/usr/sbin/ip", {"netns", "exec", names[1], "/bin/sleep", "600"}));
    ASSERT_TRUE(InNamespace(inside.Pid(), names[1]));

    ASSERT_EQ(0, kill(owner.Pid(), SIGKILL));
    EXPECT_TRUE(AllGone(names));
    int status = inside.Stop(1s);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status; // killed by the tool
    owner.Stop();
}

} // namespace
