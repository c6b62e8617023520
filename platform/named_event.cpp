// NamedEvent on a flock-held state file watched with inotify.
#include "platform/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

// "Local\PlenoraStop" -> "PlenoraStop": the namespace prefix is the user's folder itself.
std::string baseName(const std::string& name)
{
    // Only the part after the last backslash counts, so two names that differ just in their prefix
    // share one file; a name without a backslash is used whole.
    const size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An existing folder passes the mkdir step and is judged by lstat, which does not follow links, so
// a symbolic link at this path is refused. The mode must leave group and others nothing: 0700 &
// 077 is 0 and passes, 0750 & 077 is 050 and fails.
bool privateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}

// Repeats flock only when a signal interrupts it. On other failures errno is left for the caller;
// NamedMutex::create reads it.
int lockRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

std::string objectPath(const std::string& name, const char* suffix, std::string& error)
{
    const std::string folder = userRuntimeFolder(error);
    return folder.empty() ? std::string() : folder + "/" + baseName(name) + suffix;
}

std::string eventPath(const std::string& name, std::string& error)
{
    return objectPath(name, ".event", error);
}

// Returns -1 when no watch can be set up, which wait() makes up for by looking periodically.
// IN_NONBLOCK matters to drainChanges(), whose read loop ends only when a read stops returning
// data.
int watchFile(const std::string& path)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && ::inotify_add_watch(watch, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
        ::close(watch);
        return -1;
    }
    return watch;
}

} // namespace

std::string userRuntimeFolder(std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or not private XDG_RUNTIME_DIR leads to the /tmp folder, whose name carries
    // the user id. Processes meet on an object only if they arrive at the same folder here.
    if (runtime && *runtime && privateFolder(runtime)) {
        const std::string folder = std::string(runtime) + "/plenora";
        if (privateFolder(folder))
            return folder;
    }
    const std::string folder = "/tmp/plenora-" + std::to_string(::getuid());
    if (privateFolder(folder))
        return folder;
    error = "dossier des objets nommés inaccessible : " + folder;
    return {};
}

NamedEvent::NamedEvent(int fd, int watchFd, Reset reset) : fd(fd), watchFd(watchFd), reset(reset) {}

NamedEvent::~NamedEvent()
{
    if (watchFd >= 0)
        ::close(watchFd);
    ::close(fd);   // releases this process's hold
}

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& name, std::string& error, Reset reset)
{
    const std::string path = eventPath(name, error);
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "événement nommé impossible à créer : " + path;
        return nullptr;
    }
    // The first holder starts the event afresh; later ones open it as it stands.
    if (lockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
        // Done under the exclusive lock, so a '1' left by holders that are gone cannot make the
        // new event look set.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, "0", 1, 0) != 1) {
            ::close(fd);
            error = "événement nommé impossible à créer : " + path;
            return nullptr;
        }
    }
    // On the same descriptor this turns an exclusive lock into a shared one. Without LOCK_NB it
    // waits while another creator still holds the file exclusively.
    if (lockRetrying(fd, LOCK_SH) != 0) {
        ::close(fd);
        error = "événement nommé impossible à créer : " + path;
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(fd, watchFile(path), reset));
}

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name)
{
    std::string error;
    const std::string path = eventPath(name, error);
    if (path.empty())
        return nullptr;
    // Without O_CREAT, a file that was never created gives null instead of a new event.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    // An exclusive lock that succeeds means no process holds the event any more.
    if (lockRetrying(fd, LOCK_EX | LOCK_NB) == 0 || lockRetrying(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The handle is manual-reset whatever the creator chose, so its take() leaves the flag as it
    // is.
    return std::unique_ptr<NamedEvent>(new NamedEvent(fd, watchFile(path), Reset::Manual));
}

bool NamedEvent::set()
{
    // The write changes the watched file, and that is what wakes the pollers in other processes.
    return ::pwrite(fd, "1", 1, 0) == 1;
}

bool NamedEvent::isSet() const
{
    // An empty file or a failed read counts as not set.
    char state = 0;
    return ::pread(fd, &state, 1, 0) == 1 && state == '1';
}

bool NamedEvent::take() const
{
    if (!isSet())
        return false;
    if (reset == Reset::Automatic) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, "0", 1, 0);
    }
    return true;
}

void NamedEvent::drainChanges() const
{
    // The records are thrown away: they only say that something changed, and the state is read
    // from the file afterwards.
    char buffer[4096];
    while (watchFd >= 0 && ::read(watchFd, buffer, sizeof buffer) > 0) {
    }
}

bool NamedEvent::wait(int timeoutMs) const
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout gets a deadline too, but the loop never consults it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Looking before checking the time makes wait(0) a single test. A set() that lands between
        // this look and the poll is not lost, since its notification is already queued on the
        // watch.
        if (take())
            return true;
        // Notifications wake us at once; the periodic look covers a missing watch.
        int step = 250;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            // With a timeout of 600 ms and no change, the steps are about 250, 250 and 100 ms.
            step = int(std::min<long long>(step, left));
        }
        if (watchFd >= 0) {
            pollfd p{watchFd, POLLIN, 0};
            if (::poll(&p, 1, step) > 0)
                drainChanges();
        } else {
            ::usleep(useconds_t(step) * 1000);
        }
    }
}

std::unique_ptr<NamedMutex> NamedMutex::create(const std::string& name, bool& alreadyExisted)
{
    alreadyExisted = false;
    std::string error;
    const std::string path = objectPath(name, ".mutex", error);
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (lockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can alter it. Only a lock held elsewhere sets the flag; a
        // folder or file failure returns null with it false.
        alreadyExisted = errno == EWOULDBLOCK;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex()
{
    ::close(fd);
}
