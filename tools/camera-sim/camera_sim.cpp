// camera_sim.cpp - an IP camera for tests (see camera_sim.h).
#include "camera_sim.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "device_http_pages.h"
#include "soapCameraService.h"
#include "soapMediaService.h"
#include "soapPTZService.h"
#include "wsseapi.h"

namespace camsim {

namespace {

// Serves SOAP calls and plain HTTP GETs on one port with an RTSP server beside it, and keeps a log
// of what clients sent. Start binds the ports and launches the accept thread; each accepted
// connection gets its own copied gSOAP context and a worker in Serve, which offers the request to
// the camera, media, PTZ and event services in turn. The service classes translate between
// generated structures and the CameraSim handlers, which record a request before they choose
// between a fault and an answer. Workers and test code share the log, scripted faults, sessions
// and presets under mu_. Stop ends the accept loop before it ends the workers.
constexpr uint8_t kH265PayloadType = 108;
constexpr uint32_t kSsrc = 0x43414D31;   // "CAM1"
constexpr int kAcceptTimeoutUs = 100000; // the accept loop looks at its run flag this often
constexpr int kIoTimeoutS = 5;
constexpr int kBacklog = 32;
constexpr int kMaxKeepAlive = 100;
constexpr size_t kLoginTextLen = 64;
constexpr size_t kSessionLen = 48;
constexpr const char *kOtherHost = "192.0.2.10"; // where the profiles' URIs point

// Subcodes the camera answers with.
constexpr const char *kUserInvalid = "SOAP-ENC:sdk user invalid";
constexpr const char *kPasswordInvalid = "SOAP-ENC:user password invalid";
constexpr const char *kParamInvalid = "SOAP-ENC:InputParamInvalid";
constexpr const char *kNotAuthorized = "ter:NotAuthorized";
constexpr const char *kInvalidArgVal = "ter:InvalidArgVal";

std::string FieldText(const char *field, size_t len)
{
    // strnlen stops at len, so a field that fills its whole array without a terminating zero is
    // still read within bounds.
    return std::string(field, strnlen(field, len));
}

void PutField(char *field, size_t len, const std::string &text)
{
    // Clearing first keeps old bytes out of the answer. Text longer than the field is cut, and
    // text of exactly len bytes leaves no terminating zero, so readers must bound the length as
    // FieldText does.
    std::memset(field, 0, len);
    std::memcpy(field, text.data(), std::min(text.size(), len));
}

} // namespace

std::vector<Profile> DefaultProfiles()
{
    const std::string host = kOtherHost;
    return {
        {"media_profile1", "token_main", true, "rtsp://" + host + ":554/media/video1"},
        {"media_profile2", "token_sub", true, "rtsp://" + host + "/media/video2"},
        {"media_profile3", "token_third", true, "rtsp://" + host + ":554/media/video3"},
    };
}

rtspsim::RtpStream PacketizeH265(const std::vector<uint8_t> &annexB, double fps, size_t mtu)
{
    return rtspsim::PacketizeAnnexB(annexB, fps, mtu, rtspsim::NalCodec::H265, {kH265PayloadType, kSsrc});
}

// The HTTP pages, kept apart so the header needs no cpp-httplib.
class PagesHolder {
public:
    device_http::DevicePages pages;
};

namespace {

constexpr const char *kSoap12Envelope = "http://www.w3.org/2003/05/soap-envelope";

// The SOAP version of the request a worker thread serves now.
thread_local int t_requestVersion = 1;

// 2 when the request's envelope was SOAP 1.2, else 1: the namespace table accepts both and keeps
// the one the request used.
int RequestSoapVersion(const struct soap *s)
{
    const Namespace *ns = s->local_namespaces;
    // Entry 0 of a gSOAP namespace table is the envelope's. A missing table or an unset `out`
    // counts as SOAP 1.1.
    return ns != nullptr && ns[0].out != nullptr && std::strcmp(ns[0].out, kSoap12Envelope) == 0 ? 2 : 1;
}

// Serve builds one object per connection on that connection's own context, so nothing here relies
// on copy(), which returns null.
class CamService : public CameraService {
public:
    CamService(struct soap *s, CameraSim *sim) : CameraService(s), sim_(sim) {}
    CameraService *copy() override { return nullptr; }

    int SDK_Login(sdk__MW_SDK_USER_LOGIN_INFO_S *in, sdk__MW_SDK_USER_LOGIN_INFO_S_ &out) override
    {
        // A missing structure is refused before OnLogin, so it leaves no entry in the request log.
        // The client gets SOAP-ENC:InputParamInvalid unless SetFault has scripted another subcode
        // for SDK-Login.
        if (in == nullptr)
            return sim_->Fault(soap, "SDK-Login", false);
        std::string session, reported;
        // The scrambled password goes along with its length because it may fill all 64 bytes and
        // then has no terminator.
        const int rc = sim_->OnLogin(soap, FieldText(in->szUserName, kLoginTextLen).c_str(), in->szPassword,
                                     strnlen(in->szPassword, kLoginTextLen), in->usServerPort, &session, &reported);
        if (rc != SOAP_OK)
            return rc;
        std::memcpy(out.szUserName, in->szUserName, sizeof out.szUserName);
        // The user name is echoed, but the password goes back as zeros.
        std::memset(out.szPassword, 0, sizeof out.szPassword);
        PutField(out.szUserID, sizeof out.szUserID, session);
        PutField(out.szServerIP, sizeof out.szServerIP, reported);
        out.usServerPort = in->usServerPort;
        // OnLogin sets the SOAP version only when it answers a fault, so the success path has to
        // do it here. Handlers that go through OnSession get this done for them.
        sim_->Finish(soap);
        return SOAP_OK;
    }
    int SDK_UserKeepAlive(char *id, sdk__SDK_UserKeepAliveResponse &out) override
    {
        out.plResult = 0;
        return sim_->OnSession(soap, "SDK-UserKeepAlive", id, {});
    }
    int SDK_Logout(char *id, sdk__SDK_LogoutResponse &out) override
    {
        out.plResult = 0;
        return sim_->OnSession(soap, "SDK-Logout", id, {});
    }
    int SDK_GetCapability(char *id, unsigned long type, unsigned long len, sdk__MW_SDK_GET_DATA_S &out) override
    {
        std::string data;
        unsigned long stated = 0;
        (void)len;
        (void)type;
        const int rc = sim_->OnCapability(soap, id, &data, &stated);
        if (rc != SOAP_OK)
            return rc;
        // The stated length comes from OnCapability and may differ from the text's real length.
        // The text is copied into the context's memory because `data` is gone before gSOAP writes
        // the answer.
        out.ulDataLen = stated;
        out.pcData = soap_strdup(soap, data.c_str());
        return SOAP_OK;
    }
    int SDK_PtzCommand(char *id, unsigned long channel, sdk__MW_SDK_PTZ_COMMAND_S *cmd,
                       sdk__SDK_PtzCommandResponse &out) override
    {
        out.plResult = 0;
        // The channel is recorded for every command; the other four keys appear only if the client
        // sent a command structure, so a test can tell a missing structure from one full of zeros.
        std::map<std::string, std::string> f{{"channel", std::to_string(channel)}};
        if (cmd != nullptr) {
            f["cmd"] = std::to_string(cmd->ulPTZCmdID);
            f["para1"] = std::to_string(cmd->lPTZCmdPara1);
            f["para2"] = std::to_string(cmd->lPTZCmdPara2);
            f["para3"] = std::to_string(cmd->lPTZCmdPara3);
        }
        return sim_->OnSession(soap, "SDK-PtzCommand", id, f);
    }
    int SDK_StopVoiceTalk(char *id, sdk__SDK_StopVoiceTalkResponse &out) override
    {
        out.plResult = 0;
        return sim_->OnSession(soap, "SDK-StopVoiceTalk", id, {});
    }
    int SDK_StopMediaStream(char *id, char *stream, sdk__SDK_StopMediaStreamResponse &out) override
    {
        out.pulResult = 0;
        return sim_->OnSession(soap, "SDK-StopMediaStream", id, {{"stream", stream != nullptr ? stream : ""}});
    }

private:
    CameraSim *sim_;
};

class MedService : public MediaService {
public:
    MedService(struct soap *s, CameraSim *sim) : MediaService(s), sim_(sim) {}
    MediaService *copy() override { return nullptr; }

    int GetProfiles(_trt__GetProfiles *, _trt__GetProfilesResponse *out) override
    {
        // OnOnvif returns SOAP_OK without setting the SOAP version, so each ONVIF handler must
        // call Finish itself before it returns success.
        if (const int rc = sim_->OnOnvif(soap, "GetProfiles", {}); rc != SOAP_OK)
            return rc;
        // Works on a copy taken under the lock, so a SetProfiles from the test thread cannot
        // change the list between the size and the loop.
        const std::vector<Profile> profiles = sim_->ProfilesNow();
        out->__sizeProfiles = static_cast<int>(profiles.size());
        out->Profiles = soap_new_tt__Profile(soap, static_cast<int>(profiles.size()));
        for (size_t i = 0; i < profiles.size(); ++i) {
            tt__Profile &p = out->Profiles[i];
            // An empty name or token is passed on as a null pointer, not as an empty text.
            p.Name = profiles[i].name.empty() ? nullptr : soap_strdup(soap, profiles[i].name.c_str());
            p.token = profiles[i].token.empty() ? nullptr : soap_strdup(soap, profiles[i].token.c_str());
            if (profiles[i].fixed) {
                p.fixed = soap_new_xsd__boolean(soap);
                *p.fixed = *profiles[i].fixed ? xsd__boolean__true_ : xsd__boolean__false_;
            }
        }
        sim_->Finish(soap);
        return SOAP_OK;
    }
    int GetStreamUri(_trt__GetStreamUri *in, _trt__GetStreamUriResponse *out) override
    {
        std::map<std::string, std::string> f;
        // A missing token is recorded as empty text, whereas a missing StreamSetup or Transport
        // leaves its key out of the log.
        const std::string token = in != nullptr && in->ProfileToken != nullptr ? in->ProfileToken : "";
        f["token"] = token;
        if (in != nullptr && in->StreamSetup != nullptr) {
            f["stream"] = std::to_string(static_cast<int>(in->StreamSetup->Stream));
            if (in->StreamSetup->Transport != nullptr)
                f["protocol"] = std::to_string(static_cast<int>(in->StreamSetup->Transport->Protocol));
        }
        if (const int rc = sim_->OnOnvif(soap, "GetStreamUri", f); rc != SOAP_OK)
            return rc;
        for (const Profile &p : sim_->ProfilesNow()) {
            if (p.token == token) {
                out->MediaUri = soap_new_tt__MediaUri(soap);
                out->MediaUri->Uri = soap_strdup(soap, p.uri.c_str());
                out->MediaUri->Timeout = soap_strdup(soap, "PT0S");
                sim_->Finish(soap);
                return SOAP_OK;
            }
        }
        // Reached when no current profile has the token. The request is in the log by then, since
        // OnOnvif recorded it.
        return sim_->FaultWith(soap, kInvalidArgVal, true);
    }

private:
    CameraSim *sim_;
};

class PtService : public PTZService {
public:
    PtService(struct soap *s, CameraSim *sim) : PTZService(s), sim_(sim) {}
    PTZService *copy() override { return nullptr; }

    int SetPreset(_tptz__SetPreset *in, _tptz__SetPresetResponse *out) override
    {
        std::map<std::string, std::string> f = Fields(in->ProfileToken, in->PresetToken);
        if (in->PresetName != nullptr)
            f["name"] = in->PresetName;
        if (const int rc = sim_->OnOnvif(soap, "SetPreset", f); rc != SOAP_OK)
            return rc;
        // A request without a token gets the fixed token "preset_new", so a second such request
        // replaces the name stored by the first. With a token, the same preset is created or
        // renamed.
        const std::string token = in->PresetToken != nullptr ? in->PresetToken : "preset_new";
        sim_->StorePreset(token, in->PresetName != nullptr ? in->PresetName : "");
        out->PresetToken = soap_strdup(soap, token.c_str());
        sim_->Finish(soap);
        return SOAP_OK;
    }
    int RemovePreset(_tptz__RemovePreset *in, _tptz__RemovePresetResponse *) override
    {
        return OnPreset("RemovePreset", in->ProfileToken, in->PresetToken,
                        [this](const std::string &token) { return sim_->RemovePreset(token); });
    }
    int GotoPreset(_tptz__GotoPreset *in, _tptz__GotoPresetResponse *) override
    {
        // Nothing moves: the call succeeds if the preset is stored. RemovePreset differs only in
        // that its lookup also erases the entry.
        return OnPreset("GotoPreset", in->ProfileToken, in->PresetToken,
                        [this](const std::string &token) { return sim_->HasPreset(token); });
    }

private:
    // A request on a stored preset: goes through OnOnvif like every request, then is refused with
    // InvalidArgVal when it names no token or one that `act` does not find.
    int OnPreset(const char *op, const char *profile, const char *token,
                 const std::function<bool(const std::string &)> &act)
    {
        if (const int rc = sim_->OnOnvif(soap, op, Fields(profile, token)); rc != SOAP_OK)
            return rc;
        // The token is tested for null before `act` runs, because `act` takes a std::string and
        // building one from null is undefined.
        if (token == nullptr || !act(token))
            return sim_->FaultWith(soap, kInvalidArgVal, true);
        sim_->Finish(soap);
        return SOAP_OK;
    }
    static std::map<std::string, std::string> Fields(const char *profile, const char *token)
    {
        std::map<std::string, std::string> f;
        if (profile != nullptr)
            f["profile"] = profile;
        if (token != nullptr)
            f["token"] = token;
        return f;
    }
    CameraSim *sim_;
};

// gSOAP calls this hook for an HTTP GET. It borrows the cpp-httplib page handlers without a
// cpp-httplib server: a request holding just the path goes in, and the body that comes out is sent
// through gSOAP.
int HttpGet(struct soap *s)
{
    auto *pages = static_cast<PagesHolder *>(s->user);
    httplib::Request req;
    req.path = s->path[0] != '\0' ? s->path : "/";
    httplib::Response res;
    // One page per connection: with the counter at zero, the loop in Serve ends after this
    // request.
    s->keep_alive = 0;
    // A served page leaves the status unset (or 200); a page switched off sets 404.
    if (pages == nullptr || !pages->pages.Handle(req, res) || (res.status != -1 && res.status != 200))
        return 404;
    // SOAP_FILE makes soap_response send the content type held in http_content, so it must be set
    // before that call.
    s->http_content = "application/json";
    s->length = res.body.size();
    if (soap_response(s, SOAP_FILE) || soap_send_raw(s, res.body.data(), res.body.size()) || soap_end_send(s))
        return soap_closesock(s);
    return SOAP_OK;
}

} // namespace

// cfg_ is declared before events_ and is ready here, but mu_ and the containers after it are not
// built yet. The CameraEvents constructor may keep the reference but must not call back into the
// camera.
CameraSim::CameraSim(Config config) : cfg_(std::move(config)), events_(std::make_unique<CameraEvents>(*this)) {}

CameraSim::~CameraSim()
{
    // Destroying a std::thread that is still joinable ends the program, so the threads are joined
    // here even if the owner never called Stop.
    Stop();
}

bool CameraSim::Start(std::string *error)
{
    // Any failure goes through here, so a half-started camera, for example one whose RTSP port is
    // open but whose SOAP port is taken, is torn down before false is returned.
    auto fail = [&](const std::string &why) {
        if (error != nullptr)
            *error = why;
        Stop();
        return false;
    };
    rtspsim::Config rc;
    rc.bindAddress = cfg_.bindAddress;
    rc.port = cfg_.rtspPort;
    rc.auth = cfg_.rtspAuth;
    // Only the user name can differ for RTSP; the password is the camera's in both cases. With
    // rtspUser "viewer" and the default password, RTSP expects viewer/admin.
    rc.user = cfg_.rtspUser.empty() ? cfg_.user : cfg_.rtspUser;
    rc.setupStatus = cfg_.rtspSetupStatus;
    rc.teardownDelayMs = cfg_.rtspTeardownDelayMs;
    rc.password = cfg_.password;
    rc.realm = "camera-sim";
    if (!cfg_.annexB.empty()) {
        rtspsim::RtpStream rtp = cfg_.codec == Codec::H265 ? PacketizeH265(cfg_.annexB, cfg_.fps)
                                                           : rtspsim::PacketizeH264(cfg_.annexB, cfg_.fps);
        rc.rtpPackets = std::move(rtp.packets);
        rc.rtpPacketGapMs = std::move(rtp.gapMs);
    }
    rtsp_ = std::make_unique<rtspsim::Server>(rc);
    std::string why;
    if (!rtsp_->Start(&why))
        return fail("RTSP: " + why);

    // This context holds the listening socket and the settings. It serves no request itself:
    // AcceptLoop copies it for each connection, so what is set here before the thread starts
    // applies to them all.
    master_ = soap_new();
    if (master_ == nullptr)
        return fail("no gSOAP context");
    soap_set_namespaces(master_, namespaces);
    master_->bind_flags = SO_REUSEADDR;
    // 100000 microseconds is 0.1 s, which is about how long Stop may wait for the accept loop to
    // notice the cleared flag.
    master_->accept_timeout = -kAcceptTimeoutUs; // negative: microseconds
    master_->recv_timeout = kIoTimeoutS;
    master_->send_timeout = kIoTimeoutS;
    // Without this flag, writing to a client that has already closed would raise SIGPIPE and could
    // end the whole test process.
    master_->socket_flags = MSG_NOSIGNAL;
    master_->max_keep_alive = kMaxKeepAlive;
    soap_set_mode(master_, SOAP_IO_KEEPALIVE);
    // OnOnvif's WS-Security calls need this plugin. Registering it on the master is enough, since
    // soap_copy carries plugins over to the connection contexts.
    soap_register_plugin(master_, soap_wsse);
    if (!soap_valid_socket(soap_bind(master_, cfg_.bindAddress.c_str(), cfg_.port, kBacklog)))
        return fail("cannot bind " + cfg_.bindAddress + ":" + std::to_string(cfg_.port));
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Asks the socket for its real port, because a configured port of 0 lets the system choose.
    // This has to come before the pages are filled in, as they publish the number.
    getsockname(master_->master, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);

    pages_ = std::make_unique<PagesHolder>();
    device_http::PagesConfig pc;
    pc.deviceType = "IPC";
    pc.ports.ipAddrs = {cfg_.bindAddress};
    pc.ports.httpPort = port_;
    pc.ports.appPort = port_;
    pc.ports.rtspPort = rtsp_->Port();
    pages_->pages.Set(pc);
    // gSOAP hands this pointer to HttpGet through the copied contexts. CameraSim keeps ownership,
    // so pages_ must stay alive until the workers are joined.
    master_->user = pages_.get();
    master_->fget = HttpGet;

    // Set before the thread starts; otherwise AcceptLoop could read false and leave at once.
    running_.store(true);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// Can be called twice or on a camera that never started, since the steps check what exists. The
// accept thread is joined first, so no new worker or socket can appear once the lists are swept.
void CameraSim::Stop()
{
    running_.store(false);
    if (acceptThread_.joinable())
        acceptThread_.join();
    events_->Stop();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(mu_);
        // Wakes workers blocked on a read, which could otherwise hold up the joins for the 5 s I/O
        // time-out. The descriptors are only shut down here; closing them stays with Serve.
        for (int fd : liveSockets_)
            ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out and joined after mu_ is released. Serve takes mu_ on its way
        // out, so joining under the lock would deadlock.
        workers.swap(workers_);
    }
    for (auto &t : workers)
        t.join();
    if (master_ != nullptr) {
        // gSOAP's order: first the C++ objects, then the remaining data, then the context itself.
        soap_destroy(master_);
        soap_end(master_);
        soap_free(master_);
        master_ = nullptr;
    }
    if (rtsp_)
        rtsp_->Stop();
}

uint16_t CameraSim::RtspPort() const
{
    return rtsp_ ? rtsp_->Port() : 0;
}

void CameraSim::AcceptLoop()
{
    while (running_.load()) {
        if (!soap_valid_socket(soap_accept(master_)))
            continue; // time-out: look at the run flag again
        struct soap *s = soap_copy(master_);
        // The copy now owns the accepted socket. Clearing the master's field keeps the master from
        // closing a descriptor that belongs to a worker.
        master_->socket = SOAP_INVALID_SOCKET;
        if (s == nullptr)
            continue;
        std::lock_guard<std::mutex> g(mu_);
        liveSockets_.insert(s->socket);
        // A worker that has finished stays in the list until Stop joins it, so the list grows with
        // each connection of a run.
        workers_.emplace_back([this, s] { Serve(s); });
    }
}

void CameraSim::Serve(struct soap *s)
{
    // Kept aside because gSOAP resets s->socket when it closes the connection, and the number is
    // still needed to take the entry out of liveSockets_.
    const int fd = s->socket;
    {
        // The inner block ends the life of the three service objects, which point to `s`, before
        // `s` is freed below.
        CamService camera(s, this);
        MedService media(s, this);
        PtService ptz(s, this);
        // Starts at 101 and drops to 100 ahead of the first request. gSOAP sets it to 0 when the
        // client wants the connection closed, which ends the loop.
        s->keep_alive = s->max_keep_alive + 1;
        do {
            if (s->keep_alive > 0 && s->max_keep_alive > 0)
                s->keep_alive--;
            if (soap_begin_serve(s)) {
                // Codes from SOAP_STOP up mean the request has already been answered, as with a
                // page from HttpGet. `continue` jumps to the loop condition, so keep_alive decides
                // whether another request is read.
                if (s->error >= SOAP_STOP)
                    continue;
                break;
            }
            // The answer, a fault too, comes in the SOAP version of the request (Finish puts it
            // in force: the service classes reset the version as they dispatch).
            t_requestVersion = RequestSoapVersion(s);
            // A service that does not know the operation returns SOAP_NO_METHOD and leaves the
            // request for the next one. The error is cleared in between so the next service does
            // not start with it. If the events refuse it too, the code is below SOAP_STOP and the
            // client gets a fault.
            int rc = camera.dispatch();
            if (rc == SOAP_NO_METHOD) {
                s->error = SOAP_OK;
                rc = media.dispatch();
            }
            if (rc == SOAP_NO_METHOD) {
                s->error = SOAP_OK;
                rc = ptz.dispatch();
            }
            if (rc == SOAP_NO_METHOD) {
                s->error = SOAP_OK;
                rc = events_->Dispatch(s);
            }
            // A fault also ends the connection, so the client must reconnect for its next request.
            if (rc != SOAP_OK && s->error != SOAP_OK && s->error < SOAP_STOP) {
                Finish(s);
                soap_send_fault(s);
                break;
            }
            // Frees the memory of this request now, so a long keep-alive connection does not pile
            // up data.
            soap_destroy(s);
            soap_end(s);
        } while (s->keep_alive && running_.load());
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        // Done before soap_free closes the descriptor, because the system may give a freed number
        // to a new connection.
        liveSockets_.erase(fd);
    }
    soap_destroy(s);
    soap_end(s);
    soap_free(s); // closes the socket
}

// Handlers call this before they answer, so a client that has its answer will find the request in
// the log. The time is taken before the lock, so two workers may append in a slightly different
// order than their stamps. The notify wakes WaitForCount.
void CameraSim::Record(Request r)
{
    r.at = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(mu_);
    requests_.push_back(std::move(r));
    cv_.notify_all();
}

// The SetSoap12 switch wins over the request's version: a SOAP 1.1 request gets a 1.2 answer while
// it is on. Must run on the worker that read the request, since t_requestVersion is per thread and
// reads 1 elsewhere.
void CameraSim::Finish(struct soap *s)
{
    bool v12;
    {
        std::lock_guard<std::mutex> g(mu_);
        v12 = soap12_;
    }
    // soap_set_version rewrites the envelope's namespace only on a change of version.
    s->version = 0;
    soap_set_version(s, v12 ? 2 : t_requestVersion);
}

// Uses the scripted subcode if there is one, else a default picked by `sender`: ter:NotAuthorized
// for the ONVIF side, InputParamInvalid for the SDK side. The lock is dropped before FaultWith,
// because Finish takes the same non-recursive mutex.
int CameraSim::Fault(struct soap *s, const std::string &op, bool sender)
{
    std::string subcode;
    {
        std::lock_guard<std::mutex> g(mu_);
        auto it = faults_.find(op);
        subcode = it != faults_.end() ? it->second : std::string(sender ? kNotAuthorized : kParamInvalid);
    }
    return FaultWith(s, subcode.c_str(), sender);
}

int CameraSim::FaultWith(struct soap *s, const char *pcSubcode, bool sender)
{
    // The version must be in force first, since gSOAP fills different fault fields for SOAP 1.1
    // and 1.2.
    Finish(s);
    // The fault carries only what this answer says: no header (WS-Addressing or other) that the
    // request did not bring, nor the fault a failed WS-Security check of gSOAP's plugin leaves.
    s->header = nullptr;
    s->fault = nullptr;
    // The fault is sent later, from Serve, when the caller's string may be gone; the copy lives in
    // the context until soap_end.
    const char *text = soap_strdup(s, pcSubcode);
    return sender ? soap_sender_fault_subcode(s, text, text, nullptr)
                  : soap_receiver_fault_subcode(s, text, text, nullptr);
}

// Runs in a fixed order: unscramble, record, scripted fault, credentials, new session. A refused
// login is therefore in the log too, and a scripted fault hits even a correct password.
int CameraSim::OnLogin(struct soap *s, const char *user, const char *scrambled, size_t scrambledLen, uint16_t port,
                       std::string *sessionOut, std::string *reportedOut)
{
    char plain[kLoginTextLen + 1];
    // `plain` is used only if this succeeds. An unreadable password is logged without the
    // "password" key and then refused like a wrong one.
    const bool readable = MW_SDK_UnscramblePassword(&cfg_.scramble, scrambled, scrambledLen, sizeof plain, plain) == 0;
    Request r{"SDK-Login",
              {{"user", user}, {"port", std::to_string(port)}, {"scrambled", std::string(scrambled, scrambledLen)}},
              {}};
    if (readable)
        r.fields["password"] = plain;
    Record(r);
    std::string fault;
    {
        std::lock_guard<std::mutex> g(mu_);
        auto it = faults_.find("SDK-Login");
        if (it != faults_.end())
            fault = it->second;
    }
    if (!fault.empty())
        return Fault(s, "SDK-Login", false);
    if (!readable || cfg_.user != user || cfg_.password != plain)
        return FaultWith(s, kPasswordInvalid, false);
    {
        std::lock_guard<std::mutex> g(mu_);
        char id[kSessionLen];
        // The first login gives 0x5A000000 + 1, so "CAMSESSION5A000001": 18 characters, well
        // inside the 48-byte buffer. The counter is raised under the lock, so two logins at once
        // get different identifiers.
        std::snprintf(id, sizeof id, "CAMSESSION%08X", 0x5A000000u + ++sessionCounter_);
        *sessionOut = id;
        sessions_.insert(id);
    }
    *reportedOut = !cfg_.reportedAddr.empty() ? cfg_.reportedAddr : std::string(s->host);
    return SOAP_OK;
}

// Shared path of the SDK operations after login. A null session is logged as empty text, and a
// scripted fault is answered before an unknown session is.
int CameraSim::OnSession(struct soap *s, const std::string &op, const char *session,
                         std::map<std::string, std::string> fields)
{
    const std::string id = session != nullptr ? session : "";
    fields["session"] = id;
    Record(Request{op, fields, {}});
    bool known, faulted;
    {
        std::lock_guard<std::mutex> g(mu_);
        known = sessions_.count(id) != 0;
        faulted = faults_.count(op) != 0;
        // Lookup and erase share one lock, so of two logouts racing on the same session one
        // succeeds and the other gets the invalid-user fault. A logout that is scripted to fail
        // leaves the session open.
        if (known && !faulted && op == "SDK-Logout")
            sessions_.erase(id);
    }
    if (faulted)
        return Fault(s, op, false);
    if (!known)
        return FaultWith(s, kUserInvalid, false);
    Finish(s);
    return SOAP_OK;
}

int CameraSim::OnCapability(struct soap *s, const char *session, std::string *data, unsigned long *statedLen)
{
    const int rc = OnSession(s, "SDK-GetCapability", session, {});
    // Data and length are read under one lock, so they belong to the same SetCapability call. They
    // stay untouched when the session check fails.
    if (rc == SOAP_OK) {
        std::lock_guard<std::mutex> g(mu_);
        *data = cfg_.capability;
        *statedLen = capabilityStatedLen_ ? *capabilityStatedLen_ : data->size();
    }
    return rc;
}

// Checks the WS-Security token and logs the result as "digest", so tests can see a bad login even
// when a scripted fault is what gets answered. On success the caller still has to call Finish.
int CameraSim::OnOnvif(struct soap *s, const std::string &op, std::map<std::string, std::string> fields)
{
    const char *user = soap_wsse_get_Username(s);
    _wsse__UsernameToken *token = soap_wsse_UsernameToken(s, nullptr);
    // The strings are copied into the log fields before the security header they point into is
    // deleted below.
    fields["wsse_user"] = user != nullptr ? user : "";
    fields["wsse_id"] = token != nullptr && token->wsu__Id != nullptr ? token->wsu__Id : "";
    const bool ok =
        user != nullptr && cfg_.user == user && soap_wsse_verify_Password(s, cfg_.password.c_str()) == SOAP_OK;
    // Removes the request's security header so it does not go back with the answer. A failed check
    // also leaves an error in the context, which is cleared because this method decides the
    // outcome itself.
    soap_wsse_delete_Security(s);
    s->error = SOAP_OK;
    fields["digest"] = ok ? "ok" : "bad";
    Record(Request{op, fields, {}});
    bool faulted;
    {
        std::lock_guard<std::mutex> g(mu_);
        faulted = faults_.count(op) != 0;
    }
    if (faulted)
        return Fault(s, op, true);
    if (!ok)
        return FaultWith(s, kNotAuthorized, true);
    return SOAP_OK;
}

std::vector<Profile> CameraSim::ProfilesNow() const
{
    std::lock_guard<std::mutex> g(mu_);
    return cfg_.profiles;
}

void CameraSim::StorePreset(const std::string &token, const std::string &name)
{
    std::lock_guard<std::mutex> g(mu_);
    presets_[token] = name;
}

bool CameraSim::RemovePreset(const std::string &token)
{
    std::lock_guard<std::mutex> g(mu_);
    return presets_.erase(token) != 0;
}

bool CameraSim::HasPreset(const std::string &token) const
{
    std::lock_guard<std::mutex> g(mu_);
    return presets_.count(token) != 0;
}

void CameraSim::SetFault(const std::string &op, const std::string &subcode)
{
    std::lock_guard<std::mutex> g(mu_);
    if (subcode.empty())
        faults_.erase(op);
    else
        faults_[op] = subcode;
}

void CameraSim::SetSoap12(bool on)
{
    std::lock_guard<std::mutex> g(mu_);
    soap12_ = on;
}

void CameraSim::SetProfiles(std::vector<Profile> profiles)
{
    std::lock_guard<std::mutex> g(mu_);
    cfg_.profiles = std::move(profiles);
}

// Both values are replaced together: a call without statedLen drops an earlier stated length, and
// the answer states the data's own size again.
void CameraSim::SetCapability(std::string data, std::optional<unsigned long> statedLen)
{
    std::lock_guard<std::mutex> g(mu_);
    cfg_.capability = std::move(data);
    capabilityStatedLen_ = statedLen;
}

std::vector<Request> CameraSim::Requests() const
{
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::vector<Request> CameraSim::Requests(const std::string &op) const
{
    std::vector<Request> out;
    std::lock_guard<std::mutex> g(mu_);
    for (const Request &r : requests_)
        if (r.op == op)
            out.push_back(r);
    return out;
}

size_t CameraSim::Count(const std::string &op) const
{
    return Requests(op).size();
}

// Counts from the start of the log, which is not cleared: after two recorded logins, waiting for
// the next one takes n = 3. The wait releases mu_ so Record can append, and the result is false if
// the time runs out first.
bool CameraSim::WaitForCount(const std::string &op, size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, timeout, [&] {
        size_t c = 0;
        for (const Request &r : requests_)
            c += r.op == op ? 1 : 0;
        return c >= n;
    });
}

std::set<std::string> CameraSim::Sessions() const
{
    std::lock_guard<std::mutex> g(mu_);
    // Returned by value, like the other getters of shared state, so the caller holds a snapshot
    // that later requests do not change.
    return sessions_;
}

std::map<std::string, std::string> CameraSim::Presets() const
{
    std::lock_guard<std::mutex> g(mu_);
    return presets_;
}

} // namespace camsim
