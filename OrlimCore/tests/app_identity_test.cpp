/*
 * Tests AppIdentity's derived names, dev-mode switch, environment-based folder paths and equality,
 * using a fixture that changes environment variables and restores them after each test.
 */
#include "orlim/app_identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

namespace {

using orlim::AppIdentity;

// Sets or unsets environment variables for one test and restores them after.
class AppIdentityTest : public ::testing::Test {
protected:
    // Only the first set of a name saves its value, so the destructor restores what the variable
    // held before the test, however often the test changed it.
    void set(const std::string& name, const char* value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~AppIdentityTest() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    AppIdentity velto{"Velto", "com.norvane.velto", "TEAM123456"};

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Upper-casing "Straße" gives "STRASSE", spaces and hyphens are kept, and an explicit fourth
// argument replaces the derived name.
TEST_F(AppIdentityTest, DevModeVariableDefaultsToTheUpperCasedNameWithDev) {
    EXPECT_EQ(velto.devModeVariable, "VELTO_DEV");
    EXPECT_EQ(AppIdentity("Straße app-2", "b", "t").devModeVariable, "STRASSE APP-2_DEV");
    EXPECT_EQ(AppIdentity("Velto", "b", "t", "MY_SWITCH").devModeVariable, "MY_SWITCH");
}

TEST_F(AppIdentityTest, DevModeOnlyForExactlyOne) {
    set("VELTO_DEV", nullptr);
    EXPECT_FALSE(velto.isDevMode());
    // Near misses such as padded, empty or leading-zero values all count as off; only exactly "1"
    // turns dev mode on.
    for (const char* value : {"0", "true", "yes", "01", "", " 1", "1 "}) {
        set("VELTO_DEV", value);
        EXPECT_FALSE(velto.isDevMode()) << '"' << value << '"';
    }
    set("VELTO_DEV", "1");
    EXPECT_TRUE(velto.isDevMode());
}

// The same object gives new paths after each environment change, so nothing is cached. In dev mode
// the system support folder moves to the user's data folder with -Dev.
TEST_F(AppIdentityTest, FoldersFollowTheEnvironmentOnEveryRead) {
    set("XDG_DATA_HOME", "/x/data");
    set("XDG_CONFIG_HOME", "/x/config");
    set("VELTO_DEV", "0");
    EXPECT_EQ(velto.userSupportDirectory(), "/x/data/Velto");
    EXPECT_EQ(velto.systemSupportDirectory(), "/var/lib/Velto");
    EXPECT_EQ(velto.userConfigDirectory(), "/x/config/Velto");

    set("VELTO_DEV", "1");
    EXPECT_EQ(velto.userSupportDirectory(), "/x/data/Velto-Dev");
    EXPECT_EQ(velto.systemSupportDirectory(), "/x/data/Velto-Dev");
    EXPECT_EQ(velto.userConfigDirectory(), "/x/config/Velto-Dev");
}

// A relative or empty XDG value is ignored like an unset one, and the defaults under HOME are
// used.
TEST_F(AppIdentityTest, MissingOrRelativeXdgFoldersFallBackToTheHomeFolder) {
    set("VELTO_DEV", nullptr);
    set("HOME", "/home/someone");
    set("XDG_DATA_HOME", nullptr);
    set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(velto.userSupportDirectory(), "/home/someone/.local/share/Velto");
    EXPECT_EQ(velto.userConfigDirectory(), "/home/someone/.config/Velto");
    set("XDG_DATA_HOME", "");
    EXPECT_EQ(velto.userSupportDirectory(), "/home/someone/.local/share/Velto");
}

TEST_F(AppIdentityTest, DerivedNamesAndSigningRequirement) {
    EXPECT_EQ(velto.logSubsystem(), "com.norvane.velto");
    EXPECT_EQ(velto.preferencesDomain(), "com.norvane.velto");
    EXPECT_EQ(velto.codeSigningRequirement(),
              "anchor apple generic and certificate leaf[subject.OU] = \"TEAM123456\"");
}

TEST_F(AppIdentityTest, VersionIsTheBuiltVersionAndBuildDefaultsToZero) {
    // Only the shape of the version is checked, since its value comes from the build.
    EXPECT_THAT(velto.appVersion(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
    EXPECT_EQ(velto.appBuild(), "0");
}

// same equals velto, other differs only in devModeVariable, and the fourth identity differs only
// in its second argument, so the set of four holds three.
TEST_F(AppIdentityTest, EqualityAndHashCoverAllFourFields) {
    const AppIdentity same{"Velto", "com.norvane.velto", "TEAM123456"};
    EXPECT_EQ(velto, same);
    EXPECT_EQ(std::hash<AppIdentity>{}(velto), std::hash<AppIdentity>{}(same));

    AppIdentity other = velto;
    other.devModeVariable = "OTHER_DEV";
    EXPECT_NE(velto, other);
    std::unordered_set<AppIdentity> set{velto, same, other, AppIdentity{"Velto", "b", "TEAM123456"}};
    EXPECT_EQ(set.size(), 3u);
}

}  // namespace
