#pragma once
// One call becomes one HTTP request (QNetworkAccessManager), and the reply becomes a
// TOBRHttpResponse through a configurable JSON envelope. The request variants do their work on the
// main thread and report there; the upload variants work and report on the calling thread (which
// must run an event loop). The length of every successful reply body is added to the traffic
// collector. Hosts without a scheme are reached over https; plain http only when the host says so.

#include "foundation/TOBRModelClass.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QNetworkAccessManager>
class QNetworkReply;

struct TOBRHttpResponse {
    // The envelope's status as an integer; kInvalidReplyCode when the reply is not a valid envelope
    // (not a JSON object, no status, a status neither text nor a number); 0 when the request failed
    // in transport.
    int32_t apiErrorCode = 0;
    // 0 success, 1 service error, 2 transport error.
    int64_t status = 0;
    QString info;
    // Text or number as it came, a model value, a list of model values, or null.
    QVariant data;
};

// One part of a multipart upload.
struct TOBRHttpFile {
    QByteArray data;
    QString name; // file name of the part
    QString mimeType;
};

// A path under the host, or a full URL.
struct TOBRHttpPath {
    QString value;
};
struct TOBRHttpUrl {
    QString value;
};

// Error codes of a request that failed in transport, numbered as the platform's URL loading numbers
// them; an HTTP status stands in when the server answered.
namespace TOBRUrlError {
inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kTimedOut = -1001;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kNotConnectedToInternet = -1009;
inline constexpr int kSecureConnectionFailed = -1200;
} // namespace TOBRUrlError

class TOBRHttpUtil : public std::enable_shared_from_this<TOBRHttpUtil> {
public:
    static constexpr int64_t kStatusSuccess = 0;
    static constexpr int64_t kStatusServiceError = 1;
    static constexpr int64_t kStatusTransportError = 2;
    // A reply that is not a valid envelope: a service error with this code and kInvalidReplyText.
    static constexpr int32_t kInvalidReplyCode = -10000;
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};
    // Transport texts (localisation keys).
    static constexpr const char *kNoNetworkText = "网络不可用，请检查网络设置";
    static constexpr const char *kServerErrorText = "服务器错误，请重试";
    static constexpr const char *kInvalidReplyText = "服务器返回数据无效";
    // Content type of a JSON body.
    static constexpr const char *kJsonContentType = "application/json; charset=utf-8";

    using Handler = std::function<void(const TOBRHttpResponse &)>;
    using HeaderFields = QMap<QString, QString>;
    using Files = QMap<QString, TOBRHttpFile>;

    static std::shared_ptr<TOBRHttpUtil> create();

    // The request; returns at once, the work happens on the main thread. With isPacketsModel the
    // method is POST and the parameters go as a JSON body; otherwise GET-like methods carry them in
    // the query and others as a form body.
    void requestWithHostName(const QString &hostName, const HeaderFields &customHeaderFields, const TOBRHttpPath &path,
                             const QVariantMap &params, const TOBRModelClass *cls, Handler successHandler,
                             Handler errorHandler, const QString &httpMethod);
    void requestWithHostName(const QString &hostName, const HeaderFields &customHeaderFields,
                             const TOBRHttpUrl &urlString, const QVariantMap &params, const TOBRModelClass *cls,
                             Handler successHandler, Handler errorHandler, const QString &httpMethod);
    // A multipart POST: one text part per parameter, one data part per file (part key = map key).
    void uploadWithHostName(const QString &hostName, const TOBRHttpPath &path, const QVariantMap &params,
                            const Files &files, const TOBRModelClass *cls, Handler successHandler,
                            Handler errorHandler);
    void uploadWithHostName(const QString &hostName, const TOBRHttpUrl &urlString, const QVariantMap &params,
                            const Files &files, const TOBRModelClass *cls, Handler successHandler,
                            Handler errorHandler);

    // Steps of the reply handling.
    void handleRequestSuccessWithJsonDict(const QJsonValue &json, const TOBRModelClass *cls,
                                          const Handler &successHandler, const Handler &errorHandler) const;
    void handleRequestErrorWithErrorCode(int errorCode, const Handler &responseBlock) const;
    void handleRequestDisconnectWithResponseBlock(const Handler &responseBlock) const;
    TOBRHttpResponse getHttpResponseWithJsonDict(const QJsonValue &json, const TOBRModelClass *cls) const;

    // https://<host>/<path> for a host without a scheme; the host's own scheme otherwise.
    static QUrl urlForHost(const QString &hostName, const QString &path);
    // The error code of a failed reply: its HTTP status when the server answered, else the URL code.
    static int errorCodeOfReply(const QNetworkReply &reply);

    bool isPacketsModel() const { return isPacketsModel_; }
    void setIsPacketsModel(bool v) { isPacketsModel_ = v; }
    int32_t successStatusFlag() const { return successStatusFlag_; }
    void setSuccessStatusFlag(int32_t v) { successStatusFlag_ = v; }
    QString statusKeyName() const { return statusKeyName_; }
    void setStatusKeyName(const QString &v) { statusKeyName_ = v; }
    QString infoKeyName() const { return infoKeyName_; }
    void setInfoKeyName(const QString &v) { infoKeyName_ = v; }
    QString dataKeyName() const { return dataKeyName_; }
    void setDataKeyName(const QString &v) { dataKeyName_ = v; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // A PEM file of certificate authorities trusted for https besides the system's (empty: only the
    // system's). Certificates are always verified.
    QString extraCaFile() const { return extraCaFile_; }
    void setExtraCaFile(const QString &path) { extraCaFile_ = path; }
    HeaderFields httpHeaders() const { return httpHeaders_; }
    // The engine of the last request (gone once that request has finished).
    QNetworkAccessManager *engine() const { return engine_.data(); }

private:
    struct Operation;

    TOBRHttpUtil() = default;
    void startRequest(const QString &hostName, const HeaderFields &headers, const QUrl &url, const QVariantMap &params,
                      std::optional<TOBRModelClass> cls, Handler successHandler, Handler errorHandler,
                      const QString &httpMethod);
    void startUpload(const QUrl &url, const QVariantMap &params, const Files &files, std::optional<TOBRModelClass> cls,
                     Handler successHandler, Handler errorHandler);
    void requestWithOperation(const std::shared_ptr<Operation> &operation, const QVariantMap &params,
                              std::optional<TOBRModelClass> cls, Handler successHandler, Handler errorHandler);

    QPointer<QNetworkAccessManager> engine_;
    HeaderFields httpHeaders_;
    bool isPacketsModel_ = false;
    int32_t successStatusFlag_ = 0;
    QString statusKeyName_;
    QString infoKeyName_;
    QString dataKeyName_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    QString extraCaFile_;
};
