// Options of the upload endpoint's listening socket.
#pragma once

// Address reuse for quick restarts, but no port sharing: a second server on a taken port
// must fail to bind instead of receiving part of the uploads.
void setExclusiveListenOptions(int socket);
