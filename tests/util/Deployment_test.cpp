/*
 * Checks Deployment, which reads settings from a key = value file and lets one environment
 * variable per setting override each of them. When a value is absent or of the wrong form, it
 * comes back false with an error naming the file key, the file and the variable. The fixture
 * clears every setting variable before and after each test, and writes test files to a per-process
 * temporary path.
 */
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using trv::Deployment;
using Setting = trv::Deployment::Setting;

// The tests clear every one of these from the environment, so a developer's own variables cannot
// change the results.
constexpr Setting kAll[] = {Setting::ControlKey,       Setting::EntryPasswordText, Setting::EntrySaltText,
                            Setting::BaseUrl,          Setting::ServiceNamespace,  Setting::ServiceEndpoints,
                            Setting::InterfacesUrl,    Setting::ServiceConnectTimeoutMs,
                            Setting::ServiceReceiveTimeoutMs};

class DeploymentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (Setting s : kAll)
            ::unsetenv(std::string(Deployment::environmentVariable(s)).c_str());
        // The process id keeps parallel test runs from sharing one file.
        m_path = std::filesystem::temp_directory_path() / ("trevolan-deployment-" + std::to_string(::getpid()));
    }
    void TearDown() override
    {
        for (Setting s : kAll)
            ::unsetenv(std::string(Deployment::environmentVariable(s)).c_str());
        std::filesystem::remove(m_path);
    }
    std::string write(const std::string& content)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned. Each call replaces the previous content.
        std::ofstream(m_path) << content;
        return m_path.string();
    }
    std::filesystem::path m_path;
};

TEST_F(DeploymentTest, DemoDeploymentHoldsEverySettingInItsForm)
{
    // With no setting variables set, load gives a value in its required form for every setting:
    // keys of 8, 51 and 56 characters, 3 endpoints, and a base URL without a trailing slash.
    Deployment d = Deployment::load();
    for (Setting s : kAll)
        EXPECT_TRUE(d.get(s)) << d.get(s).error;
    EXPECT_EQ(d.controlKey()->size(), 8u);
    EXPECT_EQ(d.entryPasswordText()->size(), 51u);
    EXPECT_EQ(d.entrySaltText()->size(), 56u);
    EXPECT_EQ(d.serviceEndpoints().size(), 3u);
    EXPECT_NE(d.baseUrl()->back(), '/');
}

TEST_F(DeploymentTest, EnvironmentOverridesTheFile)
{
    std::string path = write("base_url = http://file/\ncontrol_key = filekey8\n");
    ::setenv("TREVOLAN_BASE_URL", "http://env//", 1);
    // Both trailing slashes of the variable's value are removed. Settings the environment does not
    // name still come from the file.
    Deployment d = Deployment::loadFile(path);
    EXPECT_EQ(*d.baseUrl(), "http://env");  // no trailing slash
    EXPECT_EQ(*d.controlKey(), "filekey8");
}

TEST_F(DeploymentTest, FileNamedByTheEnvironmentIsRead)
{
    std::string path = write("control_key = abcdefgh\n");
    ::setenv("TREVOLAN_DEPLOYMENT", path.c_str(), 1);
    EXPECT_EQ(Deployment::defaultPath(), path);
    EXPECT_EQ(*Deployment::load().controlKey(), "abcdefgh");
    ::unsetenv("TREVOLAN_DEPLOYMENT");
}

TEST_F(DeploymentTest, MissingFileOrKeyIsAnErrorThatNamesIt)
{
    // The file does not exist, so every setting is missing. The error names the key, the path and
    // the variable that could have supplied the value.
    Deployment none = Deployment::loadFile(m_path.string() + ".absent");
    Deployment::Value v = none.controlKey();
    EXPECT_FALSE(v);
    EXPECT_NE(v.error.find("control_key"), std::string::npos) << v.error;
    EXPECT_NE(v.error.find(".absent"), std::string::npos) << v.error;
    EXPECT_NE(v.error.find("TREVOLAN_CONTROL_KEY"), std::string::npos) << v.error;

    Deployment partial = Deployment::loadFile(write("control_key = abcdefgh\n"));
    EXPECT_TRUE(partial.controlKey());
    EXPECT_FALSE(partial.interfacesUrl());
    EXPECT_NE(partial.interfacesUrl().error.find("interfaces_url"), std::string::npos);
    std::string error;
    // serviceEndpoints reports failure as an empty list and puts the reason into the optional
    // error text.
    EXPECT_TRUE(partial.serviceEndpoints(&error).empty());
    EXPECT_NE(error.find("service_endpoints"), std::string::npos);
}

TEST_F(DeploymentTest, ValuesOfTheWrongFormAreRefused)
{
    struct Case {
        const char* line;
        Setting setting;
        const char* message;
    };
    // A timeout must be a plain positive count of milliseconds no greater than 600000, which the
    // next test accepts. So zero, a unit suffix, a sign, 600001 and a far larger number are all
    // refused.
    const Case cases[] = {
        {"control_key = seven77", Setting::ControlKey, "8 characters"},
        {"entry_password_text = short", Setting::EntryPasswordText, "51 characters"},
        {"entry_salt_text = short", Setting::EntrySaltText, "56 characters"},
        {"service_endpoints = http://a http://b", Setting::ServiceEndpoints, "3 URLs"},
        {"base_url = \"\"", Setting::BaseUrl, "empty"},
        {"service_connect_timeout_ms = 0", Setting::ServiceConnectTimeoutMs, "milliseconds"},
        {"service_connect_timeout_ms = 5s", Setting::ServiceConnectTimeoutMs, "milliseconds"},
        {"service_receive_timeout_ms = -5", Setting::ServiceReceiveTimeoutMs, "milliseconds"},
        {"service_receive_timeout_ms = 600001", Setting::ServiceReceiveTimeoutMs, "milliseconds"},
        {"service_receive_timeout_ms = 99999999999", Setting::ServiceReceiveTimeoutMs, "milliseconds"},
    };
    for (const auto& c : cases) {
        Deployment d = Deployment::loadFile(write(c.line));
        Deployment::Value v = d.get(c.setting);
        EXPECT_FALSE(v) << c.line;
        EXPECT_NE(v.error.find(c.message), std::string::npos) << v.error;
    }
    // Characters, not bytes: eight characters with an umlaut are a valid control key.
    EXPECT_TRUE(Deployment::loadFile(write("control_key = \xC3\xA4" "bcdefgh")).controlKey());
}

TEST_F(DeploymentTest, TimeOutsHaveBuiltInValuesAndCanBeSet)
{
    std::string error;
    Deployment none = Deployment::loadFile(write("control_key = abcdefgh\n"));
    // Neither timeout appears in the file or the environment, so both take the built-in 5000 ms.
    EXPECT_EQ(none.milliseconds(Setting::ServiceConnectTimeoutMs, &error), 5000u) << error;
    EXPECT_EQ(none.milliseconds(Setting::ServiceReceiveTimeoutMs, &error), 5000u) << error;

    ::setenv("TREVOLAN_SERVICE_RECEIVE_TIMEOUT_MS", "250", 1);
    // The file sets the connect timeout at its 600000 limit, while the receive timeout comes from
    // the variable set just above.
    Deployment set = Deployment::loadFile(write("service_connect_timeout_ms = 600000\n"));
    EXPECT_EQ(set.milliseconds(Setting::ServiceConnectTimeoutMs), 600000u);
    EXPECT_EQ(set.milliseconds(Setting::ServiceReceiveTimeoutMs), 250u);

    ::setenv("TREVOLAN_SERVICE_RECEIVE_TIMEOUT_MS", "soon", 1);
    // A variable that is not a number makes the value fail, even though the file is empty and a
    // built-in value exists, and the error names that variable.
    Deployment bad = Deployment::loadFile(write(""));
    EXPECT_FALSE(bad.milliseconds(Setting::ServiceReceiveTimeoutMs, &error));
    EXPECT_NE(error.find("TREVOLAN_SERVICE_RECEIVE_TIMEOUT_MS"), std::string::npos) << error;
}

TEST_F(DeploymentTest, FileFormat)
{
    // Comment lines and blank lines give nothing. Keys and values are trimmed of blanks and the
    // carriage return, quotes keep the blanks inside them, and a '#' within a value stays. A line
    // without '=' and a line with an empty key each add a problem and no pair. The last line needs
    // no newline.
    std::vector<std::string> problems;
    auto pairs = Deployment::parse("# comment\n"
                                   "\n"
                                   "  key = value with blanks  \r\n"
                                   "quoted = \"  kept  \"\n"
                                   "url = http://h/#fragment\n"
                                   "no equals sign\n"
                                   "= no key\n"
                                   "last=x",
                                   &problems);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"key", "value with blanks"}));
    EXPECT_EQ(pairs[1].second, "  kept  ");
    EXPECT_EQ(pairs[2].second, "http://h/#fragment");
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"last", "x"}));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("line 6"), std::string::npos);
}

}  // namespace
