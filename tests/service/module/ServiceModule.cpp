// A module built like the plug-in module (only the plug-in's entry points exported), holding the service
// client: the SOAP toolkit's shared library must find what it calls back into from inside such a module.
#include "service/ControlServiceClient.h"

#include <string>

// The plug-in's entry point that returns text, borrowed so that the module exports nothing of its own.
extern "C" const char* NP_GetMIMEDescription()
{
    static std::string outcome;
    trv::ServiceSettings settings;
    settings.namespaceUri = "http://svc.test";
    settings.endpoints = {"http://127.0.19.1/ctrl_utils.asmx"};
    const std::string answer
        = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
          "<StreamEntryResponse xmlns=\"http://svc.test\"><StreamEntryResult>READ IN THE MODULE</StreamEntryResult>"
          "</StreamEntryResponse></s:Body></s:Envelope>";
    trv::StreamEntryResponse response;
    int code = trv::ControlServiceClient::readStreamEntryAnswer(settings, answer, response);
    outcome = code == 0 ? response.result.value_or("<no result>") : "code " + std::to_string(code);
    return outcome.c_str();
}
