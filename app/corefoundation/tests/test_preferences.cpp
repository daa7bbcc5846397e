// Boolean preferences through Core Foundation, within one process and across two.
#include <CFBoolean.h>
#include <CFDate.h>
#include <CFPreferences.h>
#include <CFString.h>

#include <Errors.h>
#include <SoftLink.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace CoreFoundation;

namespace {

// Each test its own domain: domains read by one test must not be seen by the next.
QString NewDomain() {
    static std::atomic<int> count{0};
    return QString("com.quorvex.PreferencesTest%1").arg(++count);
}

std::string Probe(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {PROBE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = testsupport::Run(argv);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

class CFPreferencesTest : public ::testing::Test {
protected:
    testsupport::TempHome home;
    const QString domain = NewDomain();
};

}  // namespace

TEST_F(CFPreferencesTest, AbsentKeyAnswersTheDefault) {
    EXPECT_TRUE(CFPreferences::Sync(domain));
    EXPECT_TRUE(CFPreferences::Enabled("displaymenu", domain, true));
    EXPECT_FALSE(CFPreferences::Enabled("displaymenu", domain, false));
}

TEST_F(CFPreferencesTest, StoredBooleansWinOverTheDefault) {
    CFPreferences::SetEnabled("displaymenu", domain, false);
    EXPECT_FALSE(CFPreferences::Enabled("displaymenu", domain, true));
    CFPreferences::SetEnabled("displaymenu", domain, true);
    EXPECT_TRUE(CFPreferences::Enabled("displaymenu", domain, false));
}

TEST_F(CFPreferencesTest, AValueWithoutBooleanFormAnswersTheDefault) {
    CFPreferences::SetValue("when", domain, std::make_shared<CFDate>(0.0));
    EXPECT_TRUE(CFPreferences::Enabled("when", domain, true));
    EXPECT_FALSE(CFPreferences::Enabled("when", domain, false));
}

TEST_F(CFPreferencesTest, NoValueOrNoDomainStoresNothing) {
    CFPreferences::SetValue("key", domain, nullptr);
    CFPreferences::SetEnabled("key", "", false);
    EXPECT_TRUE(CFPreferences::Enabled("key", domain, true));
    EXPECT_TRUE(CFPreferences::Enabled("key", "", true));
}

TEST_F(CFPreferencesTest, AnotherProcessReadsWhatWasSynchronised) {
    CFPreferences::SetEnabled("displaymenu", domain, false);
    ASSERT_TRUE(CFPreferences::Sync(domain));
    EXPECT_NE(Probe({"pref-get", "displaymenu", domain.toStdString(), "1"}).find("displaymenu=0"), std::string::npos);
    EXPECT_TRUE(testsupport::Exists(home.ConfigHome() + "/" + domain.toStdString() + ".plist"));
}

TEST_F(CFPreferencesTest, WhatAnotherProcessWroteIsReadAfterSynchronising) {
    EXPECT_FALSE(CFPreferences::Enabled("checked", domain, false));
    Probe({"pref-set", "checked", domain.toStdString(), "1"});
    ASSERT_TRUE(CFPreferences::Sync(domain));
    EXPECT_TRUE(CFPreferences::Enabled("checked", domain, false));
}

TEST_F(CFPreferencesTest, AllUsersOfThisHostSynchronisesToo) {
    CFPreferences::SetEnabled("flag", domain, true);
    EXPECT_TRUE(CFPreferences::Sync(domain, true));
}

TEST_F(CFPreferencesTest, MissingFunctionsRaise) {
    {
        framework::HiddenFunction hidden("Carbon.framework", "CFPreferencesAppSynchronize");
        EXPECT_THROW(CFPreferences::Sync(domain), framework::FunctionNotFoundException);
    }
    framework::HiddenFunction hidden("Carbon.framework", "CFPreferencesGetAppBooleanValue");
    EXPECT_THROW(CFPreferences::Enabled("k", domain, true), framework::FunctionNotFoundException);
    CFPreferences::SetEnabled("k", domain, false);  // linked: nothing to look up
}
