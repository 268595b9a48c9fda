/*
 * Turns a call into one HTTP exchange and its JSON reply into a TOBRHttpResponse. Requests and
 * uploads each fill an Operation, then meet in requestWithOperation(), which checks connectivity,
 * builds the body or query, sends, and waits for the finished signal. A reply without a network
 * error goes through the envelope parser, which picks the success or the error handler; other
 * replies go to the error handler with a transport status. Each call creates its own network
 * manager, which is released when the call ends, while the envelope key names, timeout and mode
 * are shared by the calls made on one object.
 */
#include "foundation/TOBRHttpUtil.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRModelField.h"
#include "foundation/TOBRNetworkUtil.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrlQuery>

#include <cmath>

namespace {
// The integer of a status text made of an optional sign and digits (blanks around allowed); none
// for any other text.
std::optional<int64_t> integerOfText(const QString &text)
{
    // Tested before converting, so " +7 " passes while "12a" and "1.5" give none and the caller
    // keeps kInvalidReplyCode.
    static const QRegularExpression kInteger(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!kInteger.match(text).hasMatch()) {
        return std::nullopt;
    }
    return TOBRModelField::integerValueOfText(text);
}

// Envelope keys used while the matching key name of the object is empty.
constexpr const char *kDefaultStatusKey = "status";
constexpr const char *kDefaultInfoKey = "info";
constexpr const char *kDefaultDataKey = "data";

// Turns a JSON string, boolean or number into a QVariant of the closest type. Callers check the
// kind first, since any other value would come out as 0.
QVariant scalarOf(const QJsonValue &value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isBool()) {
        return value.toBool();
    }
    const double number = value.toDouble();
    // Whole numbers become integers, so 200 reads as 200 and 1.5 stays a double. The bound lies
    // just under 2^53 (about 9.007e15), below which a double holds each integer exactly.
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15) {
        return QVariant::fromValue<qint64>(static_cast<qint64>(number));
    }
    return number;
}

// The system's certificate authorities, read once.
const QList<QSslCertificate> &systemCaCertificates()
{
    static const QList<QSslCertificate> certificates = QSslConfiguration::systemCaCertificates();
    return certificates;
}

// Trusts the certificates of the extra file besides the system's. Verification itself stays on: an
// unreadable file adds nothing, and a server the trusted authorities do not vouch for is refused.
void trustExtraCaFile(QNetworkRequest &request, const QString &caFile)
{
    // Only https has a certificate check to extend, so for other schemes the file is not even
    // read.
    if (caFile.isEmpty() || request.url().scheme() != QLatin1String("https")) {
        return;
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty()) {
        appLog().warn("no certificate in the trusted CA file {}", caFile.toStdString());
        return;
    }
    QSslConfiguration configuration = request.sslConfiguration();
    // The setter replaces the whole list, so the system's authorities must be included or hosts
    // they vouch for would be refused.
    configuration.setCaCertificates(systemCaCertificates() + extra);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(configuration);
}

// The comparison is case-sensitive; it relies on startRequest() having trimmed and upper-cased the
// method, so " get " arrives here as "GET".
bool carriesParamsInQuery(const QByteArray &method)
{
    return method == "GET" || method == "HEAD" || method == "DELETE";
}

// The map iterates in key order, so b=2 and a=1 give "a=1&b=2" whatever the order of insertion.
QByteArray formBody(const QVariantMap &params)
{
    QUrlQuery query;
    for (auto it = params.begin(); it != params.end(); ++it) {
        query.addQueryItem(it.key(), it.value().toString());
    }
    return query.toString(QUrl::FullyEncoded).toUtf8();
}
} // namespace

// What one exchange carries from its start method to requestWithOperation(). The struct does not
// own the engine: it is released with deleteLater() on the disconnected path or when the reply
// finishes. A null multipart means the body is still to be built from the parameters.
struct TOBRHttpUtil::Operation {
    QNetworkAccessManager *engine = nullptr;
    QNetworkRequest request;
    QByteArray method;
    QHttpMultiPart *multipart = nullptr; // a prepared multipart body (uploads)
};

std::shared_ptr<TOBRHttpUtil> TOBRHttpUtil::create()
{
    // The constructor is private, which rules out make_shared. Shared ownership is required
    // because sending calls shared_from_this().
    return std::shared_ptr<TOBRHttpUtil>(new TOBRHttpUtil());
}

QUrl TOBRHttpUtil::urlForHost(const QString &hostName, const QString &path)
{
    const QString host = hostName.trimmed();
    QString base = host.contains(QLatin1String("://")) ? host : QStringLiteral("https://") + host;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/'))) {
        tail.remove(0, 1);
    }
    return QUrl(tail.isEmpty() ? base : base + QLatin1Char('/') + tail);
}

int TOBRHttpUtil::errorCodeOfReply(const QNetworkReply &reply)
{
    // The attribute is unset when no answer arrived, which reads as 0. HTTP statuses are positive
    // and the URL codes negative, so the two ranges cannot be confused: a 404 returns 404, a
    // refused connection -1004.
    const int httpStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (httpStatus > 0) {
        return httpStatus;
    }
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return TOBRUrlError::kCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return TOBRUrlError::kNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return TOBRUrlError::kCannotFindHost;
    case QNetworkReply::TimeoutError:
    // Qt reports an expired transfer timeout as a cancelled operation, so both cases map to the
    // timeout code.
    case QNetworkReply::OperationCanceledError:
        return TOBRUrlError::kTimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return TOBRUrlError::kSecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return TOBRUrlError::kNotConnectedToInternet;
    default:
        return TOBRUrlError::kUnknown;
    }
}

// Requests ----------------------------------------------------------------------------------------
void TOBRHttpUtil::requestWithHostName(const QString &hostName, const HeaderFields &customHeaderFields,
                                       const TOBRHttpPath &path, const QVariantMap &params, const TOBRModelClass *cls,
                                       Handler successHandler, Handler errorHandler, const QString &httpMethod)
{
    // The model class is copied because the work runs later on the main thread, when the caller's
    // pointer may no longer be valid. A null pointer becomes an empty optional.
    startRequest(hostName, customHeaderFields, urlForHost(hostName, path.value), params,
                 cls ? std::optional<TOBRModelClass>(*cls) : std::nullopt, std::move(successHandler),
                 std::move(errorHandler), httpMethod);
}

void TOBRHttpUtil::requestWithHostName(const QString &hostName, const HeaderFields &customHeaderFields,
                                       const TOBRHttpUrl &urlString, const QVariantMap &params,
                                       const TOBRModelClass *cls, Handler successHandler, Handler errorHandler,
                                       const QString &httpMethod)
{
    // The full URL is used as given; the host name has no effect on it.
    startRequest(hostName, customHeaderFields, QUrl(urlString.value), params,
                 cls ? std::optional<TOBRModelClass>(*cls) : std::nullopt, std::move(successHandler),
                 std::move(errorHandler), httpMethod);
}

void TOBRHttpUtil::startRequest(const QString &, const HeaderFields &headers, const QUrl &url,
                                const QVariantMap &params, std::optional<TOBRModelClass> cls, Handler successHandler,
                                Handler errorHandler, const QString &httpMethod)
{
    // Keeps this object alive until the posted work has run, even if the caller drops its own
    // pointer at once.
    std::shared_ptr<TOBRHttpUtil> self = shared_from_this();
    NSObjectThreadExtendsMethod::postMainThread([self, headers, url, params, cls = std::move(cls),
                                                 success = std::move(successHandler), error = std::move(errorHandler),
                                                 httpMethod]() mutable {
        self->httpHeaders_ = headers;
        auto operation = std::make_shared<Operation>();
        // Created inside the posted work because a network manager belongs to the thread that
        // creates it, and the reply must be handled on the main thread.
        operation->engine = new QNetworkAccessManager();
        self->engine_ = operation->engine;
        // Packets mode overrides whatever method the caller passed, since its parameters travel as
        // a JSON body.
        operation->method = self->isPacketsModel_ ? QByteArray("POST") : httpMethod.trimmed().toUpper().toLatin1();
        if (operation->method.isEmpty()) {
            operation->method = "GET";
        }
        operation->request = QNetworkRequest(url);
        // Set before the body is built, so a custom Content-Type is later replaced when the
        // parameters go as JSON or as a form.
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            operation->request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        }
        self->requestWithOperation(operation, params, std::move(cls), std::move(success), std::move(error));
    });
}

void TOBRHttpUtil::uploadWithHostName(const QString &hostName, const TOBRHttpPath &path, const QVariantMap &params,
                                      const Files &files, const TOBRModelClass *cls, Handler successHandler,
                                      Handler errorHandler)
{
    startUpload(urlForHost(hostName, path.value), params, files,
                cls ? std::optional<TOBRModelClass>(*cls) : std::nullopt, std::move(successHandler),
                std::move(errorHandler));
}

void TOBRHttpUtil::uploadWithHostName(const QString &, const TOBRHttpUrl &urlString, const QVariantMap &params,
                                      const Files &files, const TOBRModelClass *cls, Handler successHandler,
                                      Handler errorHandler)
{
    startUpload(QUrl(urlString.value), params, files, cls ? std::optional<TOBRModelClass>(*cls) : std::nullopt,
                std::move(successHandler), std::move(errorHandler));
}

void TOBRHttpUtil::startUpload(const QUrl &url, const QVariantMap &params, const Files &files,
                               std::optional<TOBRModelClass> cls, Handler successHandler, Handler errorHandler)
{
    // Built right here on the calling thread, unlike startRequest(), so the engine and the
    // handlers belong to that thread's event loop.
    auto operation = std::make_shared<Operation>();
    operation->engine = new QNetworkAccessManager();
    engine_ = operation->engine;
    // Uploads send no custom headers, so those of an earlier request must not remain visible
    // through httpHeaders().
    httpHeaders_.clear();
    operation->method = "POST";
    operation->request = QNetworkRequest(url);
    // Parented to the engine, which frees it together with the parts, also when the upload is
    // never sent for lack of a network.
    operation->multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, operation->engine);
    for (auto it = params.begin(); it != params.end(); ++it) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(it.key()));
        part.setBody(it.value().toString().toUtf8());
        operation->multipart->append(part);
    }
    for (auto it = files.begin(); it != files.end(); ++it) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(it.key(), it.value().name));
        part.setHeader(QNetworkRequest::ContentTypeHeader, it.value().mimeType);
        part.setBody(it.value().data);
        operation->multipart->append(part);
    }
    requestWithOperation(operation, params, std::move(cls), std::move(successHandler), std::move(errorHandler));
}

// The common end of requests and uploads. It must run on the thread that created the engine, and
// it leads to at most one handler call per operation.
void TOBRHttpUtil::requestWithOperation(const std::shared_ptr<Operation> &operation, const QVariantMap &params,
                                        std::optional<TOBRModelClass> cls, Handler successHandler, Handler errorHandler)
{
    QNetworkAccessManager *engine = operation->engine;
    // Without a network nothing is sent, and the error handler runs before this method returns.
    // For an upload that means before the caller's own call returns.
    if (!TOBRNetworkUtil::isConnected()) {
        engine->deleteLater();
        handleRequestDisconnectWithResponseBlock(errorHandler);
        return;
    }
    QNetworkRequest request = operation->request;
    // In milliseconds. Qt applies it to a stretch without transferred bytes, not to the whole
    // exchange, so a slow but steady transfer is not cut off.
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    trustExtraCaFile(request, extraCaFile_);
    QByteArray body;
    // A multipart upload already holds its parameters as parts, and Qt sets its content type with
    // the boundary, so nothing is built for it here.
    if (!operation->multipart) {
        if (isPacketsModel_) {
            body = QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QLatin1String(kJsonContentType));
        } else if (carriesParamsInQuery(operation->method)) {
            if (!params.isEmpty()) {
                QUrl url = request.url();
                // Starts from the query already in the URL, so "?a=1" with the parameter b=2
                // becomes "?a=1&b=2". Without parameters the URL is left untouched.
                QUrlQuery query(url);
                for (auto it = params.begin(); it != params.end(); ++it) {
                    query.addQueryItem(it.key(), it.value().toString());
                }
                url.setQuery(query);
                request.setUrl(url);
            }
        } else {
            body = formBody(params);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        }
    }

    // The custom call serves any method name, GET included; for methods that carry their
    // parameters in the query the body is empty.
    QNetworkReply *reply = operation->multipart ? engine->post(request, operation->multipart)
                                                : engine->sendCustomRequest(request, operation->method, body);
    // Held by the connection below, so the envelope settings are still there when the reply
    // arrives.
    std::shared_ptr<const TOBRHttpUtil> self = shared_from_this();
    // The engine is the context object: the lambda runs on the engine's thread and is disconnected
    // if the engine is destroyed first.
    QObject::connect(reply, &QNetworkReply::finished, engine,
                     [self, reply, engine, cls = std::move(cls), success = std::move(successHandler),
                      error = std::move(errorHandler)] {
                         // Points into the lambda's own copy, which is valid only while the lambda
                         // lives; the reply steps use it before returning.
                         const TOBRModelClass *modelClass = cls ? &*cls : nullptr;
                         if (reply->error() == QNetworkReply::NoError) {
                             const QByteArray received = reply->readAll();
                             PLNetworkTrafficDao::addTempByteSize(received.size());
                             const QJsonDocument doc = QJsonDocument::fromJson(received);
                             // Text that does not parse, or parses to an array, is passed on as
                             // null, which the envelope parser reports as an invalid reply.
                             self->handleRequestSuccessWithJsonDict(
                                 doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), modelClass, success, error);
                         } else {
                             appLog().info("request {} failed: {}", reply->url().path().toStdString(),
                                           reply->errorString().toStdString());
                             self->handleRequestErrorWithErrorCode(errorCodeOfReply(*reply), error);
                         }
                         // Deferred because this code runs inside a signal of the reply, which
                         // must survive until the emission has returned.
                         reply->deleteLater();
                         engine->deleteLater();
                     });
}

// Reply handling ----------------------------------------------------------------------------------
void TOBRHttpUtil::handleRequestSuccessWithJsonDict(const QJsonValue &json, const TOBRModelClass *cls,
                                                    const Handler &successHandler, const Handler &errorHandler) const
{
    // The response is built in full before a handler is chosen, so a service error can carry data
    // too. An invalid envelope also goes to the error handler, and an empty handler simply drops
    // the response.
    const TOBRHttpResponse response = getHttpResponseWithJsonDict(json, cls);
    const Handler &handler = response.status == kStatusSuccess ? successHandler : errorHandler;
    if (handler) {
        handler(response);
    }
}

// The code only selects the text: -1009 gives the no-network text, while 500 or -1001 gives the
// server error text. It is not passed on, so the handler sees apiErrorCode 0 and has to tell the
// failure by the status.
void TOBRHttpUtil::handleRequestErrorWithErrorCode(int errorCode, const Handler &responseBlock) const
{
    TOBRHttpResponse response;
    response.status = kStatusTransportError;
    response.apiErrorCode = 0;
    // A failed request is never reported with a success text, whatever status the server sent.
    response.info =
        PLLocalizedString(errorCode == TOBRUrlError::kNotConnectedToInternet ? kNoNetworkText : kServerErrorText);
    if (responseBlock) {
        responseBlock(response);
    }
}

// Reports the same status and text as a reply that failed with kNotConnectedToInternet, for the
// case where no request was sent.
void TOBRHttpUtil::handleRequestDisconnectWithResponseBlock(const Handler &responseBlock) const
{
    TOBRHttpResponse response;
    response.status = kStatusTransportError;
    response.info = PLLocalizedString(kNoNetworkText);
    if (responseBlock) {
        responseBlock(response);
    }
}

TOBRHttpResponse TOBRHttpUtil::getHttpResponseWithJsonDict(const QJsonValue &json, const TOBRModelClass *cls) const
{
    TOBRHttpResponse response;
    // A value that is not an object becomes an empty one, so the status lookup finds nothing and
    // the code stays kInvalidReplyCode.
    const QJsonObject envelope = json.toObject();

    const QString statusKey = statusKeyName_.isEmpty() ? QLatin1String(kDefaultStatusKey) : statusKeyName_;
    const QJsonValue status = envelope.value(statusKey);
    // Anything but a JSON object with a text or number status (a captive portal's page, an empty or
    // cut body, a status of another shape) is an invalid reply, never read as the success code.
    int32_t code = kInvalidReplyCode;
    if (status.isString()) {
        if (const std::optional<int64_t> number = integerOfText(status.toString())) {
            code = TOBRModelField::clampToInt32(*number);
        }
    } else if (status.isDouble()) {
        code = TOBRModelField::clampToInt32(TOBRModelField::integerValueOfNumber(status.toDouble()));
    } else if (status.isBool()) {
        code = status.toBool() ? 1 : 0;
    }
    response.apiErrorCode = code;
    // The second test keeps an invalid reply a service error even if the success flag is set to
    // -10000. With the default flag 0, a status of 0 or "0" is a success and 5 a service error.
    response.status = code == successStatusFlag_ && code != kInvalidReplyCode ? kStatusSuccess : kStatusServiceError;
    // Leaves before info and data are read, so an invalid reply carries only its fixed text and
    // null data.
    if (code == kInvalidReplyCode) {
        response.info = PLLocalizedString(kInvalidReplyText);
        return response;
    }

    const QString infoKey = infoKeyName_.isEmpty() ? QLatin1String(kDefaultInfoKey) : infoKeyName_;
    const QJsonValue info = envelope.value(infoKey);
    if (info.isString() && !NSStringVerify::isEmpty(info.toString())) {
        response.info = info.toString();
    } else if (info.isDouble()) {
        // toString() on a JSON number gives no text, so the number goes through scalarOf() first:
        // 12 becomes "12".
        response.info = scalarOf(info).toString();
    } else {
        response.info = QString(QLatin1String(""));
    }

    // Without a model class the data stays null, even for a plain text or number, so a caller who
    // wants the data has to pass one.
    if (cls && cls->fromJson) {
        const QString dataKey = dataKeyName_.isEmpty() ? QLatin1String(kDefaultDataKey) : dataKeyName_;
        const QJsonValue data = envelope.value(dataKey);
        // Plain values bypass the model class and are handed over with their own type.
        if (data.isString() || data.isDouble() || data.isBool()) {
            response.data = scalarOf(data);
        } else if (data.isArray()) {
            QVariantList models;
            for (const QJsonValue &item : data.toArray()) {
                // Items that are not objects are skipped, so the list can be shorter than the
                // array: two objects with a number between them give two models.
                if (item.isObject()) {
                    models.append(cls->fromJson(item.toObject()));
                }
            }
            response.data = models;
        } else if (data.isObject()) {
            // A single object becomes one model, not a list of one. A null or absent data value
            // matches no branch and leaves the data null.
            response.data = cls->fromJson(data.toObject());
        }
    }
    return response;
}
