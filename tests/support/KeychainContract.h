#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/secrets/Keychain.h"

namespace tabloom::test {

// What every keychain must do, whatever keeps the items.
inline void checkKeychainContract(plat::Keychain& keychain, const std::string& service) {
    using plat::KeychainStatus;
    const Bytes secret{'s', 0x00, 0xff, '3'};

    EXPECT_EQ(keychain.query(service, "missing").status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove(service, "missing"), KeychainStatus::itemNotFound);

    ASSERT_EQ(keychain.add(service, "v1", secret), KeychainStatus::success);
    auto found = keychain.query(service, "v1");
    EXPECT_EQ(found.status, KeychainStatus::success);
    EXPECT_EQ(found.data, secret);
    EXPECT_EQ(keychain.add(service, "v1", Bytes{'x'}), KeychainStatus::duplicateItem);
    EXPECT_EQ(keychain.query(service, "v1").data, secret);

    // Items differ by service and by account.
    EXPECT_EQ(keychain.query(service + ".other", "v1").status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.query(service, "v2").status, KeychainStatus::itemNotFound);

    // An item may hold the empty string, which is not the same as no item.
    ASSERT_EQ(keychain.add(service, "empty", Bytes{}), KeychainStatus::success);
    auto empty = keychain.query(service, "empty");
    EXPECT_EQ(empty.status, KeychainStatus::success);
    EXPECT_TRUE(empty.data.empty());

    EXPECT_EQ(keychain.remove(service, "v1"), KeychainStatus::success);
    EXPECT_EQ(keychain.query(service, "v1").status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove(service, "v1"), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.query(service, "empty").status, KeychainStatus::success);
    EXPECT_EQ(keychain.add(service, "v1", Bytes{'n', 'e', 'w'}), KeychainStatus::success);
    EXPECT_EQ(keychain.query(service, "v1").data, (Bytes{'n', 'e', 'w'}));

    // An update replaces an item's data and never creates one.
    EXPECT_EQ(keychain.update(service, "v1", Bytes{'u', 'p'}), KeychainStatus::success);
    EXPECT_EQ(keychain.query(service, "v1").data, (Bytes{'u', 'p'}));
    EXPECT_EQ(keychain.update(service, "absent", Bytes{'x'}), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.query(service, "absent").status, KeychainStatus::itemNotFound);
}

}  // namespace tabloom::test
