#pragma once
// The OpenGL part shared by the video views: three single-channel textures (Y on unit 0, U on 1,
// V on 2), one program that turns YUV into RGB, and a draw of four vertices as a triangle strip.
// Every call needs the view's context current.

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QRect>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct YuvShaderTexts {
    const char *vertex;
    const char *fragment;
};

class YuvGLRenderer : protected QOpenGLFunctions {
public:
    // The program's texts as the views have always drawn with them.
    static const YuvShaderTexts kShaderTexts;
    // Attribute locations of the program.
    static constexpr int kPositionAttribute = 0;
    static constexpr int kTexCoordAttribute = 1;

    // Bytes of an I420 picture of w x h (chroma planes of (w/2) x (h/2)).
    static size_t pictureBytes(int width, int height);

    // Builds the textures and the program. False when the program does not compile or link: *log
    // holds the compiler's message and the renderer draws nothing.
    bool initialize(const YuvShaderTexts &texts, QString *log);
    // Frees the textures and the program.
    void release();
    bool ready() const { return program_ != nullptr; }

    // Puts the picture (rows packed, any width) into the three textures: updated in place while the
    // size stays, specified again at a new size.
    void upload(const uint8_t *yuv, int width, int height);
    // The same from three planes of packed rows (luma width x height, chroma (width/2) x (height/2)).
    void uploadPlanes(const std::array<const uint8_t *, 3> &planes, int width, int height);
    // The three planes of a packed I420 picture.
    static std::array<const uint8_t *, 3> planesOf(const uint8_t *yuv, int width, int height);
    // Allocates the textures at a size, zero-filled, for later updates in place.
    void allocate(int width, int height);

    // Clears the whole framebuffer with the colour, then draws the picture into the viewport with the
    // four positions and texture coordinates (x, y pairs in strip order).
    void draw(const QRect &viewport, const std::array<float, 4> &clearColour, const float *positions,
              const float *texCoords);
    // Clears the whole framebuffer with the colour.
    void clear(const std::array<float, 4> &clearColour);

private:
    enum class Upload {
        Specify,
        Update
    };
    void planes(const std::array<const uint8_t *, 3> &plane, int width, int height, Upload how);

    std::unique_ptr<QOpenGLShaderProgram> program_;
    std::array<GLuint, 3> textures_{};
    // The size the textures were last specified at (0 x 0: not yet).
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    bool initialized_ = false;
};
