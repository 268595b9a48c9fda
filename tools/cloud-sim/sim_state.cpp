/*
 * Holds the simulated cloud's accounts, devices and shares in memory and decides which account may
 * see which device. Load reads accounts before devices, because an owner's name is resolved to a
 * uid as each device is read; after that, ownership and shares are matched by uid and serial. The
 * finders scan in insertion order and return the first match or null, so the earliest duplicate
 * wins. None of these methods takes the lock, so the caller must hold it while it uses a returned
 * pointer.
 */
#include "sim_state.h"

#include "sim_common.h"

namespace cloudsim {

namespace {
// A missing item and one that is not a string both read as empty, so a numeric "uid" counts as not
// given.
std::string TextItem(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

// Stops at the first bad entry; accounts and devices read before it stay in the state.
bool CloudState::Load(const json &catalogue, std::string *error)
{
    if (catalogue.contains("accounts")) {
        if (!catalogue["accounts"].is_array()) {
            *error = "\"accounts\" is not a list";
            return false;
        }
        for (const json &a : catalogue["accounts"]) {
            if (!a.is_object() || TextItem(a, "u").empty() || TextItem(a, "password").empty()) {
                *error = "an account needs \"u\" and \"password\"";
                return false;
            }
            AddAccount(TextItem(a, "u"), TextItem(a, "password"));
            Account &added = accounts_.back();
            added.mobile = TextItem(a, "m");
            added.email = TextItem(a, "e");
            // A uid from the catalogue replaces the generated one, but the counter has already
            // moved: if the first account brings its own, the second still gets 10002.
            if (!TextItem(a, "uid").empty()) {
                added.uid = TextItem(a, "uid");
            }
        }
    }
    for (const json &d : catalogue["devices"]) {
        if (!d.is_object()) {
            *error = "a device is not an object";
            return false;
        }
        Device device;
        device.items = d;
        device.displayName = TextItem(d, "n2");
        // A device with a serial but no name gets one that FindDeviceByName can match: serial "A1"
        // becomes "dev-A1".
        if (device.Name().empty() && !device.Serial().empty()) {
            device.items["name"] = "dev-" + device.Serial();
        }
        const std::string owner = TextItem(d, "owner");
        if (!owner.empty()) {
            // The owner may be given as user name, mobile or e-mail, and may be an account added
            // before Load ran.
            const Account *account = FindAccount(owner);
            if (account == nullptr) {
                *error = "no account \"" + owner + "\" for the owner of " + device.Name();
                return false;
            }
            device.ownerUid = account->uid;
        }
        devices_.push_back(std::move(device));
    }
    return true;
}

void CloudState::AddAccount(const std::string &user, const std::string &clearPassword)
{
    Account account;
    account.uid = std::to_string(nextUid_++);
    account.user = user;
    account.clearPassword = clearPassword;
    account.digest = Md5Hex(clearPassword);
    accounts_.push_back(std::move(account));
}

Account *CloudState::FindAccount(const std::string &identifier)
{
    // Accounts without a mobile or e-mail store empty text there, so an empty identifier would
    // match the first of them.
    if (identifier.empty()) {
        return nullptr;
    }
    for (Account &a : accounts_) {
        if (a.user == identifier || a.mobile == identifier || a.email == identifier) {
            return &a;
        }
    }
    return nullptr;
}

Account *CloudState::FindAccountByUid(const std::string &uid)
{
    for (Account &a : accounts_) {
        if (a.uid == uid) {
            return &a;
        }
    }
    return nullptr;
}

// Only the digest is known here, so clearPassword stays empty. The user name comes from the uid,
// such as "user10001".
Account *CloudState::CreateAccount(const std::string &mobile, const std::string &email, const std::string &digest)
{
    Account account;
    account.uid = std::to_string(nextUid_++);
    account.user = "user" + account.uid;
    account.mobile = mobile;
    account.email = email;
    account.digest = digest;
    accounts_.push_back(std::move(account));
    return &accounts_.back();
}

Device *CloudState::FindDeviceByName(const std::string &name)
{
    for (Device &d : devices_) {
        if (d.Name() == name) {
            return &d;
        }
    }
    return nullptr;
}

Device *CloudState::FindDeviceBySerial(const std::string &serial)
{
    // Devices without "sn" report an empty serial, which an empty search would otherwise match.
    if (serial.empty()) {
        return nullptr;
    }
    for (Device &d : devices_) {
        if (d.Serial() == serial) {
            return &d;
        }
    }
    return nullptr;
}

// A share ends at the very second it expires: with expiresAt 100 it counts at 99 but not at 100.
// The pointer leads into the share list and holds only until that list changes.
const Share *CloudState::ShareTo(const Account &account, const Device &device, int64_t now) const
{
    for (const Share &s : shares_) {
        if (s.serial == device.Serial() && s.receiverUid == account.uid && s.expiresAt > now) {
            return &s;
        }
    }
    return nullptr;
}

bool CloudState::CanSee(const Account &account, const Device &device, int64_t now) const
{
    return (!device.ownerUid.empty() && device.ownerUid == account.uid) || ShareTo(account, device, now) != nullptr;
}

std::string CloudState::NewCode()
{
    std::uniform_int_distribution<int> digit(0, 9);
    std::string code;
    // Drawn digit by digit so that leading zeros survive, as in "004217".
    for (int i = 0; i < 6; ++i) {
        code += static_cast<char>('0' + digit(random_));
    }
    return code;
}

std::string CloudState::NewId(size_t size)
{
    // Leaves out I, O, l, o, 0 and 1, which are easily mistaken for one another.
    static const std::string kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::string id;
    for (size_t i = 0; i < size; ++i) {
        id += kAlphabet[pick(random_)];
    }
    return id;
}

} // namespace cloudsim
