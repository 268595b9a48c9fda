#pragma once
// The live screen's stream-type strip (stream mode): the clear, balanced and fluent stream types
// and, for a channel with a third stream, the user-defined one, with a line between the types. Its
// marks are the screen's to set: a click only says which type was asked for.

#include <QObject>

#include <array>
#include <cstdint>

class QPushButton;
class QWidget;

class PLLiveStreamStrip : public QObject {
    Q_OBJECT

public:
    // The buttons' types: the stream types 1 to 3, then the user-defined stream.
    static constexpr int kUserDefined = 4;

    // The strip is made hidden, as a child of `screen`.
    explicit PLLiveStreamStrip(QWidget *screen);

    QWidget *view() const { return view_; }
    // The button of a type (1 to 4).
    QPushButton *typeButton(int type) const { return buttons_[static_cast<size_t>(type - 1)]; }

    // Lays the buttons out on a strip `width` wide: three types and the user-defined one beside
    // them, or the first two types alone; the lines between them `lineHeight` high.
    void arrange(bool threeTypes, double width, int lineHeight);
    // Marks the type `type` alone (none for a type outside 1 to 4).
    void mark(int type);
    // Whether the clear stream can be asked for.
    void setClearOffered(bool offered);

signals:
    void typeClicked(int type);
    void userDefinedClicked();

private:
    QWidget *view_ = nullptr;
    std::array<QPushButton *, 4> buttons_{};
    std::array<QWidget *, 2> lines_{};
};
