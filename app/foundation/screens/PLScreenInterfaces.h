#pragma once
// Small interfaces between the shell and screens of other app folders.
//
// The application lock's check screens ("PLTextPWDCheckViewController" for kPasswordType 9001,
// "PLGeustruePWDCheckViewController" for 9002, made through the screen map) implement
// PLPasswordCheckScreen: the root container's lock layer shows one and takes its answers; true removes
// the layer, false leaves it in place.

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

class PLPasswordCheckScreen {
public:
    virtual ~PLPasswordCheckScreen() = default;
    // The layer has no way back: false.
    virtual void setIsShowBackButton(bool show) = 0;
    // The digit check reports to the first, the gesture check to the second.
    virtual void setCheckDelegates(PLTextPWDCheckDelegate *textDelegate,
                                   PLGeustruePWDCheckDelegate *gestureDelegate) = 0;
};

// The cloud sign-in section's first screen: the screen shown after a successful sign-in.
class PLCloudLoginScreen {
public:
    virtual ~PLCloudLoginScreen() = default;
    virtual void setNextViewController(QWidget *next) = 0;
};
