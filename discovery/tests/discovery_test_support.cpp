/*
 * Builds discovery answers as XML text and observes what the engine does with them. Match makes
 * one entry, MatchesBody joins entries, and Envelope puts them with a Header into a document that
 * declares the prefixes the pieces use. On the observing side, the log lives in a folder named
 * after the process, and its path is handed to the library the first time LogPath runs. Records
 * arrive through a callback on the engine's thread and pass to the waiting test under one mutex.
 */
#include "discovery_test_support.h"

#include "Discovery_Log.h"
#include "voldex_test_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace discovery_test {

// The values go in as they are, without XML escaping, so a caller can place any text or markup in
// them. An empty string still writes its element; only nullopt leaves it out.
std::string Match(const std::optional<std::string> &xaddrs, const std::optional<std::string> &scopes)
{
    std::string entry = "<d:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:device</wsa:Address>"
                        "</wsa:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>";
    if (scopes) {
        entry += "<d:Scopes>" + *scopes + "</d:Scopes>";
    }
    if (xaddrs) {
        entry += "<d:XAddrs>" + *xaddrs + "</d:XAddrs>";
    }
    return entry + "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
}

// The two RelatesTo forms are independent: a header can carry either, both or neither.
std::string Header(const std::optional<std::string> &wsaRelatesTo, const std::optional<std::string> &wsa5RelatesTo)
{
    std::string header = "<e:Header><wsa:MessageID>urn:uuid:answer</wsa:MessageID>";
    if (wsaRelatesTo) {
        header += "<wsa:RelatesTo>" + *wsaRelatesTo + "</wsa:RelatesTo>";
    }
    if (wsa5RelatesTo) {
        header += "<wsa5:RelatesTo>" + *wsa5RelatesTo + "</wsa5:RelatesTo>";
    }
    return header + "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></e:Header>";
}

// Declares every prefix the other builders write, so their pieces are well-formed only inside this
// envelope.
std::string Envelope(const std::string &header, const std::string &body, const char *soapNamespace)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"") + soapNamespace +
           "\" xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
           " xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\""
           " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
           " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           header + "<e:Body>" + body + "</e:Body></e:Envelope>";
}

std::string MatchesBody(const std::vector<std::string> &entries, const char *element)
{
    std::string body = std::string("<d:") + element + ">";
    for (const std::string &e : entries) {
        body += e;
    }
    return body + "</d:" + element + ">";
}

std::string TempDir()
{
    // The initialiser runs once per process. It clears the folder first, since an earlier process
    // with the same number may have left files there.
    static const std::string dir = [] {
        const std::string path = std::string(VOLDEX_TEST_TMPDIR) + "/discovery-" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

std::string LogPath()
{
    static const std::string path = [] {
        const std::string p = TempDir() + "/common.log";
        Discovery_SetLogPath(p.c_str());
        return p;
    }();
    return path;
}

// Gives 0 while the file does not exist yet, so a test can take its starting offset before
// anything is logged.
size_t LogSize()
{
    struct stat st;
    return stat(LogPath().c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

std::vector<std::string> NewLogLines(size_t *offset)
{
    // Binary mode keeps stream positions equal to the byte offsets LogSize returns. A file that
    // cannot be opened gives no lines.
    std::ifstream in(LogPath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(*offset));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    *offset = LogSize();
    return lines;
}

// The self pointer must be the sink that was registered with the callback, and the sink must
// outlive the engine's use of it. The record is copied, so the pointer is needed only during the
// call.
void RecordSink::Callback(const DiscoveryDeviceRecord *record, void *self)
{
    auto *sink = static_cast<RecordSink *>(self);
    {
        std::lock_guard<std::mutex> guard(sink->mutex_);
        sink->records_.push_back(*record);
    }
    // Notified after the guard is released, so a woken waiter can take the mutex at once.
    sink->changed_.notify_all();
}

bool RecordSink::WaitForCount(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is checked before sleeping and after each wake-up, so records that came earlier
    // also satisfy it. On timeout the result is false if the count is still short.
    return changed_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
}

std::vector<DiscoveryDeviceRecord> RecordSink::Records()
{
    // The copy is made under the lock, so the caller can walk it while more records arrive.
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

} // namespace discovery_test
