#pragma once
// The one shared modal busy indicator: while it shows, it covers the application's window and the
// screen cannot be used. It fades in and out; a dismissal with a success or error mark shows the
// mark and the message for one second first. Callable from any thread (handed to the GUI thread).

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

class TOBRProgressHUDView : public QWidget {
    Q_OBJECT

public:
    enum class Mark {
        None,
        Success,
        Error
    };

    explicit TOBRProgressHUDView(QWidget *host);

    QString status() const;
    Mark mark() const { return mark_; }
    // True from a show until the fade-out has ended.
    bool isShowing() const { return showing_; }

    void showWith(const QString &status);
    void dismissAfter(int delayMs, Mark mark, const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitHost();
    void fadeOut();

    QLabel *statusLabel_ = nullptr;
    QTimer *spinTimer_ = nullptr;
    int spinAngle_ = 0;
    Mark mark_ = Mark::None;
    bool showing_ = false;
    quint64 generation_ = 0; // a new show cancels a pending delayed dismissal
};

struct TOBRProgressHUD {
    static constexpr int kPresentationStyleFade = 6;
    static constexpr int kFadeMs = 150;
    static constexpr int kResultDelayMs = 1000;

    static void showLoading();
    static void showLoadingWithMessage(const QString &message);
    static void dismiss();
    static void dismissWithSuccessMessage(const QString &message);
    static void dismissWithErrorMessage(const QString &message);

    // The shared indicator, null before the first show.
    static TOBRProgressHUDView *view();
};
