// Signals on the GUI thread each time a named event is found set (the Linux stand-in for a
// Windows event notifier). An auto-reset event is taken by the notification.
#pragma once

#include <QObject>

#include <memory>

class NamedEvent;
class QSocketNotifier;

class NamedEventNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NamedEventNotifier)
public:
    // The event is not owned and must outlive the notifier.
    NamedEventNotifier(NamedEvent* event, QObject* parent = nullptr);
    ~NamedEventNotifier() override;

    // Emits activated now when the event is already set.
    void check();

Q_SIGNALS:
    void activated();

private:
    NamedEvent* event;
    QSocketNotifier* notifier = nullptr;
};
