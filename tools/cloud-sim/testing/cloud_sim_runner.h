// cloud_sim_runner.h - cloud-sim as a test peer: a self-signed certificate for 127.0.0.1, the
// program started with plain HTTP and TLS, and its test-only routes (knobs, the request log, the
// codes it sent, its clock).
#ifndef CLOUD_SIM_RUNNER_H
#define CLOUD_SIM_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_process.h"

namespace cloudsimtest {

// Writes a new self-signed certificate for the address 127.0.0.1 and the name "localhost", and its
// private key, as PEM files. False when a step fails.
bool MakeSelfSignedCertificate(const std::string &certPath, const std::string &keyPath);

class CloudSimRunner {
public:
    // program: the cloud-sim executable; folder: where the certificate and devices file go.
    CloudSimRunner(std::string program, std::string folder);
    ~CloudSimRunner();

    // Writes the catalogue as the devices file (when not null), makes a certificate (once) and
    // starts cloud-sim on free plain and TLS ports with the extra arguments.
    bool Start(const nlohmann::json &catalogue, const std::vector<std::string> &args = {});
    // Starts it again with the same files, on new ports.
    bool Restart(const std::vector<std::string> &args = {});
    int Stop();

    int Port() const { return process_.Port(); }
    int TlsPort() const { return tlsPort_; }
    std::string PlainBase() const; // "http://127.0.0.1:<port>"
    std::string TlsBase() const;   // "https://127.0.0.1:<tls port>"
    const std::string &CertPath() const { return certPath_; }
    const std::string &KeyPath() const { return keyPath_; }
    std::vector<std::string> Lines() const { return process_.Lines(); }

    // POST /sim/knobs; true on 200.
    bool SetKnobs(const std::string &knobs);
    // GET /sim/requests (an empty list when it cannot be read).
    nlohmann::json Requests();
    // GET /sim/code?to=...; "" when none was sent.
    std::string CodeSentTo(const std::string &contact);
    // POST /sim/clock.
    bool AdvanceClock(int64_t seconds);

private:
    std::string program_;
    std::string folder_;
    std::string certPath_;
    std::string keyPath_;
    std::string devicesPath_;
    std::vector<std::string> args_;
    sim::SimProcess process_;
    int tlsPort_ = 0;
};

} // namespace cloudsimtest

#endif // CLOUD_SIM_RUNNER_H
