/*
 * Keeps one I420 picture in three OpenGL textures and draws it as RGB through a small shader
 * program. initialize() must come first, since it resolves the GL functions and creates the
 * textures that uploads fill and draw() samples. The size last specified decides whether an upload
 * rewrites the textures in place or gives them new storage. An uploaded picture stays in the
 * textures, so it can be drawn again without another upload.
 */
#include "media/YuvGLRenderer.h"

#include "foundation/TOBRLogger.h"

#include <vector>

// The matrix is listed by columns, so R = Y + 1.13983 V, G = Y - 0.39465 U - 0.58060 V and B = Y +
// 2.03211 U. Y is used unscaled (full range); U and V are centred on zero by the 0.5 subtracted.
const YuvShaderTexts YuvGLRenderer::kShaderTexts = {
    "attribute vec4 position;attribute vec2 TexCoordIn;varying vec2 TexCoordOut;void main(void){gl_Position = "
    "position;TexCoordOut = TexCoordIn;}",
    "varying lowp vec2 TexCoordOut;uniform sampler2D SamplerY;uniform sampler2D SamplerU;uniform sampler2D "
    "SamplerV;void main(void){mediump vec3 yuv;lowp vec3 rgb;yuv.x = texture2D(SamplerY, TexCoordOut).r;yuv.y = "
    "texture2D(SamplerU, TexCoordOut).r - 0.5;yuv.z = texture2D(SamplerV, TexCoordOut).r - 0.5;rgb = mat3( 1,       "
    "1,         1,0,       -0.39465,  2.03211,1.13983, -0.58060,  0) * yuv;gl_FragColor = vec4(rgb, 1);}",
};

size_t YuvGLRenderer::pictureBytes(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Halves round down, so 5x3 takes 15 + 2 * (2 * 1) = 19 bytes. Widening before multiplying
    // keeps large sizes from overflowing int.
    return static_cast<size_t>(width) * static_cast<size_t>(height) +
           2 * static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
}

bool YuvGLRenderer::initialize(const YuvShaderTexts &texts, QString *log)
{
    release();
    initializeOpenGLFunctions();
    initialized_ = true;

    glGenTextures(3, textures_.data());
    for (int unit = 0; unit < 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(unit)]);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, texts.vertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, texts.fragment)) {
        *log = program->log();
        return false;
    }
    // Locations take effect at link time, so both are bound before link(); draw() feeds its arrays
    // by these numbers.
    program->bindAttributeLocation("position", kPositionAttribute);
    program->bindAttributeLocation("TexCoordIn", kTexCoordAttribute);
    if (!program->link()) {
        *log = program->log();
        return false;
    }
    program->bind();
    program->setUniformValue("SamplerY", 0);
    program->setUniformValue("SamplerU", 1);
    program->setUniformValue("SamplerV", 2);
    program->release();
    // Stored only once linked: after a failure program_ stays empty, ready() is false and draw()
    // just clears.
    program_ = std::move(program);
    return true;
}

void YuvGLRenderer::release()
{
    program_.reset();
    // Before the first initialize() the GL functions are unresolved, so nothing may be called
    // here.
    if (initialized_ && textures_[0] != 0) {
        glDeleteTextures(3, textures_.data());
    }
    textures_ = {};
    // A size of 0 x 0 matches no real picture, so the next upload specifies storage for the new
    // textures.
    textureWidth_ = 0;
    textureHeight_ = 0;
}

std::array<const uint8_t *, 3> YuvGLRenderer::planesOf(const uint8_t *yuv, int width, int height)
{
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t chroma = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    // For 4x2, U starts at byte 8 and V at byte 10.
    return {yuv, yuv + luma, yuv + luma + chroma};
}

void YuvGLRenderer::planes(const std::array<const uint8_t *, 3> &plane, int width, int height, Upload how)
{
    const int cw = width / 2;
    const int ch = height / 2;
    const int w[3] = {width, cw, cw};
    const int h[3] = {height, ch, ch};
    // Rows are packed: any width, odd chroma widths included, is read straight.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(i)]);
        if (how == Upload::Specify) {
            textureWidth_ = width;
            textureHeight_ = height;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w[i], h[i], 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                         plane[static_cast<size_t>(i)]);
        } else {
            // Needs storage of this same size from an earlier Specify.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w[i], h[i], GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            plane[static_cast<size_t>(i)]);
        }
    }
}

void YuvGLRenderer::upload(const uint8_t *yuv, int width, int height)
{
    uploadPlanes(planesOf(yuv, width, height), width, height);
}

void YuvGLRenderer::uploadPlanes(const std::array<const uint8_t *, 3> &plane, int width, int height)
{
    planes(plane, width, height, width == textureWidth_ && height == textureHeight_ ? Upload::Update : Upload::Specify);
}

void YuvGLRenderer::allocate(int width, int height)
{
    // The buffer may go on return, because glTexImage2D copies it before returning.
    const std::vector<uint8_t> zeros(pictureBytes(width, height), 0);
    planes(planesOf(zeros.data(), width, height), width, height, Upload::Specify);
}

void YuvGLRenderer::clear(const std::array<float, 4> &c)
{
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void YuvGLRenderer::draw(const QRect &viewport, const std::array<float, 4> &clearColour, const float *positions,
                         const float *texCoords)
{
    // glClear ignores the viewport, so the border around the picture gets the colour too.
    clear(clearColour);
    if (!program_ || viewport.width() <= 0 || viewport.height() <= 0) {
        return;
    }
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    program_->bind();
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(i)]);
    }
    // The arrays are read from the caller's memory at glDrawArrays, so both must hold eight floats
    // until then.
    glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(kPositionAttribute);
    glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glEnableVertexAttribArray(kTexCoordAttribute);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(kPositionAttribute);
    glDisableVertexAttribArray(kTexCoordAttribute);
    program_->release();
}
