// A per-user named event shared between processes, manual-reset or auto-reset.
//
// The event exists while at least one process holds it (a crashed holder leaves it to the
// others); set() wakes every waiter in every process; other users cannot open or set it.
// State lives in a file in the user's private runtime folder; holders keep a shared lock on it.
// An auto-reset event is cleared by the look that finds it set (take, wait).
#pragma once

#include <memory>
#include <string>

class NamedEvent final {
public:
    enum class Reset { Manual, Automatic };

    // Creates the event (not signalled) or opens the one other processes hold, and holds it.
    static std::unique_ptr<NamedEvent> create(const std::string& name, std::string& error,
                                              Reset reset = Reset::Manual);
    // Opens the event only when some process holds it; null otherwise.
    static std::unique_ptr<NamedEvent> open(const std::string& name);

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool set();
    bool isSet() const;
    // Whether the event is set; an auto-reset event is cleared when found set.
    bool take() const;
    // Waits until the event is set; timeoutMs < 0 waits without limit. True when set.
    bool wait(int timeoutMs) const;
    // Readable whenever the event's state may have changed (for an event loop's notifier).
    int changeDescriptor() const { return watchFd; }
    // Reads pending change notifications after changeDescriptor() became readable.
    void drainChanges() const;

private:
    NamedEvent(int fd, int watchFd, Reset reset);

    int fd;
    int watchFd;
    Reset reset;
};

// A per-user named mutex: the first process to create it owns it until it is destroyed.
class NamedMutex final {
public:
    // Null, with alreadyExisted true, when another process owns it.
    static std::unique_ptr<NamedMutex> create(const std::string& name, bool& alreadyExisted);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

private:
    explicit NamedMutex(int fd) : fd(fd) {}
    int fd;
};

// The private folder that holds this user's named objects (created 0700 and checked).
std::string userRuntimeFolder(std::string& error);
