// Any bytes as the control web service's answer, read by the client's receiving half under the same limits as
// a call. Byte 0 picks the operation (bit 0: Terms, else StreamEntry) and whether the rest is the body of an
// HTTP answer that announces it (bit 1) or everything that came off the connection. Whatever arrives, reading
// ends, and a result never exceeds the cap.
#include "FuzzCheck.h"
#include "service/ControlServiceClient.h"

#include <string>
#include <string_view>

using fuzzcheck::check;

namespace {

trv::ServiceSettings fuzzSettings()
{
    trv::ServiceSettings s;
    s.namespaceUri = "http://svc.test";
    s.endpoints = {"http://127.0.0.1/ctrl_utils.asmx"};
    s.maxAnswerBytes = 256 * 1024; // small, so that runs stay fast
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const trv::ServiceSettings settings = fuzzSettings();
    const uint8_t mode = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode & 2) {
        bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
            + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
    }
    if (mode & 1) {
        trv::TermsResponse response;
        int code = trv::ControlServiceClient::readTermsAnswer(settings, bytes, response);
        check(code == 0 || !response.result);
        if (response.result) {
            for (const auto* text :
                {&response.result->ok, &response.result->notok, &response.result->text, &response.result->lang})
                check(!*text || (*text)->size() <= settings.maxAnswerBytes);
        }
    } else {
        trv::StreamEntryResponse response;
        int code = trv::ControlServiceClient::readStreamEntryAnswer(settings, bytes, response);
        check(code == 0 || !response.result);
        check(!response.result || response.result->size() <= settings.maxAnswerBytes);
    }
    return 0;
}
