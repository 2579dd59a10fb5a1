// Settings read from a real policy folder and a real settings file in a
// temporary folder, as the app reads them, for the settings window's tests.
#pragma once

#include <gtest/gtest.h>
#include <testsupport/openssl_tool.hpp>
#include <testsupport/temp_dir.hpp>

#include <filesystem>
#include <memory>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <kelvar/managed_config.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/json.hpp>
#include <veltocore/archive/secret_envelope.hpp>

#include "veltomodel/app_settings.hpp"

namespace velto::testing {

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() {
        setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
        unsetenv("VELTO_DEV");
        std::filesystem::create_directories(m_temp / "managed");
        std::filesystem::permissions(m_temp / "managed", std::filesystem::perms(0755));
    }

    // The organisation's policy file, owned by this user as the source is
    // told; read again at once, as a refreshed profile is.
    void force(const orlim::Json& values) {
        auto file = m_temp.write("managed/policy.json", orlim::writeJson(values, orlim::JsonLayout::Pretty));
        std::filesystem::permissions(file, std::filesystem::perms(0644));
        if (m_config) {
            m_config->refresh();
        }
    }

    std::filesystem::path settingsFile() const { return m_temp / "config" / "settings.json"; }

    // A new settings object over the same files, as after a restart.
    AppSettings& reopen() {
        m_settings.reset();
        auto mdm = std::make_shared<kelvar::MDMPreferencesSource>("com.norvane.velto", m_temp / "managed", geteuid());
        m_config = std::make_unique<kelvar::ManagedConfig>(
            mdm, kelvar::UserDefaultsSettingsSource(std::make_shared<kelvar::UserDefaults>(settingsFile())));
        m_settings = std::make_unique<AppSettings>(*m_config, orlim::AppIdentity("Velto", "com.norvane.velto", ""));
        return *m_settings;
    }
    AppSettings& settings() { return m_settings ? *m_settings : reopen(); }

    // What the settings file holds for `name`, as stored.
    orlim::Json stored(const std::string& name) const {
        if (!std::filesystem::exists(settingsFile())) {
            return orlim::Json();
        }
        orlim::Json values = orlim::parseJson(TempDir::read(settingsFile()));
        return values.contains(name) ? values[name] : orlim::Json();
    }

    // An organisation key made as an administrator makes it, installed
    // owner-only in `folder`; returns its key ID.
    std::string installOrganisationKey(const std::filesystem::path& folder, const std::string& name) const {
        auto keyFile = m_temp / (name + ".key.pem");
        auto certFile = m_temp / (name + ".cert.pem");
        m_temp.write(keyFile.filename().string(), runOpenssl({"ecparam", "-name", "prime256v1", "-genkey"}));
        runOpenssl({"req", "-x509", "-new", "-key", keyFile.string(), "-subj", "/CN=" + name, "-days", "30", "-out",
                    certFile.string()});
        const std::string keyPem = TempDir::read(keyFile);
        std::filesystem::create_directories(folder);
        auto installed = m_temp.write(std::filesystem::relative(folder / (name + ".pem"), m_temp.path()).string(),
                                      keyPem + TempDir::read(certFile));
        ::chmod(installed.c_str(), 0600);
        return SecretEnvelope::keyID(orlim::P256PrivateKey::fromPem(keyPem).publicKey().x963View());
    }

    TempDir m_temp;
    std::unique_ptr<kelvar::ManagedConfig> m_config;
    std::unique_ptr<AppSettings> m_settings;
};

}  // namespace velto::testing
