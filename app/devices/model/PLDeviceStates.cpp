#include "devices/model/PLDeviceStates.h"

#include "foundation/PLSDKTypes.h"

PLDeviceState::Why PLDeviceState::whyOfLoginCode(int32_t code)
{
    switch (code) {
    case VOLDEX_ERR_USER_PASSWORD:
    case VOLDEX_ERR_PASSWORD_CHANGED:
        return Why::WrongPassword;
    // The device answered and said no: a refusal without a reason, its login limit, the user's rights.
    case VOLDEX_ERR_DEVICE_FAIL:
    case VOLDEX_ERR_DEVICE_REFUSED:
    case VOLDEX_ERR_LOGIN_LIMIT:
    case VOLDEX_ERR_NO_PERMISSION:
    case VOLDEX_ERR_USER_FULL:
        return Why::Refused;
    default:
        // Nothing listened, no route, no answer in time, a connection that broke, a cloud device
        // the cloud does not see: the device was not reached.
        return Why::Unreachable;
    }
}

namespace {
// Each state with its word (a localisation key) and its name in log lines.
struct NamedState {
    PLDeviceState state;
    const char *word;
    const char *name;
};
constexpr NamedState kNamedStates[] = {
    {PLDeviceState::lost(PLDeviceState::Why::Unreachable), PLDeviceState::kUnreachableText, "lost: unreachable"},
    {PLDeviceState::lost(PLDeviceState::Why::Refused), PLDeviceState::kRefusedText, "lost: refused"},
    {PLDeviceState::lost(PLDeviceState::Why::WrongPassword), PLDeviceState::kWrongPasswordText, "lost: wrong password"},
    {PLDeviceState::online(), PLDeviceState::kOnlineText, "online"},
    {PLDeviceState::connecting(), PLDeviceState::kConnectingText, "connecting"},
};

// A lost state without a reason reads as not reached, the first row.
const NamedState &namedState(PLDeviceState state)
{
    for (const NamedState &named : kNamedStates) {
        if (named.state == state) {
            return named;
        }
    }
    return kNamedStates[0];
}
} // namespace

const char *PLDeviceState::wordKey() const
{
    return namedState(*this).word;
}

QString PLDeviceState::describe() const
{
    return QLatin1String(namedState(*this).name);
}

PLDeviceStates::PLDeviceStates(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<PLDeviceState>();
}
