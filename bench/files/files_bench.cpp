// Local media benchmarks, each beside its reference tool in the same run:
//  - scan: a Save folder of 10,000 files (100 folders of 100, pictures and clips) listed, dated and
//    grouped by a new store, against `find Save -type f -printf '%B@ %s %P\n'` (whole process, and
//    without find's start-up, timed alone on an empty folder);
//  - thumbnails: ten 1080p pictures and ten 1080p clips made into thumbnails one after another,
//    against `ffmpeg -i SRC -frames:v 1 -q:v 1 OUT.jpg` per file (whole process, and without its
//    start-up, timed alone on a one-frame colour source).
#include "bench_util.h"

#include "files/model/PLFilesManagerModel.h"
#include "files/model/TOBRThumbnail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The product of this and kFilesPerFolder, 10,000, is both the size of the tree and the count a
// scan must reach before its figure is printed.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kScanRuns = 5;    // median of
constexpr int kThumbFiles = 10; // per kind
constexpr int kStartupRuns = 5; // median of

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Wraps a path in single quotes so that the shell takes it as one word, spaces included. Nothing
// inside is escaped, so a path passed here must not hold a single quote itself.
std::string quoted(const QString &path)
{
    std::string out(1, '\'');
    out += path.toStdString();
    out += '\'';
    return out;
}

// Fills the tree that both sides of the scan walk. Even numbers become .jpg and odd ones .mp4, so
// each folder holds 50 of each: folder 7, file 42 gives "day-007/2016-05-04 13-22-04-042.jpg",
// where 04 is 42 / 10 and the last field keeps names unique. Each file holds one byte, as no real
// picture or clip is needed for listing.
void makeSaveTree(const QString &save)
{
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString dir = QStringLiteral("%1/day-%2").arg(save).arg(folder, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(QStringLiteral("%1/2016-05-04 13-22-%2-%3.%4")
                           .arg(dir)
                           .arg(i / 10, 2, 10, QLatin1Char('0'))
                           .arg(i, 3, 10, QLatin1Char('0'))
                           .arg(i % 2 ? QStringLiteral("mp4") : QStringLiteral("jpg")));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
}

// Each run times a new store, then find on the full tree, then find on the empty folder. The
// medians are taken separately, and a side whose runs were not complete is reported as missing
// instead of getting a rate.
void benchScan(const QString &root)
{
    const QString save = root + QStringLiteral("/Save");
    const QString empty = root + QStringLiteral("/Empty");
    makeSaveTree(save);
    QDir().mkpath(empty);
    PLFilesManagerModel::Options options;
    options.saveFolder = save;
    options.thumbFolder = root + QStringLiteral("/Thumb");
    options.albumFolder = root + QStringLiteral("/Album");

    std::vector<double> ours, theirs, startup;
    qsizetype listed = 0;
    // Kept so that only commands that fail during this scan can withhold find's figures.
    const int failedBefore = bench::FailedCommands();
    for (int run = 0; run < kScanRuns; ++run) {
        // The clock covers the constructor and fileList() together, so it makes no difference in
        // which of the two the store does its work.
        const auto start = Clock::now();
        PLFilesManagerModel store(options);
        listed = store.fileList().size();
        ours.push_back(seconds(start, Clock::now()));
        theirs.push_back(bench::TimeCommandSeconds("find " + quoted(save) + " -type f -printf '%B@ %s %P\\n'"));
        startup.push_back(bench::TimeCommandSeconds("find " + quoted(empty) + " -type f -printf '%B@ %s %P\\n'"));
    }
    const double a = bench::Percentile(ours, 0.5), b = bench::Percentile(theirs, 0.5),
                 c = bench::Percentile(startup, 0.5);
    std::printf("scan: %d files in %d folders (median of %d)\n", kFolders * kFilesPerFolder, kFolders, kScanRuns);
    // A store that listed fewer or more files did different work from find, so its time is not
    // shown as a rate.
    if (listed == kFolders * kFilesPerFolder) {
        std::printf("  PLFilesManagerModel (list, date, group)  %8.4f s  %9.0f files/s  (%lld listed)\n", a,
                    static_cast<double>(listed) / a, static_cast<long long>(listed));
    } else {
        bench::Missing("PLFilesManagerModel scan",
                       std::to_string(listed) + " of " + std::to_string(kFolders * kFilesPerFolder) + " files listed");
    }
    if (bench::FailedCommands() == failedBefore) {
        std::printf("  find -printf                              %8.4f s  %9.0f files/s\n", b,
                    kFolders * kFilesPerFolder / b);
        // With b = 0.030 s and c = 0.002 s this gives 0.028 s and about 357,000 files/s. The floor
        // of 1e-6 keeps the divisor positive when the empty run took as long as the full one.
        std::printf("  find without its start-up (%.4f s)       %8.4f s  %9.0f files/s\n", c, b - c,
                    kFolders * kFilesPerFolder / std::max(b - c, 1e-6));
    } else {
        bench::Missing("find -printf", "find failed (see above)");
    }
}

void benchThumbnails(const QString &root)
{
    const std::string ffmpeg = VOLDEX_FFMPEG;
    const QString source = root + QStringLiteral("/Sources");
    QDir().mkpath(source);
    // Pictures and clips of the same 1080p test pattern, each a different moment of it.
    bench::RunCommand(ffmpeg +
                      " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=1:"
                      "duration=" +
                      std::to_string(kThumbFiles) + " -q:v 2 " + quoted(source + QStringLiteral("/pic%02d.jpg")));
    // The clips all cover the same second of the pattern and differ by hue instead, turned by 0 to
    // 270 degrees in steps of 30.
    for (int i = 0; i < kThumbFiles; ++i) {
        bench::RunCommand(ffmpeg +
                          " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:"
                          "duration=1 -vf hue=h=" +
                          std::to_string(i * 30) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                          quoted(QStringLiteral("%1/clip%2.mp4").arg(source).arg(i, 2, 10, QLatin1Char('0'))));
    }
    // One 16x16 frame leaves almost no decoding or encoding, so what remains is mainly the cost of
    // starting the process and writing a file.
    std::vector<double> startup;
    for (int run = 0; run < kStartupRuns; ++run) {
        startup.push_back(bench::TimeCommandSeconds(ffmpeg +
                                                    " -hide_banner -nostdin -loglevel error -y -f lavfi -i "
                                                    "color=c=gray:size=16x16:duration=0.04 -frames:v 1 -q:v 1 " +
                                                    quoted(root + QStringLiteral("/startup.jpg"))));
    }
    const double ffmpegStartup = bench::Percentile(startup, 0.5);
    // Compared with 0 and not with an earlier count, so a command that failed before this point,
    // benchScan's find included, also withholds the ffmpeg figures below.
    const bool sourcesMade = bench::FailedCommands() == 0;

    // In the pattern, %1 is the source folder and %2 the two-digit number: pictures run from pic01
    // to pic10, clips from clip00 to clip09.
    struct Kind {
        const char *name;
        QString pattern;
        bool video;
    };
    const Kind kinds[] = {{"1080p pictures", QStringLiteral("%1/pic%2.jpg"), false},
                          {"1080p clips", QStringLiteral("%1/clip%2.mp4"), true}};
    std::printf("thumbnails: %d files per kind, one after another\n", kThumbFiles);
    for (const Kind &kind : kinds) {
        double ours = 0, theirs = 0;
        int made = 0;
        const int failedBefore = bench::FailedCommands();
        for (int i = 0; i < kThumbFiles; ++i) {
            // ffmpeg's picture files are numbered from 1.
            const QString file = kind.pattern.arg(source).arg(kind.video ? i : i + 1, 2, 10, QLatin1Char('0'));
            const QString thumb = QStringLiteral("%1/Thumb/%2.jpg").arg(root).arg(i);
            // Both kinds write Thumb/0.jpg to Thumb/9.jpg, so the clips would otherwise meet the
            // thumbnails left by the pictures. Removing the file before the clock starts keeps
            // that cost out of the figure.
            QFile::remove(thumb);
            const auto start = Clock::now();
            // A failed call still adds its time to the sum, which is why the figure is printed
            // only when all ten were made.
            made += UIImageViewTOBR::makeThumb(thumb, file, kind.video) ? 1 : 0;
            ours += seconds(start, Clock::now());
            theirs +=
                bench::TimeCommandSeconds(ffmpeg + " -hide_banner -nostdin -loglevel error -y -i " + quoted(file) +
                                          " -frames:v 1 -q:v 1 " + quoted(root + QStringLiteral("/ffmpeg-thumb.jpg")));
        }
        // The sum holds one process start per file: 2.5 s in total with a start-up of 0.05 s
        // leaves 2.5 - 10 * 0.05 = 2.0 s, or 5 files/s. The floor keeps the rate finite when
        // start-up accounts for everything.
        const double theirsWithout = std::max(theirs - kThumbFiles * ffmpegStartup, 1e-6);
        std::printf("  %s\n", kind.name);
        if (made == kThumbFiles) {
            std::printf("    makeThumb (decode, size rule, write)   %8.4f s  %7.1f files/s  (%d written)\n", ours,
                        kThumbFiles / ours, made);
        } else {
            bench::Missing(std::string("makeThumb, ") + kind.name,
                           std::to_string(made) + " of " + std::to_string(kThumbFiles) + " thumbnails written");
        }
        if (sourcesMade && bench::FailedCommands() == failedBefore) {
            std::printf("    ffmpeg -frames:v 1 -q:v 1              %8.4f s  %7.1f files/s\n", theirs,
                        kThumbFiles / theirs);
            std::printf("    ffmpeg without its start-up (%.4f s)  %8.4f s  %7.1f files/s\n", ffmpegStartup,
                        theirsWithout, kThumbFiles / theirsWithout);
        } else {
            bench::Missing(std::string("ffmpeg thumbnails, ") + kind.name, "ffmpeg failed (see above)");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, which chooses its platform plugin when constructed;
    // offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt replaces the XXXXXX with a unique suffix and deletes the folder with all its contents
    // when root goes out of scope, so each start builds its trees and sources afresh.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/voldex-files-bench-XXXXXX"));
    if (!root.isValid()) {
        return 1;
    }
    benchScan(root.path());
    benchThumbnails(root.path());
    // Neither part returns a result, so a figure missing from the scan does not stop the
    // thumbnails, and the exit code comes from what both reported to bench.
    return bench::Status();
}
