#pragma once
// The base of the first screen of each menu section: a drag that starts at the left edge of the screen
// pulls the side menu out. Home screens keep their portrait layout (no automatic rotation).

#include "foundation/screens/PLBaseViewController.h"

class PLMenuEdgePanArea;

class PLBaseHomeViewController : public PLBaseViewController {
    Q_OBJECT

public:
    // Width of the strip along the left edge where a drag pulls the menu.
    static constexpr int kEdgePanWidth = 16;

    explicit PLBaseHomeViewController(QWidget *parent = nullptr);

    bool shouldAutorotate() const override { return false; }

    // Adds the edge strip (done by initListener).
    void addMenuGestureRecognizer();
    // One step of a drag of the strip: ends editing in the container and hands the step on to it.
    void panGestureRecognized(Qt::GestureState state, int translationX);
    QWidget *menuGestureArea() const;

protected:
    void initListener() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PLMenuEdgePanArea *edgeArea_ = nullptr;
};
