// setsockopt for the listening socket.
#include "platform/socket_options.h"

#include <sys/socket.h>

// Adjusts a listening socket through two best-effort system calls; a negative descriptor skips the
// queue change.
void setExclusiveListenOptions(int socket)
{
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void widenListenQueue(int socket)
{
    if (socket >= 0)
        ::listen(socket, SOMAXCONN);
}
