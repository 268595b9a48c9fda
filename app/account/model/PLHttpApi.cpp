/*
 * Turns each cloud operation into a parameter map or an encoded path and sends it through
 * requestWithHostName, which sets the envelope keys, timeout and CA file and writes the log line.
 * Posting operations start from baseParams or commonParams, add the operation name and their own
 * keys, and mostly go through postRequestWithParams. Reads go through getRequestWithPath, which
 * carries the credentials in a header instead of the body. The model class passed along names the
 * record for the reply, and nullptr is passed where there is none. The stored user and the timeout
 * are read afresh for each request that uses them, so a change applies from the next request on.
 */
#include "account/model/PLHttpApi.h"

#include "account/model/PLCloudDeviceBean.h"
#include "account/model/PLHttpApiBeans.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUrl>

#include <atomic>

namespace {
// Keys of the requests.
constexpr const char *kOperationKey = "t";
// commonParams writes the credentials under these two keys and basicAuthorization reads them back,
// so both sides must keep using the same constants.
constexpr const char *kUserKey = "u";
constexpr const char *kPasswordKey = "p";
constexpr const char *kAuthorizationHeader = "Authorization";
// Parameters that carry a password, a digest or a device password.
// "mi" too: the first-launch push registration signs with its digest.
constexpr const char *kSecretKeys[] = {"p", "np", "cp", "dp", "mi"};

// Process-wide and atomic, so it can be replaced while another thread reads it. count() drops the
// unit, which means the default has to be expressed in milliseconds to fit here.
std::atomic<int64_t> g_requestTimeoutMs{TOBRHttpUtil::kDefaultTimeout.count()};

// Flags travel as the JSON strings "true" and "false", not as JSON booleans. A plain bool put into
// the map would change the type in the request body.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Takes the map by value, so the caller's copy stays as it was. An operation name already present
// under "t" is replaced.
QVariantMap withOperation(QVariantMap params, const char *operation)
{
    params.insert(QLatin1String(kOperationKey), QLatin1String(operation));
    return params;
}

// Inserting an existing key overwrites its value. setMobileInfoWithMobileId relies on this to
// replace the credentials that commonParams has already filled in.
void put(QVariantMap &params, const char *key, const QVariant &value)
{
    params.insert(QLatin1String(key), value);
}

// Compact JSON keeps the parameters on a single log line, ordered by key because QVariantMap is
// sorted. Nothing is masked here, so pass only the result of maskedForLog.
QString logText(const QVariantMap &params)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact));
}
} // namespace

// Common request steps ------------------------------------------------------------------------------
QVariantMap PLHttpApi::baseParams()
{
    return QVariantMap();
}

// Reads the stored user on every call, so signing in or out takes effect with the next request.
// With a user name but no password, or the reverse, neither key is added and the request goes out
// without credentials.
QVariantMap PLHttpApi::commonParams()
{
    QVariantMap params = baseParams();
    const std::optional<PLUserInfoBean> user = PLAppStorage::sharedInstance().readUserInfo();
    if (user && !NSStringVerify::isEmpty(user->username) && !NSStringVerify::isEmpty(user->password)) {
        put(params, kUserKey, user->username);
        put(params, kPasswordKey, user->password);
    }
    return params;
}

// Takes the success handler first, while the operations below take the error handler first. Both
// have the same type, so the compiler does not notice a swap; check the order whenever a call is
// added or changed.
void PLHttpApi::postRequestWithParams(const QVariantMap &params, const TOBRModelClass *cls, Handler successHandler,
                                      Handler errorHandler)
{
    requestWithHostName(PLPublicUtil::hostName(), {}, QLatin1String(kPostPath), params, cls, std::move(successHandler),
                        std::move(errorHandler), QStringLiteral("POST"), true);
}

// The parameter map passed on is empty because a read carries its argument in the path and its
// credentials in the header. The path must already be encoded, as pathWithArgument returns it.
void PLHttpApi::getRequestWithPath(const QString &path, const TOBRModelClass *cls, Handler successHandler,
                                   Handler errorHandler)
{
    HeaderFields headers;
    // commonParams serves only as the source of the credentials here. Without a complete stored
    // user the result is empty and the header is left out altogether, rather than sent with an
    // empty value.
    const QString authorization = basicAuthorization(commonParams());
    if (!authorization.isEmpty()) {
        headers.insert(QLatin1String(kAuthorizationHeader), authorization);
    }
    requestWithHostName(PLPublicUtil::hostName(), headers, path, QVariantMap(), cls, std::move(successHandler),
                        std::move(errorHandler), QStringLiteral("GET"), false);
}

// Every operation ends up here, directly or through the two wrappers above. A new util for each
// request keeps the settings and handlers of overlapping requests apart.
void PLHttpApi::requestWithHostName(const QString &hostName, const HeaderFields &customHeaderFields,
                                    const QString &path, const QVariantMap &params, const TOBRModelClass *cls,
                                    Handler successHandler, Handler errorHandler, const QString &httpMethod,
                                    bool packetsModel)
{
    const std::shared_ptr<TOBRHttpUtil> util = TOBRHttpUtil::create();
    // The envelope keys, packet mode, timeout and CA file are set before the request is issued
    // further down. A new setting belongs in this block, ahead of that call.
    util->setSuccessStatusFlag(kSuccessStatus);
    util->setStatusKeyName(QLatin1String(kStatusKey));
    util->setInfoKeyName(QLatin1String(kInfoKey));
    util->setDataKeyName(QLatin1String(kDataKey));
    util->setIsPacketsModel(packetsModel);
    util->setTimeout(requestTimeout());
    util->setExtraCaFile(PLAppStorage::sharedInstance().readCloudCaFile());
    // Only the masked copy is logged, while the unmasked map goes to the util below. For the
    // header just its name and the mask appear: a signed-in read of device "cam1" logs "cloud GET
    // v2/m/cam1 {} Authorization: ***". With packetsModel set the line says POST whatever
    // httpMethod holds.
    appLog().info("cloud {} {} {}{}{}", packetsModel ? "POST" : httpMethod.toStdString(), path.toStdString(),
                  logText(maskedForLog(params)).toStdString(),
                  customHeaderFields.contains(QLatin1String(kAuthorizationHeader)) ? " Authorization: " : "",
                  customHeaderFields.contains(QLatin1String(kAuthorizationHeader)) ? kMask : "");
    // The handlers are moved away here, so they must not be used after this call.
    util->requestWithHostName(hostName, customHeaderFields, TOBRHttpPath{path}, params, cls, std::move(successHandler),
                              std::move(errorHandler), httpMethod);
}

// Account -------------------------------------------------------------------------------------------
void PLHttpApi::signUpWithMobile(const QString &mobile, const QString &email, const QString &password,
                                 Handler errorHandler, Handler successHandler)
{
    // Starts from baseParams because there is no account yet whose credentials could be sent.
    // Sign-up and login share the operation "Register" and differ in "cf" and in the keys that
    // identify the user.
    QVariantMap params = withOperation(baseParams(), "Register");
    put(params, "cf", flag(true));
    put(params, "m", mobile);
    put(params, "e", email);
    put(params, "p", password);
    postRequestWithParams(params, &PLSignUpBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::loginWithAccount(const QString &account, const QString &password, Handler errorHandler,
                                 Handler successHandler)
{
    // The typed account and password go in directly, not through commonParams, so a user still
    // held in storage cannot mix with the one signing in. "cf" is "false" here and "true" for a
    // sign-up.
    QVariantMap params = withOperation(baseParams(), "Register");
    put(params, "cf", flag(false));
    put(params, "u", account);
    put(params, "p", password);
    postRequestWithParams(params, &PLUserInfoBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::modifyPasswordWithNewPassword(const QString &newPassword, Handler errorHandler, Handler successHandler)
{
    // "p" from commonParams carries the current stored digest and "np" the new one. The stored
    // user is not updated here, so later requests keep sending the old digest until the caller
    // stores the new one.
    QVariantMap params = withOperation(commonParams(), "Register");
    put(params, "cf", flag(false));
    put(params, "np", newPassword);
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::getCodeWithMobile(const QString &mobile, bool mobileExisted, const QString &email, Handler errorHandler,
                                  Handler successHandler)
{
    QVariantMap params = withOperation(baseParams(), "Vertify");
    // The flag is inverted: a mobile that is already registered (mobileExisted true) sends "cf" as
    // "false", an unknown one sends "true".
    put(params, "cf", flag(!mobileExisted));
    put(params, "m", mobile);
    put(params, "e", email);
    put(params, "c", QString(QLatin1String("")));
    postRequestWithParams(params, &PLCodeBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::verifyCodeWithMobile(const QString &mobile, const QString &email, const QString &code,
                                     Handler errorHandler, Handler successHandler)
{
    // Uses the same operation and keys as getCodeWithMobile, this time with the received code in
    // "c". No reply record is mapped, so the outcome is told by which handler runs.
    QVariantMap params = withOperation(baseParams(), "Vertify");
    put(params, "cf", flag(false));
    put(params, "m", mobile);
    put(params, "e", email);
    put(params, "c", code);
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::modifyUserInfoWithNewMobile(const QString &newMobile, const QString &newEmail,
                                            const QString &newUsername, Handler errorHandler, Handler successHandler)
{
    // The stored user name goes out as "u" and identifies the account, while the wanted name
    // travels separately as "nu". Putting the new name under "u" would overwrite the credentials.
    QVariantMap params = withOperation(commonParams(), "Register");
    put(params, "cf", flag(false));
    put(params, "m", newMobile);
    put(params, "e", newEmail);
    put(params, "nu", newUsername);
    postRequestWithParams(params, &PLUserInfoBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::resetPasswordWithMobile(const QString &mobile, const QString &email, const QString &newPassword,
                                        Handler errorHandler, Handler successHandler)
{
    // Works without a stored user, since the old password is not at hand: mobile and email
    // identify the account. "p" therefore holds the new password here, unlike in
    // modifyPasswordWithNewPassword, where it is the current one.
    QVariantMap params = withOperation(baseParams(), "Reset");
    put(params, "cf", flag(false));
    put(params, "m", mobile);
    put(params, "e", email);
    put(params, "p", newPassword);
    postRequestWithParams(params, &PLUserInfoBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

// Devices ---------------------------------------------------------------------------------------------
void PLHttpApi::bindDeviceWithSerialNumber(const QString &serialNumber, const QString &deviceName, Handler errorHandler,
                                           Handler successHandler)
{
    // Binding, renaming and unbinding all use "Register" with "cf" as "false" and a serial number,
    // so the other keys tell them apart. Binding sends a display name in "n2" and no "n" at all.
    QVariantMap params = withOperation(commonParams(), "Register");
    put(params, "cf", flag(false));
    put(params, "sn", serialNumber);
    put(params, "n2", deviceName);
    postRequestWithParams(params, &PLCloudDeviceBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::modifyDeviceInfoWithSerialNumber(const QString &serialNumber, const QString &deviceVdName,
                                                 const QString &newDeviceName, Handler errorHandler,
                                                 Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "Register");
    put(params, "cf", flag(false));
    put(params, "sn", serialNumber);
    // The existing cloud name must accompany the new display name. "n" decides between keeping and
    // removing the device, as unbindDeviceWithSerialNumber shows.
    put(params, "n", deviceVdName);
    put(params, "n2", newDeviceName);
    postRequestWithParams(params, &PLCloudDeviceBean::modelClass(), std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::unbindDeviceWithSerialNumber(const QString &serialNumber, Handler errorHandler, Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "Register");
    put(params, "cf", flag(false));
    put(params, "sn", serialNumber);
    put(params, "n", QString(QLatin1String(""))); // an empty cloud name removes the device from the account
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

// The three figures are unnamed because they are ignored; they remain in the signature for the
// callers.
void PLHttpApi::netTestDeviceInfoWithSerialNumber(const QString &serialNumber, int32_t, int32_t, int32_t,
                                                  Handler errorHandler, Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "nettest");
    put(params, "sn", serialNumber);
    put(params, "tt", QStringLiteral("udp"));
    // These constants go out as JSON numbers, unlike the flags and the "sdt" values elsewhere,
    // which are strings.
    put(params, "size", kNetTestSize);
    put(params, "num", kNetTestNum);
    put(params, "duration", kNetTestDuration);
    // Calls requestWithHostName directly because postRequestWithParams is tied to "v2/s". The same
    // path is read with GET in getNetResultInfoWithTestId.
    requestWithHostName(PLPublicUtil::hostName(), {}, QLatin1String(kNetTestPath), params,
                        &PLNetTestInfoBean::modelClass(), std::move(successHandler), std::move(errorHandler),
                        QStringLiteral("POST"), true);
}

// Sharing ---------------------------------------------------------------------------------------------
void PLHttpApi::shareDeviceWithDeviceName(const QString &deviceName, const QString &destList, int32_t expired,
                                          const QString &deviceUser, const QString &shareDescription,
                                          Handler errorHandler, Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "ShareSet");
    put(params, "n", deviceName);
    put(params, "st", destList);
    // Sent as text, so 3600 becomes "3600". generateQRCodeWithDeviceName uses the same key but
    // receives its value as a string already.
    put(params, "sdt", QString::number(expired));
    put(params, "du", deviceUser);
    put(params, "sd", shareDescription);
    postRequestWithParams(params, &PLShareCloudDeviceBean::modelClass(), std::move(successHandler),
                          std::move(errorHandler));
}

void PLHttpApi::cancelShareDeviceWithOwnerFlag(bool ownerFlag, const QString &deviceName, const QString &destList,
                                               Handler errorHandler, Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "ShareCancel");
    // Tells the service whether the caller acts as the owner of the device; the remaining keys are
    // the same in both cases.
    put(params, "of", flag(ownerFlag));
    put(params, "n", deviceName);
    put(params, "st", destList);
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::modifyShareDeviceInfoWithOldDeviceName(const QString &oldDeviceName, const QString &newDeviceName,
                                                       Handler errorHandler, Handler successHandler)
{
    // Only the display name in "nn2" changes. "on" carries the old name, by which the shared
    // device is found.
    QVariantMap params = withOperation(commonParams(), "ShareModify");
    put(params, "on", oldDeviceName);
    put(params, "nn2", newDeviceName);
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::generateQRCodeWithDeviceName(const QString &deviceName, const QString &permission,
                                             const QString &expirationTime, const QString &password, bool coverFlag,
                                             Handler errorHandler, Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "CreateQRCode");
    put(params, "n", deviceName);
    put(params, "du", permission);
    put(params, "sdt", expirationTime);
    put(params, "sd", QString(QLatin1String("")));
    // The code's own password, not the account's, which is already in "p". scanQRCodeWithQrid
    // sends it under the same key, and maskedForLog hides it.
    put(params, "cp", password);
    put(params, "cover", flag(coverFlag));
    postRequestWithParams(params, &PLCreateQRCodeBean::modelClass(), std::move(successHandler),
                          std::move(errorHandler));
}

void PLHttpApi::scanQRCodeWithQrid(const QString &qrid, const QString &password, Handler errorHandler,
                                   Handler successHandler)
{
    // The credentials are those of the user who scans, while "qrid" and "cp" refer to the code
    // made by generateQRCodeWithDeviceName.
    QVariantMap params = withOperation(commonParams(), "ShareSetAPP");
    put(params, "qrid", qrid);
    put(params, "cp", password);
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::deleteQRCodeWithQrids(const QString &qrids, Handler errorHandler, Handler successHandler)
{
    QVariantMap params = withOperation(commonParams(), "DeleteQRCode");
    // Several ids travel as one joined string, not as a JSON array, so the caller does the
    // joining.
    put(params, "qrid", qrids);
    postRequestWithParams(params, &PLDeleteQRCodeBean::modelClass(), std::move(successHandler),
                          std::move(errorHandler));
}

// Push registration and alarm switches -------------------------------------------------------------------
void PLHttpApi::setMobileInfoWithMobileId(const QString &mobileId, const QString &hostName, const QString &account,
                                          const QString &password, bool noDisturbFlag, bool longLinkFlag,
                                          Handler errorHandler, Handler successHandler)
{
    // The stored credentials go in first and the arguments replace them afterwards; in the reverse
    // order the stored user would win.
    QVariantMap params = withOperation(commonParams(), "MobileInfo");
    // The test is for null, not for empty: an empty but non-null account still replaces the stored
    // name. Account and password are checked separately, so passing only one combines it with the
    // other stored value.
    if (!account.isNull()) {
        put(params, "u", account);
    }
    if (!password.isNull()) {
        put(params, "p", password);
    }
    put(params, "mi", mobileId);
    put(params, "mo", QStringLiteral("ios"));
    // Joined without a separator: a product version of "17.2" gives "ios17.2".
    put(params, "mv", QStringLiteral("ios") + QSysInfo::productVersion());
    put(params, "df", flag(noDisturbFlag));
    put(params, "jf", flag(longLinkFlag));
    put(params, "pm", PLPublicUtil::deviceName());
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    put(params, "jn", storage.readPushAppName());
    put(params, "al", storage.userDefaults().currentLanguage());
    // The host comes from the caller, so this bypasses postRequestWithParams, which would send to
    // the cloud host.
    requestWithHostName(hostName, {}, QLatin1String(kPostPath), params, nullptr, std::move(successHandler),
                        std::move(errorHandler), QStringLiteral("POST"), true);
}

void PLHttpApi::setMobileInfoWithMobileId(const QString &mobileId, bool noDisturbFlag, bool longLinkFlag,
                                          Handler errorHandler, Handler successHandler)
{
    // The two null strings keep the stored credentials in place. Empty literals such as "" would
    // count as given and blank out "u" and "p".
    setMobileInfoWithMobileId(mobileId, PLPublicUtil::hostName(), QString(), QString(), noDisturbFlag, longLinkFlag,
                              std::move(errorHandler), std::move(successHandler));
}

void PLHttpApi::setDeviceAlarmWithMobileId(const QString &mobileId, const QString &serialNumber, bool alarmFlag,
                                           Handler errorHandler, Handler successHandler)
{
    // "mi" is the same mobile id that setMobileInfoWithMobileId registers; together with "sn" it
    // limits the switch to one device on one phone.
    QVariantMap params = withOperation(commonParams(), "AlarmSet");
    put(params, "mi", mobileId);
    put(params, "sn", serialNumber);
    put(params, "af", flag(alarmFlag));
    postRequestWithParams(params, nullptr, std::move(successHandler), std::move(errorHandler));
}

// Reading operations --------------------------------------------------------------------------------------
void PLHttpApi::getDeviceInfoListWithDeviceName(const QString &deviceName, Handler errorHandler, Handler successHandler)
{
    // With a null or empty name the request goes to "v2/m" itself, otherwise to the one device
    // below it. The reply record class is the same in both cases.
    getRequestWithPath(pathWithArgument(kDevicesPath, deviceName), &PLCloudDeviceInfoBean::modelClass(),
                       std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::getShareInfoListWithDeviceName(const QString &deviceName, Handler errorHandler, Handler successHandler)
{
    getRequestWithPath(pathWithArgument(kSharesPath, deviceName), &PLShareInfoBean::modelClass(),
                       std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::getNetDelayInfoWithWithSerialNumber(const QString &serialNumber, Handler errorHandler,
                                                    Handler successHandler)
{
    getRequestWithPath(pathWithArgument(kNetDelayPath, serialNumber), &PLNetDelayBean::modelClass(),
                       std::move(successHandler), std::move(errorHandler));
}

void PLHttpApi::getNetResultInfoWithTestId(const QString &testId, Handler errorHandler, Handler successHandler)
{
    // Shares its path with the POST that starts a test; the HTTP method and the test id in the
    // path make this the read.
    getRequestWithPath(pathWithArgument(kNetTestPath, testId), &PLNetResultInfoBean::modelClass(),
                       std::move(successHandler), std::move(errorHandler));
}

// Helpers -------------------------------------------------------------------------------------------------
QString PLHttpApi::pathWithArgument(const char *basePath, const QString &argument)
{
    const QString base = QLatin1String(basePath);
    if (argument.isEmpty()) {
        return base;
    }
    // Every byte but the unreserved ones is encoded: "/", "?", "#" and "%" stay inside the segment.
    return base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(argument));
}

QString PLHttpApi::basicAuthorization(const QVariantMap &credentials)
{
    // Both keys are required. The empty result tells getRequestWithPath to send no header.
    if (!credentials.contains(QLatin1String(kUserKey)) || !credentials.contains(QLatin1String(kPasswordKey))) {
        return QString();
    }
    // The pair is joined as UTF-8 before the Base64 step, so names outside ASCII survive. For
    // "bob" and "abc" the pair is "bob:abc" and the result "Basic Ym9iOmFiYw==".
    const QString pair = credentials.value(QLatin1String(kUserKey)).toString() + QLatin1Char(':') +
                         credentials.value(QLatin1String(kPasswordKey)).toString();
    return QStringLiteral("Basic ") + QString::fromLatin1(pair.toUtf8().toBase64());
}

QVariantMap PLHttpApi::maskedForLog(const QVariantMap &params)
{
    // Works on a copy, because the caller still sends the original map. Only keys listed in
    // kSecretKeys are covered, so a new parameter that carries a secret must be added there.
    QVariantMap masked = params;
    for (const char *key : kSecretKeys) {
        const auto it = masked.find(QLatin1String(key));
        // An empty value stays visible, so the log still shows that a password was sent blank.
        if (it != masked.end() && !NSStringVerify::isEmpty(it.value().toString())) {
            it.value() = QLatin1String(kMask);
        }
    }
    // The first-launch registration's user name is that digest as well.
    if (masked.value(QStringLiteral("t")).toString() == QLatin1String("MobileInfo") &&
        masked.contains(QStringLiteral("u"))) {
        // Applies to this operation only; elsewhere "u" is logged as it is, which helps to match a
        // line to an account.
        masked[QStringLiteral("u")] = QLatin1String(kMask);
    }
    return masked;
}

// Read once for each request, while its util is being set up.
std::chrono::milliseconds PLHttpApi::requestTimeout()
{
    return std::chrono::milliseconds(g_requestTimeoutMs.load());
}

// Affects requests issued from now on; those already under way keep the timeout they were given.
void PLHttpApi::setRequestTimeout(std::chrono::milliseconds timeout)
{
    g_requestTimeoutMs.store(timeout.count());
}
