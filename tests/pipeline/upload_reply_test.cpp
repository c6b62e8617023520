// The replies of the upload port: each refusal's status, body and content type, and the
// replies to the receiver's results.
#include "pipeline/chunk_receiver.h"
#include "pipeline/upload_reply.h"

#include "support/case_table.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

using case_table::operator<<;

// Checks how the upload port's answers are built, on two paths. A refusal and its reason go
// through refusalReply, and the result is then written by setReply into an httplib response, where
// the status, body and content type are read back. A result from the receiver goes through
// uploadReply and is checked before it reaches HTTP. Both tables fix the exact status and text,
// and where they share a case, a closed meeting or a failed store, they expect the same answer.
struct RefusalCase {
    const char* name;
    Refusal refusal;
    std::string reason;
    int status;
    std::string body;
    bool text;   // the reply carries its body with a content type
};

class RefusalReplyTest : public ::testing::TestWithParam<RefusalCase> {};

// Checks the reply twice, as built and as written to HTTP, so a fault in refusalReply can be told
// from one in setReply.
TEST_P(RefusalReplyTest, RefusalGivesStatusBodyAndContentType)
{
    const UploadReply reply = refusalReply(GetParam().refusal, GetParam().reason);
    EXPECT_EQ(reply.status, GetParam().status);
    EXPECT_EQ(reply.body, GetParam().body);
    EXPECT_EQ(reply.text, GetParam().text);

    // Fresh for each case, so a content type found in it was put there by setReply.
    httplib::Response response;
    setReply(response, reply);
    EXPECT_EQ(response.status, GetParam().status);
    EXPECT_EQ(response.body, GetParam().body);
    // get_header_value gives an empty string for a header that is not set, so the second branch
    // checks that a reply without text has no content type at all.
    EXPECT_EQ(response.get_header_value("Content-Type"), GetParam().text ? "text/plain; charset=utf-8" : "");
}

// In the order the checks run; a refusal from the head alone writes no body.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalReplyTest,
    ::testing::Values(
        RefusalCase{"head_too_large", Refusal::HeadTooLarge, "", 431, "", false},
        RefusalCase{"compressed_body", Refusal::CompressedBody, "", 415, "", false},
        RefusalCase{"unknown_transfer_coding", Refusal::UnknownTransferCoding, "", 501, "", false},
        RefusalCase{"malformed_length", Refusal::MalformedLength, "", 400, "", false},
        RefusalCase{"declared_too_large", Refusal::DeclaredTooLarge, "", 413, "", false},
        RefusalCase{"length_required", Refusal::LengthRequired, "", 411, "", false},
        RefusalCase{"no_such_route", Refusal::NoSuchRoute, "", 404, "", false},
        RefusalCase{"wrong_key", Refusal::WrongKey, "", 401, "clé secrète absente ou incorrecte", true},
        RefusalCase{"wrong_key_ignores_a_reason", Refusal::WrongKey, "autre", 401, "clé secrète absente ou incorrecte",
                    true},
        RefusalCase{"stopping", Refusal::Stopping, "", 503, "", false},
        RefusalCase{"body_too_large", Refusal::BodyTooLarge, "", 413, "", false},
        RefusalCase{"invalid_form_gives_the_error", Refusal::InvalidForm, "champ index absent ou invalide", 400,
                    "champ index absent ou invalide", true},
        RefusalCase{"meeting_closed", Refusal::MeetingClosed, "", 409, "réunion déjà terminée", true},
        RefusalCase{"not_stored_gives_the_reason", Refusal::NotStored, "base de données inaccessible", 500,
                    "base de données inaccessible", true},
        RefusalCase{"not_stored_without_a_reason_is_still_text", Refusal::NotStored, "", 500, "", true}),
    rowName);

// A receiver outcome with the message it left, and the status and body the client must get for
// them.
struct ReplyCase {
    const char* name;
    ReceiveOutcome outcome;
    std::string message;
    int status;
    std::string body;
};

class UploadReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Unlike refusals, these replies are text in every case, even when the body is empty because a
// failed store gave no reason.
TEST_P(UploadReplyTest, OutcomeGivesStatusAndBody)
{
    ReceiveResult result;
    result.outcome = GetParam().outcome;
    result.message = GetParam().message;
    const UploadReply answer = uploadReply(result);
    EXPECT_EQ(answer.status, GetParam().status);
    EXPECT_EQ(answer.body, GetParam().body);
    EXPECT_TRUE(answer.text);
}

// The message reaches the client only for NotStored. Stored answers "ok" even if "disque plein"
// was left in the result, and MeetingClosed has its own fixed sentence.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, UploadReplyTest,
    ::testing::Values(ReplyCase{"stored", ReceiveOutcome::Stored, "", 200, "ok"},
                      ReplyCase{"stored_ignores_a_leftover_reason", ReceiveOutcome::Stored, "disque plein", 200, "ok"},
                      ReplyCase{"not_stored_gives_the_reason", ReceiveOutcome::NotStored, "base de données inaccessible",
                                500, "base de données inaccessible"},
                      ReplyCase{"not_stored_without_a_reason", ReceiveOutcome::NotStored, "", 500, ""},
                      ReplyCase{"meeting_closed", ReceiveOutcome::MeetingClosed, "", 409, "réunion déjà terminée"}),
    rowName);

} // namespace
