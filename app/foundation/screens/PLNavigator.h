#pragma once
// What a screen asks of the window it is shown in: a section by its identifier, the side menu, a
// screen by its identifier on the section shown. The program's root container implements it; the
// screen templates find it among a screen's parents and never name the window, so the kit and the
// sections build and test without the program.

#include <QString>
#include <Qt>

class QWidget;

class PLNavigator {
public:
    virtual ~PLNavigator() = default;

    // The navigator a widget is shown under (the widget itself or its nearest parent that is one), or
    // null outside one.
    static PLNavigator *of(const QWidget *widget);

    // A new section by its identifier (the menu's sections: PLScreenNames::kLiveSection, ...), titled and
    // made as the menu makes it; a section without screens in this build gets an empty home screen. The
    // caller owns it.
    virtual QWidget *makeSection(const QString &identifier) = 0;
    // A section (a navigation controller) as the window's content; the previous one goes.
    virtual void showSectionController(QWidget *section) = 0;
    // Presents the side menu; false while it cannot be (the lock).
    virtual bool openMenu() = 0;
    // One step of a drag that pulls the menu out from the left edge.
    virtual void dragMenu(Qt::GestureState state, int translationX) = 0;
    // The screen registered under an identifier, pushed on the section shown; false when none is
    // registered or no section is shown.
    virtual bool pushScreen(const QString &identifier) = 0;
};
