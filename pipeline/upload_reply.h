// Every reply of the upload port: the refusals in the order their checks run, and the one
// table from a refusal to its status and body.
#pragma once

#include "pipeline/chunk_upload.h"

#include <string>

namespace httplib {
struct Response;
}

// Why a request is refused. The connection layer decides from the head alone, before any body
// is read; then the upload handler from the form, then the receiver.
enum class Refusal {
    HeadTooLarge,            // more header lines or bytes than the connection limits allow
    CompressedBody,          // a Content-Encoding other than identity: nothing is inflated here
    UnknownTransferCoding,   // a Transfer-Encoding other than chunked
    MalformedLength,         // a Content-Length that is no decimal number
    DeclaredTooLarge,        // a Content-Length over the body limit
    LengthRequired,          // a body of neither a length nor chunks
    NoSuchRoute,             // a body for anything but a POST on the upload route
    WrongKey,                // the shared key absent or different
    Stopping,                // the server stopped while the request waited for a body slot
    BodyTooLarge,            // a body that grew past the limit as it was read
    InvalidForm,             // the form's first error
    MeetingClosed,           // the meeting has stopped receiving
    NotStored,               // the receiver's reason
};

struct UploadReply {
    int status = 500;
    std::string body;
    bool text = true;   // false: the status alone, without a body or a content type
};

// The reply to a refusal; reason is the body of InvalidForm and NotStored.
UploadReply refusalReply(Refusal refusal, const std::string& reason = std::string());
// 200 "ok" for a stored upload, otherwise the reply to the receiver's refusal.
UploadReply uploadReply(const ReceiveResult& result);
// Sets the status and, for a text reply, the body with its content type.
void setReply(httplib::Response& response, const UploadReply& reply);

inline constexpr char kOkText[] = "ok";
inline constexpr char kUnauthorizedText[] = "clé secrète absente ou incorrecte";
