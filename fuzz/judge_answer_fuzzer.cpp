// Fuzz target: the judge-answer reader and what is judged from it. Any bytes read without a
// crash; an answer that reads has a caller address; a signed answer that reads back and matches
// keeps matching when written again; the anonymity finding names a header when it is not elite.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "check/judge_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto echo = Check::ReadJudgeAnswer(body);
    const auto verdict = Check::JudgeVerdict(echo, "0123456789abcdef");
    Fuzz::Require(echo.has_value() || verdict == Check::EchoVerdict::NotAnEcho, "an unread answer was judged");
    if (!echo) {
        return 0;
    }
    const auto finding = Check::JudgeAnonymity(*echo, body, {"192.0.2.1", "2001:db8::1"});
    Fuzz::Require(finding.anonymity == Check::Anonymity::Elite || !finding.header.empty(),
                  "a class other than elite without the header that decided it");
    // Our judge's writing of whatever was read must read back signed and whole.
    const std::string rewritten = Check::WriteJudgeAnswer(echo->remoteAddress, echo->target, echo->headers);
    const auto again = Check::ReadJudgeAnswer(rewritten);
    Fuzz::Require(rewritten.size() > Check::MaxJudgeAnswerBytes || (again && again->digestMatches),
                  "our own answer did not read back signed");
    return 0;
}
