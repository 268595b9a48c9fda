#pragma once
// The event list's mail: a subject and a plain-text body handed to the user's mail program through
// `xdg-email` (one process start with an argument list; the texts never pass through a shell).
// `xdg-email` cannot tell a sent mail from a cancelled one: exit status 0 counts as handed over,
// any failure as failed. Tests put a composer of their own in its place.

#include <QString>

#include <functional>
#include <memory>

class PLAlarmEventsMailComposer {
public:
    enum Result : int {
        Cancelled = 0,
        Saved = 1,
        Sent = 2,
        Failed = 3,
        HandedOver = 4, // the mail program has it; nothing tells what became of it
    };
    using Completion = std::function<void(int result)>;

    virtual ~PLAlarmEventsMailComposer() = default;

    // The application's composer (xdg-email); a composer installed by a test instead.
    static std::shared_ptr<PLAlarmEventsMailComposer> shared();
    static void install(std::shared_ptr<PLAlarmEventsMailComposer> composer);

    // A mail program can be asked at all.
    virtual bool hasMailComposer() const = 0;
    // The user has a mail program set up for mailto links.
    virtual bool canSendMail() const = 0;
    // `done` runs later on the GUI thread with a Result.
    virtual void presentMail(const QString &subject, const QString &body, Completion done) = 0;
};

class PLXdgAlarmEventsMailComposer : public PLAlarmEventsMailComposer {
public:
    bool hasMailComposer() const override;
    bool canSendMail() const override;
    void presentMail(const QString &subject, const QString &body, Completion done) override;
};
