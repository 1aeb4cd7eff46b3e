// The callers' rules for what the service answers, and the service's names built from the deployment.
#include "service/ControlService.h"
#include "service/ServiceSettings.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(ControlService, ErrorAnswerIsFiveLettersOfErrorInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {"error", true},
        {"ERROR: no show", true},
        {"ErRoR42", true},
        {"eRRORs", true},
        {"erro", false},
        {"", false},
        {" error", false},
        {"err0r", false},
        {"MRENTRYerror", false},
        {"\xC3\xA9rror", false},
        {"terror", false},
    };
    for (const auto& [answer, isError] : cases)
        EXPECT_EQ(trv::isErrorAnswer(answer), isError) << '"' << answer << '"';
}

TEST(ControlService, FetchedEntryReplacesClearsOrKeepsTheEntryText)
{
    struct Case {
        std::optional<std::string> answer;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "from the page"}, // a failed fetch leaves it
        {"RECORD", "RECORD"},
        {"", ""}, // an empty answer is an answer: no record
        {"Error: closed", ""},
    };
    for (const Case& c : cases) {
        std::string entryText = "from the page";
        trv::applyFetchedEntry(c.answer, entryText);
        EXPECT_EQ(entryText, c.expected) << c.answer.value_or("<failed>");
    }
}

TEST(ControlService, SoapActionsAndBindingNamespacesJoinTheNamespaceOnce)
{
    trv::ServiceSettings s;
    for (const char* ns : {"http://svc.test", "http://svc.test/"}) {
        s.namespaceUri = ns;
        EXPECT_EQ(s.soapAction("StreamEntry"), "http://svc.test/StreamEntry");
        EXPECT_EQ(s.namespaceWith("ctrl_utilsSoap12"), "http://svc.test/ctrl_utilsSoap12");
    }
}

TEST(ControlService, SettingsComeFromTheDeploymentOrSayWhatIsMissing)
{
    for (const char* variable : {"TREVOLAN_SERVICE_NAMESPACE", "TREVOLAN_SERVICE_ENDPOINTS",
             "TREVOLAN_SERVICE_CONNECT_TIMEOUT_MS", "TREVOLAN_SERVICE_RECEIVE_TIMEOUT_MS"})
        ::unsetenv(variable);
    std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("trevolan-service-settings-" + std::to_string(::getpid()));
    auto load = [&](const std::string& content) {
        std::ofstream(path) << content;
        return trv::Deployment::loadFile(path.string());
    };
    std::string error;

    auto full = trv::ServiceSettings::fromDeployment(
        load("service_namespace = http://svc.test\nservice_endpoints = http://a/x http://b/x https://c/x\n"
             "service_receive_timeout_ms = 1500\n"),
        &error);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(full->namespaceUri, "http://svc.test");
    EXPECT_EQ(full->endpoints, (std::vector<std::string>{"http://a/x", "http://b/x", "https://c/x"}));
    EXPECT_EQ(full->connectTimeoutMs, 5000u);
    EXPECT_EQ(full->receiveTimeoutMs, 1500u);

    EXPECT_FALSE(
        trv::ServiceSettings::fromDeployment(load("service_endpoints = http://a http://b http://c\n"), &error));
    EXPECT_NE(error.find("service_namespace"), std::string::npos) << error;
    EXPECT_FALSE(trv::ServiceSettings::fromDeployment(
        load("service_namespace = http://svc.test\nservice_endpoints = http://a http://b http://c\n"
             "service_connect_timeout_ms = never\n"),
        &error));
    EXPECT_NE(error.find("service_connect_timeout_ms"), std::string::npos) << error;
    std::filesystem::remove(path);
}

} // namespace
