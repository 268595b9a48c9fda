#pragma once
// The local clip player: the clip's pictures in the player view at 30 Hz, its sound from the
// companion player, a position slider, play and pause, the clip's length and date, and share,
// export and delete, which the files screen carries out on request. It pauses when the application
// goes to the background and plays when it comes back; while it is shown the screen saver stays off.

#include "files/model/PLClipPlayerModel.h"
#include "files/model/PLFileBean.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include "files/screens/PLFileScreenArguments.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

class PLAirPlayerView;
class QLabel;
class QPushButton;
class QSlider;

class PLVideoViewController : public PLBaseViewController, public PLScreenTakes<PLFileArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLVideoViewController";
    static constexpr double kPlayerAspect = 1.149; // width / height of the player view
    static constexpr int kSliderUnitsPerSecond = 1000;

    explicit PLVideoViewController(QWidget *parent = nullptr);
    ~PLVideoViewController() override;

    void takeArguments(const PLFileArguments &arguments) override { fileBean_ = arguments.file; }
    const PLFileBeanPtr &fileBean() const { return fileBean_; }

    PLClipPlayerModel *model() const { return model_; }
    PLAirPlayerView *playerView() const { return playerView_; }
    QPushButton *playerButton() const { return playerButton_; }
    QSlider *slider() const { return slider_; }
    QPushButton *pauseButton() const { return pauseButton_; }
    QLabel *startTimeLabel() const { return startTimeLabel_; }
    QLabel *endTimeLabel() const { return endTimeLabel_; }
    QLabel *dayTimeLabel() const { return dayTimeLabel_; }
    QPushButton *shareButton() const { return shareButton_; }
    QPushButton *exportButton() const { return exportButton_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    QMenu *shareSheet() const { return shareSheet_; }
    QMessageBox *exportAlert() const { return exportAlert_; }
    QMessageBox *deleteAlert() const { return deleteAlert_; }
    // The slider's position in seconds.
    double sliderSeconds() const;

    void onPlayButtonClick();
    void onPauseButtonClick();
    void onSlowButtonClick() {}
    void onPastButtonClick() {}
    void onSingleButtonClick() {}
    void onShareButtonClick();
    void onExportButtonClick();
    void onDeleteButtonClick();

    // Coming on screen: the screen saver stays off; going: it may start again, and the clip pauses.
    void viewWillAppear() override;
    void viewWillDisappear() override;
    // The clip player turns with the window unless the rotation flag is set.
    bool shouldAutorotate() const override;
    // The title of the navigation bar.
    static QString title();

    // "%02d:%02d:%02d" of a length in seconds (hours, minutes, seconds of a day).
    static QString lengthText(int seconds);
    // "%04d-%02d-%02d %02d:%02d:%02d" of the local time in the current calendar.
    static QString dayTimeText(double creationTimestamp);

protected:
    // The picture area's resizes: the picture keeps the clip's own proportions inside it.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    void refreshPlayButton(bool playing);
    void showSlider(double seconds);
    // The player view as large as the picture area allows at the clip's proportions, centred (the
    // whole area until the first picture).
    void fitPicture();

    PLFileBeanPtr fileBean_;
    PLClipPlayerModel *model_ = nullptr;
    QWidget *pictureArea_ = nullptr;
    PLAirPlayerView *playerView_ = nullptr;
    QSize pictureSize_; // of the clip's pictures, once one was drawn
    QPushButton *playerButton_ = nullptr;
    QSlider *slider_ = nullptr;
    QPushButton *pauseButton_ = nullptr;
    QPushButton *slowButton_ = nullptr;
    QPushButton *pastButton_ = nullptr;
    QPushButton *singleButton_ = nullptr;
    QLabel *startTimeLabel_ = nullptr;
    QLabel *endTimeLabel_ = nullptr;
    QLabel *dayTimeLabel_ = nullptr;
    QPushButton *shareButton_ = nullptr;
    QPushButton *exportButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QPointer<QMenu> shareSheet_;
    QPointer<QMessageBox> exportAlert_;
    QPointer<QMessageBox> deleteAlert_;
};
