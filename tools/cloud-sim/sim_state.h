// sim_state.h - the one state of cloud-sim: accounts, devices with their owners, shares, share
// codes, verification codes, push registrations, alarm switches and network tests. Every service
// reads and changes it under its one lock.
#ifndef CLOUD_SIM_STATE_H
#define CLOUD_SIM_STATE_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cloudsim {

using nlohmann::json;

struct Account {
    std::string uid;
    std::string user; // "u"
    std::string mobile;
    std::string email;
    std::string clearPassword; // only for accounts given in clear (devices file, --account)
    std::string digest;        // 32 lower-case hex digits of the MD5 of the password
};

struct Device {
    // The device's items as the catalogue gives them ("name" is the cloud name "n").
    json items;
    std::string ownerUid; // empty: bound to no account
    std::string displayName;

    std::string Serial() const { return items.value("sn", ""); }
    std::string Name() const { return items.value("name", ""); }
};

struct Share {
    std::string serial;
    std::string ownerUid;
    std::string receiverUid;
    std::string deviceUser; // "du" granted
    std::string description;
    std::string receiverName; // the receiver's own display name ("ShareModify"), empty for the owner's
    int64_t expiresAt = 0;    // service clock, seconds
};

struct ShareCode {
    std::string qrid;
    std::string serial;
    std::string ownerUid;
    std::string deviceUser;
    std::string passwordDigest;
    int64_t expiresAt = 0;
};

struct SentCode {
    std::string code;
    int64_t sentAt = 0;
    bool used = false; // checked, or found expired: it never matches again
};

struct PushRegistration {
    std::string accountUid; // empty for the first-launch registration
    json fields;            // "mo", "mv", "df", "jf", "pm", "jn", "al" as sent
};

struct NetTest {
    std::string tid;
    std::string serial;
};

// A verification code lives this long once sent, and a checked contact stays checked this long.
constexpr int64_t kCodeLifetimeSeconds = 600;

class CloudState {
public:
    // Reads the catalogue {"devices": [...], "accounts": [...]}; false with *error for a bad file.
    bool Load(const json &catalogue, std::string *error);
    // An account given on the command line with its clear password.
    void AddAccount(const std::string &user, const std::string &clearPassword);
    bool HasAccounts() const { return !accounts_.empty(); }

    std::mutex &Lock() { return mutex_; }

    // Everything below runs under Lock().
    Account *FindAccount(const std::string &identifier); // user name, mobile or e-mail
    Account *FindAccountByUid(const std::string &uid);
    Account *CreateAccount(const std::string &mobile, const std::string &email, const std::string &digest);
    Device *FindDeviceByName(const std::string &name);
    Device *FindDeviceBySerial(const std::string &serial);
    // Whether the account owns the device or has a share of it that has not expired.
    bool CanSee(const Account &account, const Device &device, int64_t now) const;
    const Share *ShareTo(const Account &account, const Device &device, int64_t now) const;

    std::vector<Device> &Devices() { return devices_; }
    std::vector<Share> &Shares() { return shares_; }
    std::vector<ShareCode> &ShareCodes() { return shareCodes_; }
    std::map<std::string, SentCode> &SentCodes() { return sentCodes_; }     // contact -> last code sent
    std::map<std::string, int64_t> &CheckedContacts() { return checked_; }  // contact -> checked at
    std::map<std::string, PushRegistration> &Pushes() { return pushes_; }   // "mi" -> registration
    std::map<std::string, std::string> &AlarmSwitches() { return alarms_; } // "mi|sn" -> "af"
    std::vector<NetTest> &NetTests() { return netTests_; }

    std::string NewCode();          // six decimal digits
    std::string NewId(size_t size); // letters and digits

private:
    std::mutex mutex_;
    std::deque<Account> accounts_; // a deque: pointers stay valid as accounts are added
    std::vector<Device> devices_;
    std::vector<Share> shares_;
    std::vector<ShareCode> shareCodes_;
    std::map<std::string, SentCode> sentCodes_;
    std::map<std::string, int64_t> checked_;
    std::map<std::string, PushRegistration> pushes_;
    std::map<std::string, std::string> alarms_;
    std::vector<NetTest> netTests_;
    int nextUid_ = 10001;
    std::mt19937 random_{std::random_device{}()};
};

} // namespace cloudsim

#endif // CLOUD_SIM_STATE_H
