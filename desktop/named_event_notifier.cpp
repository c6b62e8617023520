// NamedEventNotifier: a socket notifier on the event's change descriptor.
#include "desktop/named_event_notifier.h"

#include "platform/named_event.h"

#include <QSocketNotifier>

// Drains the change descriptor when it becomes readable, so it does not keep firing, then lets
// check emit; without a valid descriptor, only direct calls to check can signal.
NamedEventNotifier::NamedEventNotifier(NamedEvent* event, QObject* parent) : QObject(parent), event(event)
{
    if (event && event->changeDescriptor() >= 0) {
        notifier = new QSocketNotifier(event->changeDescriptor(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            this->event->drainChanges();
            check();
        });
    }
}

NamedEventNotifier::~NamedEventNotifier() = default;

// Emits at most once per call, and does nothing for a null event.
void NamedEventNotifier::check()
{
    if (event && event->take())
        Q_EMIT activated();
}
