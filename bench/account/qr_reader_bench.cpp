// The QR scanner's reader beside the reference tool, in the same run, on the same frames: share
// codes drawn at different places of 1920 x 1080 frames.
//  - reader: each frame as the camera delivers it (NV12), through the frame decoder's picture
//    step and the ZBar reader the scanner uses (whole frame, no crop); best of several passes;
//  - zbarimg: one process reading every frame from PNG files (its start-up and PNG decoding
//    included, as a tool on files has them), and again without its start-up (timed alone on a 16x16
//    blank image in the same run).
// The ratio is reader codes per second over zbarimg codes per second.
#include "bench_util.h"

#include "account/model/PLQRCodeImage.h"
#include "account/model/PLQRCodeReader.h"
#include "account/model/PLQRFrameDecoder.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 24;
constexpr int kPasses = 5;
constexpr int kToolRuns = 3;
const QSize kFrameSize(1920, 1080);

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

QImage frameImage(int i)
{
    QImage canvas(kFrameSize, QImage::Format_RGB32);
    canvas.fill(QColor(200, 200, 190));
    const QImage code = qrcodeimage::renderQRCode(
        qrcodeimage::sharePayload(QStringLiteral("Bench%1").arg(i % 1000, 3, 10, QLatin1Char('0'))));
    QPainter painter(&canvas);
    painter.fillRect(QRect(0, 0, 320, 320).translated(200 + (i * 137) % 1300, 100 + (i * 71) % 600), Qt::white);
    painter.drawImage(QPoint(210 + (i * 137) % 1300, 110 + (i * 71) % 600), code);
    return canvas;
}

// Luma from the grey level, neutral chroma: what a camera gives for this picture.
QVideoFrame nv12Of(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QVideoFrame frame(QVideoFrameFormat(grey.size(), QVideoFrameFormat::Format_NV12));
    if (!frame.map(QVideoFrame::WriteOnly)) {
        return {};
    }
    for (int y = 0; y < grey.height(); ++y) {
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), grey.constScanLine(y), size_t(grey.width()));
    }
    std::memset(frame.bits(1), 128, size_t(frame.bytesPerLine(1)) * size_t(grey.height() / 2));
    frame.unmap();
    return frame;
}

// Seconds taken and codes printed by zbarimg over the files.
std::pair<double, int> runZbarimg(const QStringList &files, const QString &out)
{
    std::string command = std::string(VOLDEX_ZBARIMG) + " -q --raw";
    for (const QString &file : files) {
        command += " '" + file.toStdString() + "'";
    }
    command += " > '" + out.toStdString() + "'";
    const auto start = Clock::now();
    std::system(command.c_str());
    const double took = seconds(start, Clock::now());
    QFile result(out);
    int codes = 0;
    if (result.open(QIODevice::ReadOnly)) {
        codes = int(result.readAll().count("\"type\":\"share\""));
    }
    return {took, codes};
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<QVideoFrame> frames;
    QStringList files;
    for (int i = 0; i < kFrames; ++i) {
        const QImage image = frameImage(i);
        const QString file = dir.filePath(QStringLiteral("frame%1.png").arg(i));
        if (!image.save(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.toStdString().c_str());
            return 1;
        }
        files << file;
        frames.push_back(nv12Of(image));
    }
    // zbarimg's no-op: a 16x16 blank image (its start-up, next to no decoding or scanning).
    QImage blank(16, 16, QImage::Format_Grayscale8);
    blank.fill(255);
    const QString blankFile = dir.filePath(QStringLiteral("blank.png"));
    blank.save(blankFile);

    PLQRCodeReader reader;
    std::vector<double> passes;
    int readerCodes = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        int codes = 0;
        const auto start = Clock::now();
        for (const QVideoFrame &frame : frames) {
            codes += int(reader.decode(PLQRFrameDecoder::imageOfFrame(frame)).size());
        }
        passes.push_back(seconds(start, Clock::now()));
        readerCodes = codes;
    }
    std::vector<double> tool;
    std::vector<double> toolStart;
    int toolCodes = 0;
    for (int i = 0; i < kToolRuns; ++i) {
        const auto [took, codes] = runZbarimg(files, dir.filePath(QStringLiteral("out.txt")));
        tool.push_back(took);
        toolCodes = codes;
        toolStart.push_back(runZbarimg({blankFile}, dir.filePath(QStringLiteral("blank.txt"))).first);
    }

    const double readerTime = bench::Percentile(passes, 0.0);
    const double toolTime = bench::Percentile(tool, 0.5);
    const double readerRate = readerTime > 0 ? readerCodes / readerTime : 0;
    const double toolRate = toolTime > 0 ? toolCodes / toolTime : 0;
    const double toolWork = bench::Percentile(bench::WithoutStartup(tool, toolStart), 0.5);
    const double toolWorkRate = toolWork > 0 ? toolCodes / toolWork : 0;
    // A side that did not read every code measured something else: its rate is no figure.
    const bool readerRead = readerCodes == kFrames && readerRate > 0;
    const bool toolRead = toolCodes == kFrames && toolRate > 0 && toolWorkRate > 0;
    if (readerRead) {
        std::printf("reader (NV12 1920x1080 frames, ZBar, no crop): %d of %d codes, %.1f codes/s (best of %d passes)\n",
                    readerCodes, kFrames, readerRate, kPasses);
    } else {
        bench::Missing("reader codes per second",
                       std::to_string(readerCodes) + " of " + std::to_string(kFrames) + " codes read");
    }
    if (toolRead) {
        std::printf("zbarimg (same frames as PNG, one process): %d of %d codes, %.1f codes/s (median of %d runs)\n",
                    toolCodes, kFrames, toolRate, kToolRuns);
        std::printf("  without its start-up (%.3f s, a 16x16 blank image): %.1f codes/s\n",
                    bench::Percentile(toolStart, 0.5), toolWorkRate);
    } else {
        bench::Missing("zbarimg codes per second",
                       std::to_string(toolCodes) + " of " + std::to_string(kFrames) + " codes read by " VOLDEX_ZBARIMG);
    }
    if (readerRead && toolRead) {
        std::printf("ratio reader / zbarimg codes per second: %.2f whole, %.2f without zbarimg's start-up\n",
                    readerRate / toolRate, readerRate / toolWorkRate);
    }
    return bench::Status();
}
