#pragma once
// Small interfaces between the shell and screens of other app folders.
//
// The application lock's check screens (PLScreenNames::kTextCheckScreen for kPasswordType 9001,
// kGestureCheckScreen for 9002, made through the screen map) take
// PLPasswordCheckArguments: the root container's lock layer shows one and takes its answers; true
// removes the layer, false leaves it in place.

#include <QString>
#include <QWidget>

class PLTextPWDCheckDelegate {
public:
    virtual ~PLTextPWDCheckDelegate() = default;
    virtual void onTextPWDCheckResult(bool result, QWidget *checkScreen) = 0;
};

class PLGeustruePWDCheckDelegate {
public:
    virtual ~PLGeustruePWDCheckDelegate() = default;
    virtual void onGeustruePWDCheckResult(bool result, QWidget *checkScreen) = 0;
};

struct PLPasswordCheckArguments {
    // The lock layer has no way back: false.
    bool showBackButton = false;
    // The digit check reports to the first, the gesture check to the second.
    PLTextPWDCheckDelegate *textDelegate = nullptr;
    PLGeustruePWDCheckDelegate *gestureDelegate = nullptr;
};

// The cloud sign-in screen and its code forms (sign-up, password reset): where the user goes after
// signing in - the identifier of a section, switched to, or of a screen, pushed; none: back - and
// whether the sign-in screen has a back button.
struct PLCloudLoginArguments {
    QString next;
    bool hasBackButton = false;
};
