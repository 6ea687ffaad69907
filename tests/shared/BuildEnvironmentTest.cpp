/*
 * Checks BuildEnvironment's readings of the app bundle: the settings scope and keychain service
 * derived from TabloomEnvironment and TabloomBrand, the TabloomEnvironmentReady switch, plain
 * string lookups, and the support line built from the support host and URL. Each case installs its
 * own dictionary through a ScopedBundle and queries the static functions while that bundle is
 * alive.
 */
#include "shared/BuildEnvironment.h"

#include <gtest/gtest.h>

#include "support/ScopedBundle.h"

namespace tabloom {
namespace {

using plat::Bundle;

// Leaves a key out entirely when the case gives no value (nullopt environment, monostate brand),
// so absence is tested apart from empty or non-string values.
Bundle::Dictionary build(std::optional<std::string> environment, Bundle::Value brand) {
    Bundle::Dictionary values;
    if (environment) values["TabloomEnvironment"] = *environment;
    if (!std::holds_alternative<std::monostate>(brand)) values["TabloomBrand"] = brand;
    return values;
}

TEST(BuildEnvironment, ScopeAndKeychainServiceTable) {
    struct Case {
        std::optional<std::string> environment;
        Bundle::Value brand;
        std::string scope;
        std::string service;
    };
    // Scope is the environment, a dash and the brand, except that the brand is dropped when it is
    // mx, empty or not a string; with no environment the scope starts with the dash, as in -qv.
    // Only a few exact scopes get the first service prefix, with tabloom-test and tabloom-test-zr
    // sharing tabloomtest. Any other scope, including production-QV, staging-zr and Production,
    // falls to the second prefix, so matching is case-sensitive.
    const Case cases[] = {
        {"production", std::string("qv"), "production-qv", "com.quorvel.tabloom.production-qv.machineid"},
        {"tabloom-test", std::string("qv"), "tabloom-test-qv", "com.quorvel.tabloom.tabloom-test-qv.machineid"},
        {"tabloom-test", std::string("zr"), "tabloom-test-zr", "com.quorvel.tabloom.tabloomtest.machineid"},
        {"tabloom-test", std::monostate{}, "tabloom-test", "com.quorvel.tabloom.tabloomtest.machineid"},
        {"production", std::string("zr"), "production-zr", "com.quorvel.tabloom.production-zr.machineid"},
        {"production", std::string("mx"), "production", "com.quorvel.tabloom.production.machineid"},
        {"production", std::string(""), "production", "com.quorvel.tabloom.production.machineid"},
        {"production", std::int64_t{5}, "production", "com.quorvel.tabloom.production.machineid"},
        {"production", std::string("QV"), "production-QV", "com.quorvel.tabloom.production.machineid"},
        {std::nullopt, std::string("qv"), "-qv", "nx.varrel.qadi.machineid"},
        {"staging", std::string("zr"), "staging-zr", "nx.varrel.qadi.machineid"},
        {"Production", std::monostate{}, "Production", "nx.varrel.qadi.machineid"},
    };
    for (const Case& test : cases) {
        test::ScopedBundle bundle(build(test.environment, test.brand));
        // Labels a failure with environment and expected scope, since the loop gives cases no
        // other name.
        SCOPED_TRACE(test.environment.value_or("<none>") + " / " + test.scope);
        EXPECT_EQ(BuildEnvironment::settingsScope(), test.scope);
        EXPECT_EQ(BuildEnvironment::keychainService("machineid"), test.service);
    }
}

TEST(BuildEnvironment, ReadyOnlyForExactYes) {
    // Only the exact string YES counts: lower case, a space on either side, a boolean true or a
    // missing key all read as not ready.
    const std::pair<Bundle::Value, bool> cases[] = {
        {std::string("YES"), true},       {std::string("yes"), false}, {std::string("YES "), false},
        {std::string(" YES"), false},     {true, false},               {std::monostate{}, false},
    };
    for (const auto& [value, ready] : cases) {
        Bundle::Dictionary values;
        // monostate stands for a missing key, so it is left out of the dictionary instead of being
        // stored.
        if (!std::holds_alternative<std::monostate>(value)) values["TabloomEnvironmentReady"] = value;
        test::ScopedBundle bundle(values);
        EXPECT_EQ(BuildEnvironment::isReady(), ready);
    }
}

TEST(BuildEnvironment, StringsAreReturnedAsStored) {
    test::ScopedBundle bundle({{"TabloomEnvironment", std::string(" production ")}, {"Number", std::int64_t{3}}});
    // Values come back untrimmed; string() gives an empty string for a non-string value or a
    // missing key, and brand() falls back to mx when TabloomBrand is absent.
    EXPECT_EQ(BuildEnvironment::environment(), " production ");
    EXPECT_EQ(BuildEnvironment::string("Number"), "");
    EXPECT_EQ(BuildEnvironment::string("Missing"), "");
    EXPECT_EQ(BuildEnvironment::brand(), "mx");
}

TEST(BuildEnvironment, SupportLine) {
    {
        // With no support keys the link text and target are both empty; the inner block ends this
        // bundle before the next one is made.
        test::ScopedBundle bundle({});
        EXPECT_EQ(BuildEnvironment::supportMarkdown(), "如需人工处理可前往 []() 在线客服随时为您服务");
    }
    test::ScopedBundle bundle(
        {{"TabloomSupportHost", std::string("help.example")}, {"TabloomSupportURL", std::string("https://help.example/")}});
    // The host becomes the link text and the URL its target.
    EXPECT_EQ(BuildEnvironment::supportMarkdown(), "如需人工处理可前往 [help.example](https://help.example/) 在线客服随时为您服务");
}

}  // namespace
}  // namespace tabloom
