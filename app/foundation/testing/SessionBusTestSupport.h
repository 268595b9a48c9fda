#pragma once
// A private session bus for a test program: dbus-daemon started here, its address in
// DBUS_SESSION_BUS_ADDRESS before the program's first use of the session bus, stopped at the end.

#include "foundation/testing/AppTestSupport.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace apptest {

class PrivateSessionBus {
public:
    // False when dbus-daemon (installed by the bootstrap) did not start or print its address.
    bool start()
    {
        daemon_ = std::make_unique<QProcess>();
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_->waitForStarted(-1) || !waitUntil([this] { return daemon_->canReadLine(); }, 30000)) {
            return false;
        }
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        return true;
    }
    void stop()
    {
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished(-1);
            daemon_.reset();
        }
    }
    ~PrivateSessionBus() { stop(); }
    const QString &address() const { return address_; }

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
};

} // namespace apptest
