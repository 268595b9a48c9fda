#include "media/qmvo_jpeg.h"

#include "foundation/TOBRLogger.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// One band of raw input: 16 luma rows and 8 rows of each chroma plane (two block rows of 4:2:0).
constexpr int kLumaBandRows = 2 * DCTSIZE;
constexpr int kChromaBandRows = DCTSIZE;
// The compressed stream's first buffer, in bytes per luma pixel; the library grows it when needed.
constexpr size_t kOutputBytesPerPixel = 2;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void ReportError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    appLog().error("JPEG snapshot: {}", text);
    longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

void ReportWarning(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    appLog().warn("JPEG snapshot: {}", text);
}

// Rows of one plane as the compressor reads them: a row past the plane repeats the plane's last
// row, and rows narrower than the compressor's padded width (a multiple of 8) are copied into the
// band with their last sample repeated. Nothing outside the plane is ever read.
class PlaneRows {
public:
    PlaneRows(const uint8_t *plane, int width, int rows, int paddedWidth, int bandRows)
        : plane_(plane), width_(static_cast<size_t>(width)), rows_(rows), padded_(static_cast<size_t>(paddedWidth))
    {
        if (padded_ != width_) {
            band_.resize(padded_ * static_cast<size_t>(bandRows));
        }
    }
    JSAMPROW Row(int row, int slot)
    {
        const uint8_t *src = plane_ + static_cast<size_t>(std::min(row, rows_ - 1)) * width_;
        if (band_.empty()) {
            return const_cast<JSAMPROW>(src); // read only by the compressor
        }
        uint8_t *dst = band_.data() + static_cast<size_t>(slot) * padded_;
        std::memcpy(dst, src, width_);
        std::memset(dst + width_, src[width_ - 1], padded_ - width_);
        return dst;
    }

private:
    const uint8_t *plane_;
    size_t width_;
    int rows_;
    size_t padded_;
    std::vector<uint8_t> band_;
};

// One compression: the picture's planes, the compressor and its output buffer. It lives outside
// the function that catches the compressor's errors, so nothing it holds is lost on that jump.
struct Job {
    Job(const uint8_t *yuv, int width, int height)
        : width(width), height(height), lumaBytes(static_cast<size_t>(width) * static_cast<size_t>(height)),
          chromaBytes(static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2)),
          // The compressor's widths: whole 8-sample blocks of the luma plane and of the half-width chroma.
          y(yuv, width, height, (width + DCTSIZE - 1) / DCTSIZE * DCTSIZE, kLumaBandRows),
          u(yuv + lumaBytes, width / 2, height / 2, (width + 2 * DCTSIZE - 1) / (2 * DCTSIZE) * DCTSIZE,
            kChromaBandRows),
          v(yuv + lumaBytes + chromaBytes, width / 2, height / 2, (width + 2 * DCTSIZE - 1) / (2 * DCTSIZE) * DCTSIZE,
            kChromaBandRows)
    {}

    int width;
    int height;
    size_t lumaBytes;
    size_t chromaBytes;
    PlaneRows y;
    PlaneRows u;
    PlaneRows v;
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    unsigned char *first = nullptr; // the buffer handed to the memory destination
    unsigned char *out = nullptr;   // the stream's buffer now (first, or a larger one of the library)
    unsigned long outSize = 0;
};

// Compresses the picture into job.out; false when the compressor reported an error.
bool Compress(Job &job, int quality)
{
    jpeg_compress_struct &cinfo = job.cinfo;
    cinfo.err = jpeg_std_error(&job.errors.pub);
    job.errors.pub.error_exit = ReportError;
    job.errors.pub.output_message = ReportWarning;
    if (setjmp(job.errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.image_width = static_cast<JDIMENSION>(job.width);
    cinfo.image_height = static_cast<JDIMENSION>(job.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    cinfo.raw_data_in = TRUE; // already 4:2:0: the library downsamples nothing
#if JPEG_LIB_VERSION >= 70
    cinfo.do_fancy_downsampling = FALSE;
#endif
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
    jpeg_start_compress(&cinfo, TRUE);

    JSAMPROW yRows[kLumaBandRows];
    JSAMPROW uRows[kChromaBandRows];
    JSAMPROW vRows[kChromaBandRows];
    JSAMPARRAY planes[3] = {yRows, uRows, vRows};
    while (cinfo.next_scanline < cinfo.image_height) {
        const int top = static_cast<int>(cinfo.next_scanline);
        for (int i = 0; i < kLumaBandRows; ++i) {
            yRows[i] = job.y.Row(top + i, i);
        }
        for (int i = 0; i < kChromaBandRows; ++i) {
            uRows[i] = job.u.Row(top / 2 + i, i);
            vRows[i] = job.v.Row(top / 2 + i, i);
        }
        jpeg_write_raw_data(&cinfo, planes, kLumaBandRows);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool WriteFile(const char *filename, const unsigned char *data, unsigned long size)
{
    FILE *file = std::fopen(filename, "wbe");
    if (file == nullptr) {
        appLog().error("JPEG snapshot {} cannot be created: {}", filename, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        appLog().error("JPEG snapshot {} cannot be written: {}", filename, std::strerror(errno));
        std::remove(filename);
        return false;
    }
    return true;
}

} // namespace

int qmvo_write_JPEG_file(const char *filename, const uint8_t *yuv420p, int quality, int width, int height,
                         size_t bufferLength)
{
    if (filename == nullptr || filename[0] == '\0' || yuv420p == nullptr || width < 2 || height < 2) {
        appLog().error("JPEG snapshot refused: {} buffer, {}x{} picture", yuv420p == nullptr ? "no" : "a", width,
                       height);
        return -1;
    }
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) +
                          2 * static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    if (needed > bufferLength) {
        appLog().error("JPEG snapshot refused: a {}x{} picture needs {} bytes, the buffer has {}", width, height,
                       needed, bufferLength);
        return -1;
    }
    Job job(yuv420p, width, height);
    job.outSize = job.lumaBytes * kOutputBytesPerPixel;
    job.first = static_cast<unsigned char *>(std::malloc(job.outSize));
    if (job.first == nullptr) {
        appLog().error("JPEG snapshot: no memory for {} bytes", job.outSize);
        return -1;
    }
    job.out = job.first;
    const bool written = Compress(job, quality) && WriteFile(filename, job.out, job.outSize);
    if (job.out != job.first) {
        std::free(job.out);
    }
    std::free(job.first);
    return written ? 1 : -1;
}
