/*
 * These tests cover the instance editor form. It holds the sheet's text fields and derives from
 * them its mode, titles, validity and a draft InstanceConfig. The mode comes from the two
 * constructor arguments: an edited instance, then a prefill, else a blank add. Validity depends on
 * the URL and client ID. canSave also needs a secret unless the form is editing. Drafts keep one
 * id for the life of a form.
 */
#include "veltomodel/instance_editor_form.hpp"

#include <gtest/gtest.h>

namespace {

using namespace velto;
using Mode = InstanceEditorForm::Mode;

// Every call makes a new random id, so two stored() configs never compare equal.
InstanceConfig stored(std::optional<std::string> mountPath = std::nullopt) {
    InstanceConfig config;
    config.id = orlim::Uuid::random();
    config.name = "Acme Prod";
    config.url = "https://acme.jamfcloud.com";
    config.clientID = "backup-client";
    config.fileShareMountPath = std::move(mountPath);
    return config;
}

TEST(InstanceEditorFormTest, ValidityFollowsTheURLAndTheClientID) {
    struct Case {
        std::string url;
        std::string clientID;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"acme.jamfcloud.com/", "client", true},       // bare host, trailing slash
        {"  https://acme.jamfcloud.com//  ", "client", true},
        {"http://10.0.0.5:8443", "client", false},     // plain http off this computer
        {"http://jamf.example.com", "client", false},
        {"http://127.0.0.1:8080", "client", true},     // plain http to this computer
        {"http://localhost:8080", "client", true},
        {"http://[::1]:8080", "client", true},
        {"https://", "client", false},                 // a scheme but no host
        {"", "client", false},
        {"   ", "client", false},
        {"acme.jamfcloud.com", "", false},
        {"acme.jamfcloud.com", "   ", false},          // spaces only
        {"acme.jamfcloud.com", " \t ", false},
        {"acme.jamfcloud.com", "\n", true},            // line breaks are not trimmed
        {"acme.jamfcloud.com", " x ", true},
    };
    for (const Case& c : cases) {
        InstanceEditorForm form(std::nullopt, std::nullopt);
        form.url = c.url;
        form.clientID = c.clientID;
        EXPECT_EQ(form.isValid(), c.valid) << "url '" << c.url << "' client '" << c.clientID << "'";
        form.secret = "s";
        EXPECT_EQ(form.canSave(), c.valid) << c.url;
    }
}

// With nothing given the form is in add mode, and with only a prefill it is in setUp mode. With an
// instance it is in edit mode, even when a prefill is also given. The secret always starts empty,
// and only edit mode shows "unchanged" as its placeholder. Left untouched, the draft equals its
// source, id included.
TEST(InstanceEditorFormTest, EachModeHasItsTextsAndFilling) {
    const InstanceConfig mine = stored("/mnt/CasperShare");
    struct Case {
        std::optional<InstanceConfig> instance;
        std::optional<InstanceConfig> prefill;
        Mode mode;
        std::string title;
        std::string confirm;
        std::string secretPlaceholder;
        std::string name;
        std::string mountPath;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, Mode::add, "Add Jamf Pro Instance", "Add", "", "", ""},
        {std::nullopt, stored(), Mode::setUp, "Add Jamf Pro Instance", "Add", "", "Acme Prod", ""},
        {mine, std::nullopt, Mode::edit, "Edit Acme Prod", "Save", "unchanged", "Acme Prod", "/mnt/CasperShare"},
        // Both given: the edited instance wins.
        {mine, stored(), Mode::edit, "Edit Acme Prod", "Save", "unchanged", "Acme Prod", "/mnt/CasperShare"},
    };
    for (const Case& c : cases) {
        InstanceEditorForm form(c.instance, c.prefill);
        EXPECT_EQ(form.mode(), c.mode);
        EXPECT_EQ(form.title(), c.title);
        EXPECT_EQ(form.confirmTitle(), c.confirm);
        EXPECT_EQ(form.secretPlaceholder(), c.secretPlaceholder);
        EXPECT_EQ(form.name, c.name);
        EXPECT_EQ(form.mountPath, c.mountPath);
        EXPECT_EQ(form.secret, "");
        const std::optional<InstanceConfig>& source = c.instance ? c.instance : c.prefill;
        EXPECT_EQ(form.url, source ? source->url : "");
        EXPECT_EQ(form.clientID, source ? source->clientID : "");
        if (source) {
            EXPECT_EQ(form.draft(), *source);
        }
    }
}

// The title uses the stored name, while the draft carries the name typed in.
TEST(InstanceEditorFormTest, TitleNamesTheStoredNameNotTheTypedOne) {
    InstanceEditorForm form(stored(), std::nullopt);
    form.name = "Renamed";
    EXPECT_EQ(form.title(), "Edit Acme Prod");
    EXPECT_EQ(form.draft().name, "Renamed");
}

// The draft copies fields untrimmed. An empty name takes the URL as typed, an empty mount path
// becomes nullopt, and managedSecret is never set.
TEST(InstanceEditorFormTest, DraftTakesTheURLForAnEmptyNameAndNoMountPathForAnEmptyOne) {
    InstanceEditorForm form(std::nullopt, std::nullopt);
    form.url = " acme.jamfcloud.com/ ";
    form.clientID = " client ";
    InstanceConfig draft = form.draft();
    EXPECT_EQ(draft.name, " acme.jamfcloud.com/ ");
    EXPECT_EQ(draft.url, " acme.jamfcloud.com/ ");
    EXPECT_EQ(draft.clientID, " client ");
    EXPECT_EQ(draft.fileShareMountPath, std::nullopt);
    EXPECT_EQ(draft.managedSecret, std::nullopt);
    form.name = "Lab";
    form.mountPath = " /mnt/share ";
    draft = form.draft();
    EXPECT_EQ(draft.name, "Lab");
    EXPECT_EQ(draft.fileShareMountPath, std::optional<std::string>(" /mnt/share "));
}

// The id is made once per form, so repeated drafts share it, while a separate form gets another.
TEST(InstanceEditorFormTest, ANewInstanceKeepsOneIdForTheWholeSheet) {
    InstanceEditorForm form(std::nullopt, std::nullopt);
    form.url = "acme.jamfcloud.com";
    const orlim::Uuid first = form.draft().id;
    form.name = "Changed";
    EXPECT_EQ(form.draft().id, first);
    EXPECT_NE(InstanceEditorForm(std::nullopt, std::nullopt).draft().id, first);
}

TEST(InstanceEditorFormTest, OnlyEditingSavesWithoutASecret) {
    const std::vector<InstanceEditorForm> forms = {InstanceEditorForm(std::nullopt, std::nullopt),
                                                   InstanceEditorForm(std::nullopt, stored()),
                                                   InstanceEditorForm(stored(), std::nullopt)};
    // Each form is copied, so edits leave the vector alone. Without a secret only edit mode can
    // save, and with one typed every mode can.
    for (InstanceEditorForm form : forms) {
        form.url = "acme.jamfcloud.com";
        form.clientID = "client";
        EXPECT_TRUE(form.isValid());
        EXPECT_EQ(form.canSave(), form.mode() == Mode::edit);
        form.secret = "typed";
        EXPECT_TRUE(form.canSave());
    }
}

// A prefill with an empty client ID fails validation until one is typed. The draft still keeps the
// prefill's id.
TEST(InstanceEditorFormTest, SetUpOfAnInstanceRecordedWithoutClientIDWaitsForOne) {
    InstanceConfig found = stored();
    found.clientID = "";
    InstanceEditorForm form(std::nullopt, found);
    form.secret = "typed";
    EXPECT_FALSE(form.isValid());
    EXPECT_FALSE(form.canSave());
    form.clientID = "client";
    EXPECT_TRUE(form.canSave());
    EXPECT_EQ(form.draft().id, found.id);
}

// urlProblem returns the cleartext message for http to a host off this computer, and nothing for
// https.
TEST(InstanceEditorFormTest, PlainHttpToAnotherHostSaysWhy) {
    InstanceEditorForm form(std::nullopt, std::nullopt);
    form.url = "http://192.168.1.20:8443";
    form.clientID = "client";
    EXPECT_EQ(form.urlProblem(), std::optional<std::string>(InstanceEditorForm::kCleartextURLMessage));
    form.url = "https://192.168.1.20:8443";
    EXPECT_FALSE(form.urlProblem());
}

}  // namespace
