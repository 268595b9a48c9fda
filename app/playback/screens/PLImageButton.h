#pragma once
// A button shown by the bundle's image of its name (the selected image while selected). Without the
// image file, a tool's image (snapshot, record, sound, search, slower, faster, play, pause) shows the
// tool's icon with its name as tool tip and accessible name; any other a drawn stand-in: a rounded
// outline with the button's short glyph, filled while selected.
#include <QPushButton>
#include <QString>

class PLImageButton : public QPushButton {
    Q_OBJECT

public:
    PLImageButton(const QString &glyph, QWidget *parent = nullptr);
    void setImages(const QString &normal, const QString &selected);
    QString imageName() const { return normal_; }
    QString selectedImageName() const { return selected_; }
    void setSelected(bool selected);
    bool isSelected() const { return selectedState_; }
    // The stand-in's colour: white over the landscape's dark bars, dark over the light ones.
    void setLight(bool light);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The icon, tool tip and accessible name of the image now shown.
    void applyTool();

    QString glyph_;
    QString normal_;
    QString selected_;
    bool selectedState_ = false;
    bool light_ = false;
};
