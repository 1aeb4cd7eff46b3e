// Any bytes as a gateway device's answer: its root description (byte 0 even) or a SOAP answer (odd), read by
// miniupnpc's parsers and by our checks of the values taken from them. Whatever arrives, what comes out is
// well formed: a control URL on the device's host, a port in range, a dotted address.
#include "FuzzCheck.h"
#include "net/UpnpDescription.h"
#include "net/UpnpSoap.h"
#include "util/PortNumber.h"

#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using fuzzcheck::check;

namespace {

void readDescription(std::string_view text)
{
    auto data = std::make_unique<IGDdatas>();
    parserootdesc(text.data(), static_cast<int>(text.size()), data.get());
    for (const IGDdatas_service* s : {&data->CIF, &data->first, &data->second, &data->IPv6FC})
        check(std::memchr(s->controlurl, 0, MINIUPNPC_URL_MAXSIZE) && std::memchr(s->servicetype, 0, MINIUPNPC_URL_MAXSIZE));
    std::optional<trv::UpnpControlPoint> point = trv::readUpnpDescription(text, "http://10.0.0.1:5555/rootDesc.xml");
    check(!point || trv::upnpUrlHost(point->controlUrl) == "10.0.0.1");
}

void readSoapAnswer(std::string_view text)
{
    NameValueParserData data{};
    ParseNameValue(text.data(), static_cast<int>(text.size()), &data);
    for (const char* name : {"NewExternalIPAddress", "NewInternalPort", "errorCode", "NewPortListing"}) {
        const char* value = GetValueFromNameValueList(&data, name);
        check(!value || std::strlen(value) < sizeof(NameValue::value));
    }
    ClearNameValueList(&data);

    for (const auto& [name, value] : trv::upnpAnswerValues(text))
        check(name.size() < sizeof(NameValue::name) && value.size() < sizeof(NameValue::value));
    if (std::optional<std::string> address = trv::readExternalAddress(text))
        check(trv::parseUpnpIpv4(*address) == address);
    if (std::optional<trv::GatewayMapping> entry = trv::readMappingEntry(text, 40000, "UDP"))
        check(entry->internalPort != 0 && trv::parseUpnpIpv4(entry->internalClient) == entry->internalClient);
    (void)trv::readConnected(text);
    (void)trv::isUpnpFault(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 256 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        readSoapAnswer(text);
    else
        readDescription(text);
    if (std::optional<uint16_t> port = trv::parsePortNumber(text))
        check(*port != 0);
    return 0;
}
