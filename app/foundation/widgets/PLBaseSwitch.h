#pragma once
// The application's on/off switch: a white track with a grey border and a knob that is green when on
// and grey when off. Its owner calls updateColor after setting the state and after each toggle.

#include <QAbstractButton>
#include <QColor>

class PLBaseSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr const char *kOnTintColor = "#ffffff";
    static constexpr const char *kBorderColor = "#cccccc";
    static constexpr const char *kKnobOnColor = "#35ce00";
    static constexpr const char *kKnobOffColor = "#aaaaaa";

    explicit PLBaseSwitch(QWidget *parent = nullptr);

    // Clear background and shadow, white track in the on state, border "#cccccc".
    void awakeFromNib();
    // Knob "#35ce00" when on, "#aaaaaa" when off.
    void updateColor();

    QColor backgroundColor() const { return backgroundColor_; }
    QColor onTintColor() const { return onTintColor_; }
    QColor borderColor() const { return borderColor_; }
    QColor thumbTintColor() const { return thumbTintColor_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor backgroundColor_;
    QColor onTintColor_;
    QColor borderColor_;
    QColor thumbTintColor_;
};
