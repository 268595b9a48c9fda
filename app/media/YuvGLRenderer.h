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

    // Re-specifies the three textures from the picture (rows packed, any width).
    void upload(const uint8_t *yuv, int width, int height);
    // Allocates the textures at a size, zero-filled, for later updates in place.
    void allocate(int width, int height);
    // Updates the allocated textures in place.
    void update(const uint8_t *yuv, int width, int height);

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
    void planes(const uint8_t *yuv, int width, int height, Upload how);

    std::unique_ptr<QOpenGLShaderProgram> program_;
    std::array<GLuint, 3> textures_{};
    bool initialized_ = false;
};
