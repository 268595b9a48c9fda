// The application lock's check, beside the digest it replaces and beside the reference tool, in the
// same run:
//  - check: one answer checked against a stored value (PBKDF2-HMAC-SHA256, 16-byte salt, the
//    application's iteration count), median of several runs;
//  - md5: one MD5 of the same six digits (the old check), median of many runs;
//  - openssl kdf: the same derivation by `openssl kdf ... PBKDF2` (whole process, and without its
//    start-up, timed alone at one iteration).
// The ratio check/md5 is what a guess costs now against before.
#include "bench_util.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLLockPassword.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCheckRuns = 7;
constexpr int kMd5Runs = 10001;
constexpr int kToolRuns = 5;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main()
{
    const QString digits = QStringLiteral("582913");
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const int iterations = PLLockPassword::kIterations;
    const QString stored = PLLockPassword::makeCheckValue(digits, salt, iterations);
    if (stored.isEmpty()) {
        std::fprintf(stderr, "no check value\n");
        return 1;
    }

    std::vector<double> checks;
    bool allMatched = true;
    for (int i = 0; i < kCheckRuns; ++i) {
        const auto start = Clock::now();
        allMatched = PLLockPassword::matchesCheckValue(stored, digits) && allMatched;
        checks.push_back(seconds(start, Clock::now()));
    }
    std::vector<double> md5s;
    QString sink;
    for (int i = 0; i < kMd5Runs; ++i) {
        const auto start = Clock::now();
        sink = Coding::md5String32(digits);
        md5s.push_back(seconds(start, Clock::now()));
    }

    auto kdf = [&](int iter) {
        return std::string(VOLDEX_OPENSSL) +
               " kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:" + digits.toStdString() +
               " -kdfopt hexsalt:" + salt.toHex().toStdString() + " -kdfopt iter:" + std::to_string(iter) + " PBKDF2";
    };
    std::vector<double> tool;
    std::vector<double> toolStart;
    for (int i = 0; i < kToolRuns; ++i) {
        tool.push_back(bench::TimeCommandSeconds(kdf(iterations)));
        toolStart.push_back(bench::TimeCommandSeconds(kdf(1)));
    }

    const double check = bench::Percentile(checks, 0.5);
    const double md5 = bench::Percentile(md5s, 0.5);
    // A failed run of the reference counts as no measurement at all (a median over failures is none).
    const bool toolRan = bench::FailedCommands() == 0;
    const double toolWhole = toolRan ? bench::Percentile(tool, 0.5) : -1;
    const double toolAlone = toolRan ? toolWhole - bench::Percentile(toolStart, 0.5) : -1;
    // The iteration count aims at a check of 0.1-0.3 s on CI's machine.
    std::printf("lock check (PBKDF2-HMAC-SHA256, %d iterations, 16-byte salt): median %.3f s over %d runs%s  %s\n",
                iterations, check, kCheckRuns, allMatched ? "" : " (A CHECK FAILED)",
                bench::Goal("lock check, median", bench::Figure(check, 3, "s"), check >= 0.1 && check <= 0.3,
                            "between 0.1 and 0.3 s")
                    .c_str());
    std::printf("old check (MD5 of the same digits, %s): median %.3f us over %d runs\n",
                sink.left(8).toStdString().c_str(), md5 * 1e6, kMd5Runs);
    std::printf("ratio check / md5: %.0f\n", md5 > 0 ? check / md5 : 0.0);
    if (!allMatched) {
        bench::Missing("lock check", "a check of the right digits failed");
    }
    if (bench::Measured(toolWhole, "openssl kdf PBKDF2", "the reference tool failed (see above)")) {
        std::printf("openssl kdf PBKDF2 (same key): %.3f s whole process, %.3f s without start-up (median of %d)\n",
                    toolWhole, toolAlone, kToolRuns);
    }
    return bench::Status();
}
