#pragma once
// The only client of the cloud account service. Every operation becomes one request on a fresh
// TOBRHttpUtil: POST "v2/s" with a JSON object whose "t" names the operation, POST "v2/nettest",
// or GET "v2/m", "v2/p", "v2/netdelay" and "v2/nettest" with the stored credentials as Basic
// authorization. The answer, unpacked from the envelope {"result", "description", "data"} (success
// 0) and mapped onto the operation's reply record, goes to the error handler (status 1 or 2) or the
// success handler (status 0) on the main thread. Operations are called on the main thread; the
// client keeps no state and never retries. Password digests never reach a log line.

#include "foundation/TOBRHttpUtil.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>

class PLHttpApi {
public:
    using Handler = TOBRHttpUtil::Handler;
    using HeaderFields = TOBRHttpUtil::HeaderFields;

    static constexpr const char *kPostPath = "v2/s";
    static constexpr const char *kDevicesPath = "v2/m";
    static constexpr const char *kSharesPath = "v2/p";
    static constexpr const char *kNetDelayPath = "v2/netdelay";
    static constexpr const char *kNetTestPath = "v2/nettest";
    // The envelope of every reply.
    static constexpr int32_t kSuccessStatus = 0;
    static constexpr const char *kStatusKey = "result";
    static constexpr const char *kInfoKey = "description";
    static constexpr const char *kDataKey = "data";
    // A network test always asks for these figures, whatever its caller passes.
    static constexpr int kNetTestSize = 1440;
    static constexpr int kNetTestNum = 3600;
    static constexpr int kNetTestDuration = 5;
    // Parameters and header whose values never reach a log line.
    static constexpr const char *kMask = "***";

    // Common request steps --------------------------------------------------------------------------
    // A new empty parameter dictionary (operations that must work without a signed-in user).
    static QVariantMap baseParams();
    // baseParams with "u" and "p" (user name and password digest) of the stored user, both only
    // when both are set.
    static QVariantMap commonParams();
    // POST "v2/s" on the cloud host with the parameters as JSON body.
    static void postRequestWithParams(const QVariantMap &params, const TOBRModelClass *cls, Handler successHandler,
                                      Handler errorHandler);
    // GET the path on the cloud host with the stored credentials as Basic authorization (no header
    // when no user is signed in).
    static void getRequestWithPath(const QString &path, const TOBRModelClass *cls, Handler successHandler,
                                   Handler errorHandler);
    // Issues one request on a new TOBRHttpUtil with the cloud's envelope; packetsModel: POST with a
    // JSON body.
    static void requestWithHostName(const QString &hostName, const HeaderFields &customHeaderFields,
                                    const QString &path, const QVariantMap &params, const TOBRModelClass *cls,
                                    Handler successHandler, Handler errorHandler, const QString &httpMethod,
                                    bool packetsModel);

    // Account -----------------------------------------------------------------------------------------
    static void signUpWithMobile(const QString &mobile, const QString &email, const QString &password,
                                 Handler errorHandler, Handler successHandler);
    static void loginWithAccount(const QString &account, const QString &password, Handler errorHandler,
                                 Handler successHandler);
    static void modifyPasswordWithNewPassword(const QString &newPassword, Handler errorHandler, Handler successHandler);
    static void getCodeWithMobile(const QString &mobile, bool mobileExisted, const QString &email, Handler errorHandler,
                                  Handler successHandler);
    static void verifyCodeWithMobile(const QString &mobile, const QString &email, const QString &code,
                                     Handler errorHandler, Handler successHandler);
    static void modifyUserInfoWithNewMobile(const QString &newMobile, const QString &newEmail,
                                            const QString &newUsername, Handler errorHandler, Handler successHandler);
    static void resetPasswordWithMobile(const QString &mobile, const QString &email, const QString &newPassword,
                                        Handler errorHandler, Handler successHandler);

    // Devices -------------------------------------------------------------------------------------------
    static void bindDeviceWithSerialNumber(const QString &serialNumber, const QString &deviceName, Handler errorHandler,
                                           Handler successHandler);
    static void modifyDeviceInfoWithSerialNumber(const QString &serialNumber, const QString &deviceVdName,
                                                 const QString &newDeviceName, Handler errorHandler,
                                                 Handler successHandler);
    static void unbindDeviceWithSerialNumber(const QString &serialNumber, Handler errorHandler, Handler successHandler);
    // size, num and duration are not sent: the test always uses the fixed figures above.
    static void netTestDeviceInfoWithSerialNumber(const QString &serialNumber, int32_t size, int32_t num,
                                                  int32_t duration, Handler errorHandler, Handler successHandler);

    // Sharing -------------------------------------------------------------------------------------------
    // destList: accounts separated by ";"; expired: validity in seconds from now.
    static void shareDeviceWithDeviceName(const QString &deviceName, const QString &destList, int32_t expired,
                                          const QString &deviceUser, const QString &shareDescription,
                                          Handler errorHandler, Handler successHandler);
    static void cancelShareDeviceWithOwnerFlag(bool ownerFlag, const QString &deviceName, const QString &destList,
                                               Handler errorHandler, Handler successHandler);
    static void modifyShareDeviceInfoWithOldDeviceName(const QString &oldDeviceName, const QString &newDeviceName,
                                                       Handler errorHandler, Handler successHandler);
    static void generateQRCodeWithDeviceName(const QString &deviceName, const QString &permission,
                                             const QString &expirationTime, const QString &password, bool coverFlag,
                                             Handler errorHandler, Handler successHandler);
    static void scanQRCodeWithQrid(const QString &qrid, const QString &password, Handler errorHandler,
                                   Handler successHandler);
    // qrids: one id or several joined by ";".
    static void deleteQRCodeWithQrids(const QString &qrids, Handler errorHandler, Handler successHandler);

    // Push registration and alarm switches ---------------------------------------------------------------
    // On the given host; a non-null account or password replaces the stored user's.
    static void setMobileInfoWithMobileId(const QString &mobileId, const QString &hostName, const QString &account,
                                          const QString &password, bool noDisturbFlag, bool longLinkFlag,
                                          Handler errorHandler, Handler successHandler);
    // On the cloud host with the stored credentials.
    static void setMobileInfoWithMobileId(const QString &mobileId, bool noDisturbFlag, bool longLinkFlag,
                                          Handler errorHandler, Handler successHandler);
    static void setDeviceAlarmWithMobileId(const QString &mobileId, const QString &serialNumber, bool alarmFlag,
                                           Handler errorHandler, Handler successHandler);

    // Reading operations (GET; the argument may be null or empty) ----------------------------------------
    static void getDeviceInfoListWithDeviceName(const QString &deviceName, Handler errorHandler,
                                                Handler successHandler);
    static void getShareInfoListWithDeviceName(const QString &deviceName, Handler errorHandler, Handler successHandler);
    static void getNetDelayInfoWithWithSerialNumber(const QString &serialNumber, Handler errorHandler,
                                                    Handler successHandler);
    static void getNetResultInfoWithTestId(const QString &testId, Handler errorHandler, Handler successHandler);

    // Helpers ----------------------------------------------------------------------------------------------
    // The base path alone for a null or empty argument, else the base path, "/" and the argument
    // percent-encoded as one path segment.
    static QString pathWithArgument(const char *basePath, const QString &argument);
    // "Basic " and the Base64 of "u:p" from credentials as commonParams gives them; empty when they
    // hold no user.
    static QString basicAuthorization(const QVariantMap &credentials);
    // The parameters with every password, digest and key masked, for log lines.
    static QVariantMap maskedForLog(const QVariantMap &params);

    // How long a request may stay silent before it fails (TOBRHttpUtil's default unless replaced).
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeout(std::chrono::milliseconds timeout);
};
