/*
 * Runs the simulator as a child process for a test and talks to its test routes over plain HTTP.
 * Start prepares the certificate and devices file, remembers the arguments and hands over to
 * Restart, which stops any running process, launches a new one and learns the TLS port from its
 * output. Ports change with every launch, so base addresses must be read again after a restart.
 * The route helpers open a new client per call and turn a failed request into false or an empty
 * result.
 */
#include "cloud_sim_runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <httplib.h>

namespace cloudsimtest {

namespace {
constexpr long kCertificateDays = 30;
constexpr int kKeyBits = 2048;

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still freed on return; -1 appends it at the end.
bool AddExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value),
                                                                        X509_EXTENSION_free);
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}
} // namespace

// Fills in every field first and signs last, since the signature covers them all. The files are
// opened only after signing has worked.
bool MakeSelfSignedCertificate(const std::string &certPath, const std::string &keyPath)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(kKeyBits), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        return false;
    }
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // The mask keeps 31 bits, so the serial number is never negative, even where long has 32 bits.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::random_device{}() & 0x7fffffff));
    // Valid from an hour ago, so a peer whose clock runs slightly behind still accepts it. The end
    // lies 30 * 24 * 3600 = 2592000 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kCertificateDays * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    // This name belongs to the certificate: adding an entry edits it in place, and it must not be
    // freed here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("cloud-sim"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    // Clients that connect by address compare it with IP entries, not DNS ones, so both kinds are
    // listed.
    if (!AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        !AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        return false;
    }
    File certFile(std::fopen(certPath.c_str(), "w"));
    File keyFile(std::fopen(keyPath.c_str(), "w"));
    return certFile && keyFile && PEM_write_X509(certFile.get(), cert.get()) == 1 &&
           PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

CloudSimRunner::CloudSimRunner(std::string program, std::string folder)
    : program_(std::move(program)), folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_);
    certPath_ = folder_ + "/cloud-sim-cert.pem";
    keyPath_ = folder_ + "/cloud-sim-key.pem";
    devicesPath_ = folder_ + "/cloud-sim-devices.json";
}

CloudSimRunner::~CloudSimRunner()
{
    Stop();
}

bool CloudSimRunner::Start(const nlohmann::json &catalogue, const std::vector<std::string> &args)
{
    // An existing certificate file is used again, so clients that already trust it keep working
    // across starts.
    if (!std::filesystem::exists(certPath_) && !MakeSelfSignedCertificate(certPath_, keyPath_)) {
        return false;
    }
    // Only these arguments are kept for later restarts. A null catalogue passes no "--devices" at
    // all.
    args_.clear();
    if (!catalogue.is_null()) {
        std::ofstream(devicesPath_) << catalogue.dump(2);
        args_ = {"--devices", devicesPath_};
    }
    args_.insert(args_.end(), args.begin(), args.end());
    return Restart();
}

// The arguments given here follow the remembered ones and apply to this launch only. Port 0 lets
// the system pick free ports.
bool CloudSimRunner::Restart(const std::vector<std::string> &args)
{
    Stop();
    std::vector<std::string> all = {"--port", "0", "--tls-port", "0", "--tls-cert", certPath_, "--tls-key", keyPath_};
    all.insert(all.end(), args_.begin(), args_.end());
    all.insert(all.end(), args.begin(), args.end());
    if (!process_.Start(program_, all)) {
        return false;
    }
    tlsPort_ = 0;
    // The port is read from the program's own output: "tls 40123" gives 40123. Without such a line
    // it stays 0 and the start counts as failed.
    for (const std::string &line : process_.Lines()) {
        if (line.rfind("tls ", 0) == 0) {
            tlsPort_ = std::stoi(line.substr(4));
        }
    }
    return tlsPort_ > 0 && process_.Port() > 0;
}

int CloudSimRunner::Stop()
{
    return process_.Stop();
}

std::string CloudSimRunner::PlainBase() const
{
    return "http://127.0.0.1:" + std::to_string(Port());
}

std::string CloudSimRunner::TlsBase() const
{
    return "https://127.0.0.1:" + std::to_string(tlsPort_);
}

bool CloudSimRunner::SetKnobs(const std::string &knobs)
{
    httplib::Client client("127.0.0.1", Port());
    const auto res = client.Post("/sim/knobs", knobs, "text/plain");
    return res && res->status == 200;
}

nlohmann::json CloudSimRunner::Requests()
{
    httplib::Client client("127.0.0.1", Port());
    const auto res = client.Get("/sim/requests");
    if (!res || res->status != 200) {
        return nlohmann::json::array();
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is not an array and so
    // becomes the empty list.
    nlohmann::json list = nlohmann::json::parse(res->body, nullptr, false);
    return list.is_array() ? list : nlohmann::json::array();
}

std::string CloudSimRunner::CodeSentTo(const std::string &contact)
{
    httplib::Client client("127.0.0.1", Port());
    const auto res = client.Get("/sim/code", httplib::Params{{"to", contact}}, httplib::Headers{});
    if (!res || res->status != 200) {
        return "";
    }
    const nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
    // value() throws on anything but an object, hence the check before it.
    return reply.is_object() ? reply.value("code", "") : "";
}

bool CloudSimRunner::AdvanceClock(int64_t seconds)
{
    httplib::Client client("127.0.0.1", Port());
    const auto res = client.Post("/sim/clock", std::to_string(seconds), "text/plain");
    return res && res->status == 200;
}

} // namespace cloudsimtest
