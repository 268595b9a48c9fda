#pragma once
// The add-device chooser over the camera lists: three buttons (auto search, add by hand, scan)
// on a dimmed background, a layer over what it covers (PLLayers); a click on the background or Esc
// hides it. The owner answers the buttons.
#include <QPushButton>
#include <QWidget>

class PLChooseAddDeviceTypeView;

class PLChooseAddDeviceTypeViewDelegate {
public:
    virtual ~PLChooseAddDeviceTypeViewDelegate() = default;
    // One of the three buttons was clicked (compare it with autoAdd, manualAdd, scanAdd).
    virtual void onClick(QPushButton *sender) = 0;
};

class PLChooseAddDeviceTypeView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kAutoAddText = "自动搜索";
    static constexpr const char *kManualAddText = "手动添加";
    static constexpr const char *kScanAddText = "扫一扫";

    // A new chooser (hidden until its owner shows it).
    static PLChooseAddDeviceTypeView *instanceView(QWidget *parent = nullptr);

    void setDelegate(PLChooseAddDeviceTypeViewDelegate *delegate) { delegate_ = delegate; }
    PLChooseAddDeviceTypeViewDelegate *delegate() const { return delegate_; }
    QPushButton *autoAdd() const { return autoAdd_; }
    QPushButton *manualAdd() const { return manualAdd_; }
    QPushButton *scanAdd() const { return scanAdd_; }

    // The identifier of the screen a button opens in the screen map (auto search, add by hand, the
    // scanner); empty for a sender that is none of the three.
    QString screenIdentifierFor(const QPushButton *sender) const;

    void onClick(QPushButton *sender);
    // A click on the background.
    void tap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit PLChooseAddDeviceTypeView(QWidget *parent);

    PLChooseAddDeviceTypeViewDelegate *delegate_ = nullptr;
    QWidget *panel_ = nullptr;
    QPushButton *autoAdd_ = nullptr;
    QPushButton *manualAdd_ = nullptr;
    QPushButton *scanAdd_ = nullptr;
};
