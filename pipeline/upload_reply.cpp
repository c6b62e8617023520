// The table from a refusal to its reply, and the replies to the receiver's results.
#include "pipeline/upload_reply.h"

#include "pipeline/chunk_receiver.h"

#include <httplib.h>

namespace {

const char kTextContentType[] = "text/plain; charset=utf-8";

// The false flag makes setReply send the status alone and leave the response's body and content
// type untouched.
UploadReply bare(int status)
{
    return {status, std::string(), false};
}

} // namespace

UploadReply refusalReply(Refusal refusal, const std::string& reason)
{
    // There is no default case: NotStored breaks out to the last return, so a value that matches
    // no case also ends as a 500 carrying the reason.
    switch (refusal) {
    case Refusal::HeadTooLarge:
        return bare(431);
    case Refusal::CompressedBody:
        return bare(415);
    case Refusal::UnknownTransferCoding:
        return bare(501);
    case Refusal::MalformedLength:
        return bare(400);
    case Refusal::DeclaredTooLarge:
        return bare(413);
    case Refusal::LengthRequired:
        return bare(411);
    case Refusal::NoSuchRoute:
        return bare(404);   // nothing else takes a body: not worth reading one
    case Refusal::WrongKey:
        // The two-value form leaves text at its default of true, so setReply sends the body.
        return {401, kUnauthorizedText};
    case Refusal::Stopping:
        return bare(503);
    case Refusal::BodyTooLarge:
        return bare(413);
    case Refusal::InvalidForm:
        return {400, reason};
    case Refusal::MeetingClosed:
        return {409, kMeetingClosedText};
    case Refusal::NotStored:
        break;
    }
    return {500, reason};
}

// Refused uploads go through refusalReply, so their statuses are set in one table: MeetingClosed
// comes out as 409, NotStored as 500 with the receiver's message as its body.
UploadReply uploadReply(const ReceiveResult& result)
{
    switch (result.outcome) {
    case ReceiveOutcome::Stored:
        return {200, kOkText};
    case ReceiveOutcome::MeetingClosed:
        return refusalReply(Refusal::MeetingClosed);
    case ReceiveOutcome::NotStored:
        break;
    }
    return refusalReply(Refusal::NotStored, result.message);
}

void setReply(httplib::Response& response, const UploadReply& reply)
{
    response.status = reply.status;
    if (reply.text)
        response.set_content(reply.body, kTextContentType);
}
