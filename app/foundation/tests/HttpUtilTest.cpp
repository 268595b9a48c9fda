// The HTTP utility against a stub server on 127.0.0.1: the reply envelope, transport failures, what
// is sent, completion on the main thread and bytes counted for traffic.

#include "foundation/PLCodeManager.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/TOBRHttpUtil.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Sends real HTTP requests to a local stub server and checks what the client hands to its
// callbacks. Tables pair a reply with the expected outcome; a test puts the row's index in the
// URL, the stub sends that row's reply, and the test compares the response with the same row. The
// stub answers on other threads and records some requests under a lock, so tests can also check
// what was sent. Callbacks arrive on the main thread, so a test must let the event loop run before
// reading a result. Network status and the traffic counter are shared state, which the fixture
// sets before each test.
struct EnvelopeCase {
    const char *name;
    const char *body;
    int64_t status;
    int32_t apiErrorCode;
    const char *info;
};

// Goes with code -10000 in the table below, for replies in which no numeric result can be read.
const char *const kInvalid = "服务器返回数据无效";

// Status is 0 only when result is zero, as a number or as the text "0". Another numeric result
// gives status 1 with that number as the code: "16" becomes 16. If result is missing, null, a
// word, an array or an object, the reply's own description is dropped for the fixed text, so
// "fine" and "odd" never appear. The first two rows must keep their places, because a later test
// asks for them by index.
const EnvelopeCase kEnvelopeCases[] = {
    {"ResultZeroNumber", R"({"result":0,"description":"ok","data":{"uid":"7","u":"carol"}})", 0, 0, "ok"},
    {"ResultZeroText", R"({"result":"0","description":"done","data":[{"uid":"1"},{"uid":"2"},5]})", 0, 0, "done"},
    {"ResultNumericText", R"({"result":"16"})", 1, 16, ""},
    {"ResultWord", R"({"result":"ok","description":"fine"})", 1, -10000, kInvalid},
    {"ResultArray", R"({"result":[1],"description":"odd"})", 1, -10000, kInvalid},
    {"ResultObject", R"({"result":{"code":0}})", 1, -10000, kInvalid},
    {"MissingResult", R"({"data":{"uid":"3"}})", 1, -10000, kInvalid},
    {"NullResult", R"({"result":null,"description":"x"})", 1, -10000, kInvalid},
    {"ServiceError", R"({"result":22,"description":"该设备已注册"})", 1, 22, "该设备已注册"},
    {"BlankDescription", R"({"result":0,"description":"  "})", 0, 0, ""},
    {"DataNumber", R"({"result":0,"data":42})", 0, 0, ""},
    {"NotJson", "<html>busy</html>", 1, -10000, kInvalid},
};

// A cloud reply as a server may send it, and the text the user is shown for it (none: success).
struct CloudReplyCase {
    const char *name;
    int httpStatus;
    const char *contentType;
    const char *body; // null: promises 100 bytes, sends a few, then drops the connection
    const char *message;
};

// Texts for a reply that arrived whole end with the code in brackets, while transport failures and
// error statuses have none. Truncated breaks off below the promised length and fails as a
// transfer. TruncatedJsonComplete arrives whole, but its JSON is cut off, so it counts as an
// invalid reply. A 500 stays an error even when its body reports result 0.
const CloudReplyCase kCloudReplies[] = {
    {"Valid", 200, "application/json", R"({"result":0,"description":"ok","data":{"uid":"7"}})", nullptr},
    {"ValidRefusal", 200, "application/json", R"({"result":16,"description":"no"})", "用户名、密码不匹配(16)"},
    {"NotJson", 200, "text/plain", "result=0", "服务器返回数据无效(-10000)"},
    {"NoResult", 200, "application/json", R"({"description":"ok","data":{"uid":"7"}})", "服务器返回数据无效(-10000)"},
    {"HtmlWith200", 200, "text/html", "<html><body>Sign in to the hotel Wi-Fi</body></html>",
     "服务器返回数据无效(-10000)"},
    {"Truncated", 200, "application/json", nullptr, "服务器错误，请重试"},
    {"TruncatedJsonComplete", 200, "application/json", R"({"result":0,"descr)", "服务器返回数据无效(-10000)"},
    {"Empty", 200, "application/json", "", "服务器返回数据无效(-10000)"},
    {"Status500WithJson", 500, "application/json", R"({"result":0})", "服务器错误，请重试"},
    {"Status500WithHtml", 500, "text/html", "<html>Internal Server Error</html>", "服务器错误，请重试"},
};

// A server on a free local port that lives as long as one test. Its handlers run on the server's
// threads while the test runs on the main thread, so recorded data is guarded by lock_.
class StubServer {
public:
    StubServer()
    {
        // The number in the path picks the row of kEnvelopeCases whose body is sent.
        server_.Get(R"(/envelope/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            const size_t index = std::stoul(req.matches[1]);
            res.set_content(kEnvelopeCases[index].body, "application/json");
        });
        // Registered for POST only, so a GET to this path gets no success reply. The packets test
        // relies on that.
        server_.Post("/v2/s", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content(R"({"result":0,"description":"ok","data":{"uid":"9","u":"bob"}})", "application/json");
        });
        server_.Get("/v2/m", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content(R"({"result":0,"data":[]})", "application/json");
        });
        server_.Post("/upload", [this](const httplib::Request &req, httplib::Response &res) {
            // record() takes lock_ itself and releases it before returning. It has to run before
            // the guard below, since a std::mutex cannot be locked twice by one thread.
            record(req);
            std::lock_guard<std::mutex> guard(lock_);
            if (req.has_file("snapshot")) {
                const httplib::MultipartFormData file = req.get_file_value("snapshot");
                uploadedName_ = file.filename;
                uploadedType_ = file.content_type;
                uploadedBytes_ = file.content;
            }
            // httplib keeps plain form fields of a multipart body with the files, so the text
            // field is looked up the same way as the snapshot.
            if (req.has_file("sn")) {
                uploadedField_ = req.get_file_value("sn").content;
            }
            res.set_content(R"({"result":0})", "application/json");
        });
        server_.Get("/truncated", [](const httplib::Request &, httplib::Response &res) {
            // Status 200 and a promised length of 100 bytes, then the connection drops.
            res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink &sink) {
                // Writes 10 of the promised 100 bytes; returning false then ends the transfer, and
                // the client sees status 200 with a body that is too short.
                sink.write("{\"result\":", 10);
                return false;
            });
        });
        // A POST route, because the cloud replies are fetched with the packets model, which posts
        // whatever method is asked for.
        server_.Post(R"(/reply/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            const CloudReplyCase &c = kCloudReplies[std::stoul(req.matches[1])];
            res.status = c.httpStatus;
            // A null body selects the broken transfer: 11 bytes out of 100, then the connection
            // ends.
            if (c.body != nullptr) {
                res.set_content(c.body, c.contentType);
                return;
            }
            res.set_content_provider(100, c.contentType, [](size_t, size_t, httplib::DataSink &sink) {
                sink.write("{\"result\":0", 11);
                return false;
            });
        });
        server_.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            // The body would be a success by itself, so an error in the test can only come from
            // the 404 status.
            res.set_content(R"({"result":0})", "application/json");
        });
        // Binding happens before the thread starts, so port_ is known and no longer changes when
        // host() is first called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The constructor returns only once the server is running, so a test can send at once and
        // the destructor has a running server to stop.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~StubServer()
    {
        // stop() makes the listening call return, which lets the thread end. The join must follow,
        // as destroying a thread that is still joinable terminates the program.
        server_.stop();
        thread_.join();
    }

    QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // Counts only requests to routes that call record(); the envelope, reply, truncated and
    // missing routes do not.
    int hits() const { return hits_; }

    // The last recorded request. query holds just the decoded value of the "sn" parameter, not the
    // whole query string, and is empty without that parameter.
    struct Seen {
        std::string method;
        std::string body;
        std::string contentType;
        std::string authorization;
        std::string query;
    };
    // Returns a copy made under the lock, so a later request cannot change what the test is
    // looking at.
    Seen last()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return last_;
    }
    // The upload handler fills these before its reply goes out, so a test reads them after its
    // response has arrived.
    std::string uploadedName_;
    std::string uploadedType_;
    std::string uploadedBytes_;
    std::string uploadedField_;

private:
    // Locks for itself, so a caller must not already hold lock_.
    void record(const httplib::Request &req)
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++hits_;
        last_.method = req.method;
        last_.body = req.body;
        last_.contentType = req.get_header_value("Content-Type");
        last_.authorization = req.get_header_value("Authorization");
        last_.query = req.has_param("sn") ? req.get_param_value("sn") : std::string();
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::atomic<int> hits_{0};
    Seen last_;
};

// What the handlers of one request reported. The calls are counted rather than flagged, so a
// second call or a call to both handlers shows up.
struct Outcome {
    int successCalls = 0;
    int errorCalls = 0;
    TOBRHttpResponse response;
    bool onMainThread = false;
};

class HttpUtil : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the network status, so the requests go out whatever connection the test machine
        // has.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        // The byte counter is static and keeps its value between tests. Without the reset, the
        // exact counts checked below would include earlier traffic.
        PLNetworkTrafficDao::setTempByteSize(0);
    }
    void TearDown() override
    {
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        apptest::spin(20); // let the finished requests delete their engines
    }

    // A cloud-style utility: envelope keys "result", "description", "data".
    static std::shared_ptr<TOBRHttpUtil> cloudUtil(bool packets)
    {
        std::shared_ptr<TOBRHttpUtil> util = TOBRHttpUtil::create();
        util->setSuccessStatusFlag(0);
        util->setStatusKeyName(QStringLiteral("result"));
        util->setInfoKeyName(QStringLiteral("description"));
        util->setDataKeyName(QStringLiteral("data"));
        // True makes the utility post the parameters as JSON; with false the method passed to the
        // request is used.
        util->setIsPacketsModel(packets);
        // Shorter than the 10 seconds run() waits, so a request that hangs ends in the error
        // handler before the wait gives up.
        util->setTimeout(std::chrono::milliseconds(5000));
        return util;
    }

    // Sends one request and waits for its handler. Target is either a path below the host or a
    // complete URL. Besides returning the outcome, it checks for every caller that no handler runs
    // during the call itself and that exactly one runs afterwards.
    template <typename Target>
    Outcome run(const std::shared_ptr<TOBRHttpUtil> &util, const QString &host, const Target &target,
                const QVariantMap &params = {}, const QString &method = QStringLiteral("GET"),
                const TOBRHttpUtil::HeaderFields &headers = {})
    {
        // Shared with the handlers, so a callback that comes after a failed wait still writes to
        // live memory.
        auto outcome = std::make_shared<Outcome>();
        // Builds the success and the error handler from the same code; both write to the one
        // outcome and differ only in the counter they raise.
        auto record = [outcome](bool success) {
            return [outcome, success](const TOBRHttpResponse &response) {
                (success ? outcome->successCalls : outcome->errorCalls) += 1;
                outcome->response = response;
                outcome->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            };
        };
        util->requestWithHostName(host, headers, target, params, &PLUserInfoBean::modelClass(), record(true),
                                  record(false), method);
        EXPECT_EQ(outcome->successCalls + outcome->errorCalls, 0) << "the call returns before any handler";
        EXPECT_TRUE(apptest::waitUntil([&] { return outcome->successCalls + outcome->errorCalls > 0; }, 10000));
        // Keeps the event loop going a little longer, so that a wrong second callback would still
        // be counted.
        apptest::spin(10);
        EXPECT_EQ(outcome->successCalls + outcome->errorCalls, 1) << "exactly one handler";
        return *outcome;
    }

    // Built before SetUp runs and new for each test, so hits and recorded requests start empty.
    StubServer server;
};

// The parameter is an index into kEnvelopeCases, used both for the URL and for the expected
// values.
class Envelope : public HttpUtil, public ::testing::WithParamInterface<size_t> {};

TEST_P(Envelope, ReplyBecomesResponse)
{
    const EnvelopeCase &c = kEnvelopeCases[GetParam()];
    const Outcome outcome =
        run(cloudUtil(false), server.host(), TOBRHttpPath{QStringLiteral("envelope/%1").arg(GetParam())});
    EXPECT_EQ(outcome.response.status, c.status);
    EXPECT_EQ(outcome.response.apiErrorCode, c.apiErrorCode);
    EXPECT_EQ(outcome.response.info, QString::fromUtf8(c.info));
    // The success handler runs for status 0 only. run() has already checked that one handler ran,
    // so 0 here means the error handler did.
    EXPECT_EQ(outcome.successCalls, c.status == 0 ? 1 : 0);
    EXPECT_TRUE(outcome.onMainThread);
    // The full body counts even when it is no valid envelope: the 17 bytes of "<html>busy</html>"
    // are expected as 17.
    EXPECT_EQ(PLNetworkTrafficDao::tempByteSize(), static_cast<int64_t>(strlen(c.body))) << "received bytes counted";
}

// The end of the range is exclusive, so the indexes cover the table, and a new row is tested
// without a change here.
INSTANTIATE_TEST_SUITE_P(Http, Envelope, ::testing::Range<size_t>(0, std::size(kEnvelopeCases)),
                         [](const auto &info) { return std::string(kEnvelopeCases[info.param].name); });

// Whatever reaches the client, only a valid envelope with the success code is a success; every
// other reply has the text of what went wrong, never the success text.
TEST_F(HttpUtil, CloudRepliesMapToTheirMessages)
{
    for (size_t i = 0; i < std::size(kCloudReplies); ++i) {
        const CloudReplyCase &c = kCloudReplies[i];
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(cloudUtil(true), server.host(), TOBRHttpPath{QStringLiteral("reply/%1").arg(i)});
        // A null message marks a row that must succeed, so there is no error text to compare.
        if (c.message == nullptr) {
            EXPECT_EQ(outcome.successCalls, 1);
            continue;
        }
        EXPECT_EQ(outcome.successCalls, 0);
        EXPECT_NE(outcome.response.status, TOBRHttpUtil::kStatusSuccess);
        // The text comes from the code rather than from the reply's description: result 16 with
        // "no" is shown as the mismatch text followed by (16).
        EXPECT_EQ(PLCodeManager::httpApiErrorOfResponse(outcome.response), QString::fromUtf8(c.message));
    }
}

TEST_F(HttpUtil, DataIsMappedToTheModelClass)
{
    // Row 0 holds a single object. Its key "u" ends up as username, so the data went through the
    // model's mapping and is not a bare map.
    Outcome one = run(cloudUtil(false), server.host(), TOBRHttpPath{QStringLiteral("envelope/0")});
    ASSERT_TRUE(one.response.data.canConvert<PLUserInfoBean>());
    EXPECT_EQ(one.response.data.value<PLUserInfoBean>().username, QStringLiteral("carol"));

    // Row 1 holds two objects and the number 5, so two mapped elements remain.
    Outcome list = run(cloudUtil(false), server.host(), TOBRHttpPath{QStringLiteral("envelope/1")});
    const QVariantList items = list.response.data.toList();
    ASSERT_EQ(items.size(), 2) << "the non-object element is skipped";
    EXPECT_EQ(items[1].value<PLUserInfoBean>().uid, QStringLiteral("2"));

    // Looked up by name, so rows added before it do not break this check.
    const auto dataNumber = std::find_if(std::begin(kEnvelopeCases), std::end(kEnvelopeCases),
                                         [](const EnvelopeCase &c) { return std::string(c.name) == "DataNumber"; });
    Outcome number =
        run(cloudUtil(false), server.host(),
            TOBRHttpPath{QStringLiteral("envelope/%1").arg(std::distance(std::begin(kEnvelopeCases), dataNumber))});
    // A plain number has nothing to map and comes through as it is.
    EXPECT_EQ(number.response.data.toLongLong(), 42);
}

TEST_F(HttpUtil, PacketsModelPostsJsonWhateverTheMethod)
{
    // Asks for GET on purpose: the packets model has to override it with a POST.
    const Outcome outcome =
        run(cloudUtil(true), server.host(), TOBRHttpPath{QStringLiteral("v2/s")},
            {{QStringLiteral("t"), QStringLiteral("Register")}, {QStringLiteral("cf"), QStringLiteral("false")}},
            QStringLiteral("GET"), {{QStringLiteral("Authorization"), QStringLiteral("Basic YWxpY2U6eA==")}});
    EXPECT_EQ(outcome.response.status, 0);
    const StubServer::Seen seen = server.last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/json; charset=utf-8");
    // The keys come out sorted because QVariantMap is ordered, so "cf" precedes "t" although it
    // was passed second. The text "false" stays a string and does not become a boolean.
    EXPECT_EQ(seen.body, R"({"cf":"false","t":"Register"})");
    EXPECT_EQ(seen.authorization, "Basic YWxpY2U6eA==");
}

TEST_F(HttpUtil, GetCarriesParametersInTheQuery)
{
    // The target is a complete URL here. The value holds a space and an ampersand; sent unescaped,
    // the ampersand would start a new parameter and cut the value to "SN 1".
    const Outcome outcome = run(cloudUtil(false), server.host(), TOBRHttpUrl{server.host() + QStringLiteral("/v2/m")},
                                {{QStringLiteral("sn"), QStringLiteral("SN 1&2")}});
    EXPECT_EQ(outcome.response.status, 0);
    EXPECT_EQ(server.last().method, "GET");
    EXPECT_EQ(server.last().query, "SN 1&2");
}

TEST_F(HttpUtil, TransportFailuresGetFixedTextsAndCountNoBytes)
{
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // Has to be read before close(), because a QTcpServer that is not listening reports port 0.
    const quint16 closedPort = probe.serverPort();
    probe.close();

    // One failure before any reply, one in the middle of the body and one by status. All three
    // must give the same status, code and text.
    const struct {
        const char *name;
        QString host;
        QString path;
    } cases[] = {
        {"ConnectionRefused", QStringLiteral("http://127.0.0.1:%1").arg(closedPort), QStringLiteral("v2/s")},
        {"Status200ButBodyCutShort", server.host(), QStringLiteral("truncated")},
        {"Status404", server.host(), QStringLiteral("missing")},
    };
    for (const auto &c : cases) {
        const Outcome outcome = run(cloudUtil(false), c.host, TOBRHttpPath{c.path});
        EXPECT_EQ(outcome.errorCalls, 1) << c.name;
        EXPECT_EQ(outcome.response.status, 2) << c.name;
        EXPECT_EQ(outcome.response.apiErrorCode, 0) << c.name;
        EXPECT_EQ(outcome.response.info, QStringLiteral("服务器错误，请重试")) << c.name;
        EXPECT_TRUE(outcome.onMainThread) << c.name;
    }
    // Checked after all three requests: neither the 10 bytes of the cut reply nor the body of the
    // 404 has been counted.
    EXPECT_EQ(PLNetworkTrafficDao::tempByteSize(), 0);
}

TEST_F(HttpUtil, NoNetworkSendsNothing)
{
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kNotReachable);
    const Outcome outcome = run(cloudUtil(true), server.host(), TOBRHttpPath{QStringLiteral("v2/s")});
    EXPECT_EQ(outcome.errorCalls, 1);
    EXPECT_EQ(outcome.response.status, 2);
    EXPECT_EQ(outcome.response.info, QStringLiteral("网络不可用，请检查网络设置"));
    // This route records each request it gets, so 0 means the call failed without reaching it.
    EXPECT_EQ(server.hits(), 0);
}

TEST_F(HttpUtil, UploadSendsMultipartParts)
{
    std::shared_ptr<TOBRHttpUtil> util = cloudUtil(false);
    std::optional<TOBRHttpResponse> response;
    util->uploadWithHostName(
        server.host(), TOBRHttpPath{QStringLiteral("upload")}, {{QStringLiteral("sn"), QStringLiteral("A1")}},
        {{QStringLiteral("snapshot"),
          TOBRHttpFile{QByteArray("\xff\xd8jpeg", 6), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg")}}},
        nullptr, [&](const TOBRHttpResponse &r) { response = r; }, [&](const TOBRHttpResponse &r) { response = r; });
    ASSERT_TRUE(apptest::waitUntil([&] { return response.has_value(); }, 10000));
    EXPECT_EQ(response->status, 0);
    EXPECT_EQ(server.uploadedField_, "A1");
    EXPECT_EQ(server.uploadedName_, "a.jpg");
    EXPECT_EQ(server.uploadedType_, "image/jpeg");
    EXPECT_EQ(server.uploadedBytes_, std::string("\xff\xd8jpeg", 6));
}

// Calls the error mapping directly, without a request. Only the code for a missing connection gets
// the network text, and even an HTTP 200 passed in here reads as an error.
TEST(HttpTransportTexts, OnlyNoConnectionGetsTheNetworkTextAndNothingReadsAsSuccess)
{
    std::shared_ptr<TOBRHttpUtil> util = TOBRHttpUtil::create();
    const struct {
        int code;
        const char *info;
    } cases[] = {{TOBRUrlError::kNotConnectedToInternet, "网络不可用，请检查网络设置"},
                 {200, "服务器错误，请重试"},
                 {500, "服务器错误，请重试"},
                 {TOBRUrlError::kCannotConnectToHost, "服务器错误，请重试"},
                 {TOBRUrlError::kTimedOut, "服务器错误，请重试"}};
    for (const auto &c : cases) {
        TOBRHttpResponse response;
        // Starts at a value other than 0, so the check below shows that the handler was called and
        // delivered a code of 0.
        response.apiErrorCode = 99;
        util->handleRequestErrorWithErrorCode(c.code, [&](const TOBRHttpResponse &r) { response = r; });
        EXPECT_EQ(response.status, 2) << c.code;
        EXPECT_EQ(response.apiErrorCode, 0) << c.code;
        EXPECT_EQ(response.info, QString::fromUtf8(c.info)) << c.code;
    }
}

TEST(HttpUrls, HostsWithoutSchemeUseHttps)
{
    // A host without a scheme gets https, while one that names http keeps it along with its port.
    // The slash that ends the host and the one that starts the path become a single slash.
    EXPECT_EQ(TOBRHttpUtil::urlForHost(QStringLiteral("cloud.example"), QStringLiteral("v2/s")).toString(),
              QStringLiteral("https://cloud.example/v2/s"));
    EXPECT_EQ(TOBRHttpUtil::urlForHost(QStringLiteral("http://10.0.0.2:8080/"), QStringLiteral("/v2/m")).toString(),
              QStringLiteral("http://10.0.0.2:8080/v2/m"));
}

} // namespace
