// Options of the upload endpoint's listening socket.
#pragma once

// Address reuse for quick restarts, but no port sharing: a second server on a taken port
// must fail to bind instead of receiving part of the uploads.
void setExclusiveListenOptions(int socket);

// Lets the bound, listening socket queue as many connections as the system allows (the HTTP
// library listens with a queue of 5, beyond which a burst of phones is dropped and retried a
// second later). Listening again on a listening socket only changes its queue length.
void widenListenQueue(int socket);
